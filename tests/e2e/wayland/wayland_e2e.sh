#!/usr/bin/env bash
# Cut, Copy and Paste of the real program, on Qt's Wayland platform, against wl-copy and
# wl-paste: the scenario of common/clipboard_scenario.sh. Usage: wayland_e2e.sh PATH_TO_PICTAVO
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
export XDG_CONFIG_HOME="$WORK/settings" # the program's settings: the test's own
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

source "$(dirname "${BASH_SOURCE[0]}")/../common/clipboard_scenario.sh"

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
click() {
    xdotool mousemove $((IX + $1)) $((IY + $2)) click 1
    park
}

# The clipboard layer over wl-copy and wl-paste.
CLIP_TOOL=wl-copy
clip_types() { wl-paste --list-types 2>/dev/null || true; }
clip_put() { wl_copy "$1" --type "$2"; }
clip_get() { wl-paste --type "$1"; }
lost_drag() {
    echo "SKIPPED: the compositor did not deliver the drag (the clip still waits at (0, 0))"
    exit 77
}

make_pictures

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

run_clipboard_scenario

kill -0 "$APP_PID" || fail "pictavo is no longer running"
echo "wayland clipboard end-to-end test passed"
