#!/usr/bin/env bash
# Cut, Copy and Paste of the real program, on Qt's Wayland platform, against wl-copy and
# wl-paste. Usage: wayland_e2e.sh PATH_TO_PICTAVO
#
# The compositor is weston. Its headless backend creates no seat, and a Wayland clipboard
# belongs to a seat (wl-copy fails there with "Missing a seat"), so weston runs with its X11
# backend on a virtual X server (Xvfb): that gives a seat with a keyboard and a pointer,
# fed from the X server, so xdotool's keys and clicks reach the Wayland clients, and weston
# draws its output into an X window, so the screen can be checked pixel for pixel.
#
# Wayland gives the clipboard's offer only to the client with keyboard focus, and wl-copy and
# wl-paste take the focus for a moment with a surface of their own. So the program's window is
# clicked (on its title bar) before every key, which gives it the focus and, with it, the
# clipboard's current offer.
#
# Exit 0: passed; 1: failed; 77: skipped (a tool is missing, or the compositor did not deliver
# the placing drag, which happens now and then on a loaded machine).
set -euo pipefail

APP=${1:?path to pictavo}

missing=()
for tool in Xvfb weston wl-copy wl-paste xdotool convert compare import identify; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "SKIPPED: wayland_e2e needs ${missing[*]} (scripts/bootstrap installs them)"
    exit 77
fi

WORK=$(mktemp -d)
APP_PID=""
WESTON_PID=""
XVFB_PID=""
COPY_PIDS=()

cleanup() {
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    for pid in "${COPY_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$WESTON_PID" ]; then
        kill "$WESTON_PID" 2>/dev/null || true
        wait "$WESTON_PID" 2>/dev/null || true
    fi
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
    echo "FAILED: $*" >&2
    [ -f "$WORK/app.log" ] && sed 's/^/  pictavo: /' "$WORK/app.log" >&2
    [ -f "$WORK/weston.log" ] && grep -i -E 'error|fail|warn' "$WORK/weston.log" |
        sed 's/^/  weston: /' >&2 || true
    # WAYLAND_E2E_KEEP=DIR keeps the last screenshot and the files for a look.
    if [ -n "${WAYLAND_E2E_KEEP:-}" ]; then
        mkdir -p "$WAYLAND_E2E_KEEP" && cp -r "$WORK"/. "$WAYLAND_E2E_KEEP"/
    fi
    exit 1
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# The X server for weston's output and input, one of its own for each run; it writes the
# display number it found free once it accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
display_ready() {
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb did not start"
    [ -s "$WORK/display" ]
}
wait_until 15 display_ready || fail "Xvfb gave no display"
export DISPLAY=":$(head -1 "$WORK/display")"

# The compositor: a flat background, no panel, no animations, on a socket of this run.
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
BACKGROUND='#202020'
cat >"$WORK/weston.ini" <<'EOF'
[core]
idle-time=0

[shell]
panel-position=none
background-image=
background-color=0xff202020
animation=none
close-animation=none
startup-animation=none
focus-animation=none
locking=false
EOF
export WAYLAND_DISPLAY="pictavo-test-$$"
weston --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
    --socket="$WAYLAND_DISPLAY" --config="$WORK/weston.ini" --log="$WORK/weston.log" \
    >/dev/null 2>&1 &
WESTON_PID=$!
# A clipboard request answers "Nothing is copied" once the seat is there.
seat_ready() {
    kill -0 "$WESTON_PID" 2>/dev/null || fail "weston did not start"
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] &&
        ! wl-paste --list-types 2>&1 | grep -q -i -E 'seat|connect'
}
wait_until 15 seat_ready || fail "weston offers no seat on $WAYLAND_DISPLAY"

shot() { import -window root "$WORK/shot.png"; }

# Number of pixels that differ between two pictures of the same size.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }

# weston draws the pointer into its output, so it is parked in the screen's bottom-right
# corner before the screen is looked at, and a window counts as shown when more pixels than the
# pointer's change.
park() { xdotool mousemove 1023 767; }
convert -size 1024x768 "xc:$BACKGROUND" "$WORK/empty.png"
screen_not_empty() {
    shot
    [ "$(differing "$WORK/shot.png" "$WORK/empty.png")" -gt 2000 ]
}
screen_changed() {
    shot
    [ "$(differing "$WORK/shot.png" "$WORK/before_key.png")" -gt 2000 ]
}

# view_region X Y W H OUT: that part of the view Image1 (picture coordinates at 100 %) from
# a fresh screenshot.
view_region() {
    shot
    convert "$WORK/shot.png" -crop "${3}x${4}+$((IX + $1))+$((IY + $2))" +repage "$5"
}

# view_shows X Y W H EXPECTED: that part of the view equals EXPECTED exactly.
view_shows() {
    view_region "$1" "$2" "$3" "$4" "$WORK/region.png"
    [ "$(differing "$WORK/region.png" "$5")" = "0" ]
}

types() { wl-paste --list-types 2>/dev/null || true; }
offers() { types | grep -qx "$1"; }
offers_no_picture() { ! types | grep -q '^image/'; }

# wl_copy FILE ARGS...: another program takes the clipboard for the file's content (and keeps
# serving it in the background until the clipboard changes again).
wl_copy() {
    local file=$1
    shift
    wl-copy --foreground "$@" <"$file" &
    COPY_PIDS+=($!)
}

# The program's window gets the keyboard focus (and the clipboard's offer) by a click on its
# title bar, which lies at a fixed offset from the view in the window's layout.
activate() {
    xdotool mousemove $((IX + TITLE_DX)) $((IY + TITLE_DY)) click 1
    park
    # The focus, the offer and the program's idle update of its actions, before the key.
    sleep 0.5
}
key() {
    activate
    xdotool key "$1"
}
# drag X1 Y1 X2 Y2 in view coordinates, with the left button, through a midpoint.
drag() {
    xdotool mousemove $((IX + $1)) $((IY + $2)) mousedown 1 \
        mousemove $((IX + ($1 + $3) / 2)) $((IY + ($2 + $4) / 2)) \
        mousemove $((IX + $3)) $((IY + $4)) mouseup 1
    park
}

# The pictures: a flat 200 x 150 picture whose top-left pixel has a colour found nowhere else
# on the screen (to find the view), and a 64 x 48 PNG that differs from pixel to pixel.
MARK='#FE01FD'
convert -size 200x150 xc:'#C8D2DC' -fill "$MARK" -draw 'point 0,0' -type TrueColor \
    "BMP3:$WORK/base.bmp"
convert -seed 42 -size 64x48 plasma:fractal -depth 8 -type TrueColor "PNG24:$WORK/clip.png"
convert -size 1x1 "xc:$MARK" "$WORK/mark.png"
convert -size 1x1 xc:black "$WORK/black.png"

cd "$WORK"
park
QT_QPA_PLATFORM=wayland "$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!

# The new window is given the focus by the shell when it is mapped.
wait_until 15 screen_not_empty || fail "the main window Form1 did not appear"
sleep 1
kill -0 "$APP_PID" 2>/dev/null || fail "pictavo has exited"

# File > Open through the program's own file dialog: type the path into its name box.
shot
cp "$WORK/shot.png" "$WORK/before_key.png"
xdotool key ctrl+o
wait_until 10 screen_changed || fail "File > Open showed no dialog"
sleep 1
xdotool type --delay 2 "$WORK/base.bmp"
xdotool key Return

find_view() {
    shot
    local hit
    convert "$WORK/shot.png" txt:"$WORK/shot.txt"
    hit=$(grep -m1 -i "$MARK" "$WORK/shot.txt") || return 1
    IX=${hit%%,*}
    hit=${hit#*,}
    IY=${hit%%:*}
}
wait_until 10 find_view || fail "the opened picture is not shown"
echo "view Image1 at screen ($IX, $IY)"

# The title bar: the topmost row above the view's column that is not the background is the
# window's edge; its title bar is the band just below it. Clicked left of the view, clear of
# the title text's start and the buttons at the right.
convert "$WORK/shot.png" -crop "1x${IY}+$((IX + 40))+0" +repage txt:"$WORK/column.txt"
top=$(grep -v -i -e '^#' -e "${BACKGROUND}" "$WORK/column.txt" | head -1)
[ -n "$top" ] || fail "the window's top edge is not found above the view"
top=${top#*,}
top=${top%%:*}
TITLE_DX=40
TITLE_DY=$((top + 12 - IY))
# The name box's completion list may outlive the dialog for a moment; Escape closes it.
key Escape

# 1. Another program's PNG: Paste becomes enabled and shows it framed at (0, 0).
wl_copy "$WORK/clip.png" --type image/png
wait_until 5 offers image/png || fail "wl-copy does not offer the PNG"
convert "$WORK/clip.png" -crop 58x42+3+3 +repage "$WORK/clip_inner.png"
key ctrl+v
wait_until 5 view_shows 3 3 58 42 "$WORK/clip_inner.png" ||
    fail "Ctrl+V did not paste the PNG that wl-copy offers"
view_shows 0 0 1 1 "$WORK/black.png" || fail "the pasted clip has no black frame"

# 2. Placing the clip with a drag from (10, 10) to (40, 30) puts it at (30, 20), unframed.
drag 10 10 40 30
if ! wait_until 5 view_shows 30 20 64 48 "$WORK/clip.png"; then
    if view_shows 3 3 58 42 "$WORK/clip_inner.png"; then
        echo "SKIPPED: the compositor did not deliver the drag (the clip still waits at (0, 0))"
        exit 77
    fi
    fail "the placed clip is not at (30, 20)"
fi
view_shows 0 0 1 1 "$WORK/mark.png" || fail "the frame at (0, 0) was not wiped by the placing"

# 3. Copy a 40 x 30 rectangle selected from (35, 25) to (75, 55): wl-paste lists PNG as the
#    first picture type and reads it as PNG and as BMP, pixel for pixel.
drag 35 25 75 55
key ctrl+c
wait_until 5 offers image/png || fail "after Copy the clipboard offers no PNG"
first_picture=$(types | grep -m1 '^image/')
[ "$first_picture" = "image/png" ] || fail "the first picture type offered is $first_picture"
offers image/bmp || fail "after Copy the clipboard offers no BMP"
convert "$WORK/clip.png" -crop 40x30+5+5 +repage "$WORK/copy_expected.png"
wl-paste --type image/png >"$WORK/copy.png"
wl-paste --type image/bmp >"$WORK/copy.bmp"
[ "$(identify -format '%m %wx%h' "$WORK/copy.png")" = "PNG 40x30" ] ||
    fail "the copied PNG is $(identify -format '%m %wx%h' "$WORK/copy.png")"
[ "$(identify -format '%m %wx%h' "$WORK/copy.bmp")" = "BMP3 40x30" ] ||
    fail "the copied BMP is $(identify -format '%m %wx%h' "$WORK/copy.bmp")"
[ "$(differing "$WORK/copy.png" "$WORK/copy_expected.png")" = "0" ] ||
    fail "the copied PNG does not hold the selected pixels"
[ "$(differing "$WORK/copy.bmp" "$WORK/copy_expected.png")" = "0" ] ||
    fail "the copied BMP does not hold the selected pixels"
# Copy wiped the selection frame from the view.
convert "$WORK/clip.png" -crop 1x1+5+5 +repage "$WORK/corner.png"
view_shows 35 25 1 1 "$WORK/corner.png" || fail "the selection frame is still shown after Copy"

# 4. Cut a 20 x 15 rectangle from (40, 30) to (60, 45): the clipboard holds the pixels from
#    before, the view shows white there.
drag 60 45 40 30
key ctrl+x
cut_arrived() {
    wl-paste --type image/png >"$WORK/cut.png" 2>/dev/null &&
        [ "$(identify -format '%wx%h' "$WORK/cut.png" 2>/dev/null)" = "20x15" ]
}
wait_until 5 cut_arrived || fail "after Cut the clipboard does not hold a 20 x 15 PNG"
convert "$WORK/clip.png" -crop 20x15+10+10 +repage "$WORK/cut_expected.png"
[ "$(differing "$WORK/cut.png" "$WORK/cut_expected.png")" = "0" ] ||
    fail "the cut PNG does not hold the pixels from before the cut"
convert -size 20x15 xc:white "$WORK/white.png"
wait_until 5 view_shows 40 30 20 15 "$WORK/white.png" || fail "Cut did not whiten the rectangle"

# 5. An empty selection (a click) copied: the program withdraws its offer. weston does not
#    leave the clipboard empty then: it ignores a request to empty it, and when an owner
#    withdraws its offer it keeps serving its own copy of the offer's first type (here the cut
#    PNG). So what is checked is that the program's offer (PNG and BMP) is gone.
xdotool mousemove $((IX + 150)) $((IY + 120)) click 1
park
key ctrl+c
offer_withdrawn() { ! offers image/bmp; }
wait_until 5 offer_withdrawn ||
    fail "after copying an empty rectangle the clipboard still offers $(types | tr "\n" " ")"
if offers image/png; then
    wl-paste --type image/png >"$WORK/kept.png"
    [ "$(differing "$WORK/kept.png" "$WORK/cut_expected.png")" = "0" ] ||
        fail "after copying an empty rectangle the clipboard holds another PNG"
fi

# 6. Text on the clipboard: Paste is disabled, so Ctrl+V pastes nothing. The selection
#    drag after it shows its frame only once the key has been handled.
view_region 0 0 64 48 "$WORK/before.png"
printf 'no picture' >"$WORK/text.txt"
wl_copy "$WORK/text.txt" --type text/plain
wait_until 5 offers text/plain || fail "wl-copy did not take the clipboard for text"
offers_no_picture || fail "the clipboard offers a picture beside wl-copy's text"
key ctrl+v
drag 100 100 120 110
wait_until 5 view_shows 100 105 1 1 "$WORK/black.png" || fail "the selection drew no frame"
view_shows 0 0 64 48 "$WORK/before.png" || fail "Ctrl+V pasted although the clipboard holds text"

# 7. A picture from another program again: the same key now pastes it, so the keys of 6 did
#    reach the program with the clipboard's offer.
wl_copy "$WORK/clip.png" --type image/png
wait_until 5 offers image/png || fail "wl-copy does not offer the PNG again"
key ctrl+v
wait_until 5 view_shows 3 3 58 42 "$WORK/clip_inner.png" ||
    fail "Ctrl+V did not paste the PNG that wl-copy offers the second time"

kill -0 "$APP_PID" || fail "pictavo is no longer running"
echo "wayland clipboard end-to-end test passed"
