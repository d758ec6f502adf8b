#!/usr/bin/env bash
# Cut, Copy and Paste of the real program against another X11 program (xclip), on the display
# that xvfb-run gives. Usage: clipboard_e2e.sh PATH_TO_PICTAVO
# The picture is opened through File > Open, a PNG is pasted from xclip and placed with a drag,
# a rectangle is copied and cut, and xclip reads the result back. Pixels are compared exactly
# (ImageMagick's compare), on screenshots of the 24-bit screen and on the clipboard's files.
# Exit 0: passed; 1: failed.
set -euo pipefail

APP=${1:?path to pictavo}
WORK=$(mktemp -d)
APP_PID=""

cleanup() {
    if [ -n "$APP_PID" ]; then
        kill "$APP_PID" 2>/dev/null || true
        wait "$APP_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    [ -f "$WORK/app.log" ] && sed 's/^/  pictavo: /' "$WORK/app.log" >&2
    # CLIPBOARD_E2E_KEEP=DIR keeps the last screenshot and the files for a look.
    if [ -n "${CLIPBOARD_E2E_KEEP:-}" ]; then
        mkdir -p "$CLIPBOARD_E2E_KEEP" && cp -r "$WORK"/. "$CLIPBOARD_E2E_KEEP"/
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

shot() { import -window root "$WORK/shot.png"; }

# Number of pixels that differ between two pictures of the same size.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }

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

targets() { xclip -selection clipboard -t TARGETS -o 2>/dev/null || true; }
offers() { targets | grep -qx "$1"; }
offers_no_picture() { ! targets | grep -q '^image/'; }

focus() { xdotool windowfocus --sync "$WID"; }
key() {
    focus
    xdotool key "$1"
}
# drag X1 Y1 X2 Y2 in view coordinates, with the left button, through a midpoint.
drag() {
    # Short pauses between the steps, so that a busy compositor or a slow (sanitizer) build
    # sees the press, the motion and the release as separate events.
    xdotool mousemove $((IX + $1)) $((IY + $2)) sleep 0.1 mousedown 1 sleep 0.1 \
        mousemove $((IX + ($1 + $3) / 2)) $((IY + ($2 + $4) / 2)) sleep 0.1 \
        mousemove $((IX + $3)) $((IY + $4)) sleep 0.1 mouseup 1
}

# The pictures: a flat 200 x 150 picture whose top-left pixel has a colour found nowhere else
# on the screen (to find the view), and a 64 x 48 PNG that differs from pixel to pixel.
MARK='#FE01FD'
convert -size 200x150 xc:'#C8D2DC' -fill "$MARK" -draw 'point 0,0' -type TrueColor \
    "BMP3:$WORK/base.bmp"
convert -seed 42 -size 64x48 plasma:fractal -depth 8 -type TrueColor "PNG24:$WORK/clip.png"
convert -size 1x1 "xc:$MARK" "$WORK/mark.png"

cd "$WORK"
"$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!

find_window() { WID=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -1) && [ -n "$WID" ]; }
wait_until 15 find_window || fail "the main window Form1 did not appear"

# File > Open through the program's own file dialog: type the path into its name box.
focus
xdotool key ctrl+o
open_dialog() { xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1; }
wait_until 10 open_dialog || fail "File > Open showed no dialog"
xdotool type --delay 2 "$WORK/base.bmp"
xdotool key Return
wait_until 10 bash -c '! xdotool search --onlyvisible --name "^Open\$" >/dev/null 2>&1' ||
    fail "the open dialog did not close"
# The name box's completion list may outlive the dialog for a moment; Escape closes it.
key Escape

eval "$(xdotool getwindowgeometry --shell "$WID")"
find_view() {
    shot
    local hit
    convert "$WORK/shot.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage txt:"$WORK/shot.txt"
    hit=$(grep -m1 -i "$MARK" "$WORK/shot.txt") || return 1
    IX=$((X + ${hit%%,*}))
    hit=${hit#*,}
    IY=$((Y + ${hit%%:*}))
}
wait_until 10 find_view || fail "the opened picture is not shown"
echo "view Image1 at screen ($IX, $IY)"

# 1. Another program's PNG: Paste becomes enabled and shows it framed at (0, 0).
xclip -selection clipboard -t image/png -i "$WORK/clip.png"
wait_until 5 offers image/png || fail "xclip does not offer the PNG"
convert "$WORK/clip.png" -crop 58x42+3+3 +repage "$WORK/clip_inner.png"
convert -size 1x1 xc:black "$WORK/black.png"
key ctrl+v
wait_until 5 view_shows 3 3 58 42 "$WORK/clip_inner.png" ||
    fail "Ctrl+V did not paste the PNG that xclip offers"
view_shows 0 0 1 1 "$WORK/black.png" || fail "the pasted clip has no black frame"

# 2. Placing the clip with a drag from (10, 10) to (40, 30) puts it at (30, 20), unframed.
drag 10 10 40 30
if ! wait_until 5 view_shows 30 20 64 48 "$WORK/clip.png"; then
    # A drag whose events never reached the program leaves the clip waiting at (0, 0), framed;
    # the same drag again is then the same first placing.
    view_shows 3 3 58 42 "$WORK/clip_inner.png" && drag 10 10 40 30
    wait_until 5 view_shows 30 20 64 48 "$WORK/clip.png" || fail "the placed clip is not at (30, 20)"
fi
view_shows 0 0 1 1 "$WORK/mark.png" || fail "the frame at (0, 0) was not wiped by the placing"

# 3. Copy a 40 x 30 rectangle selected from (35, 25) to (75, 55): xclip reads it as PNG and
#    as BMP, pixel for pixel.
drag 35 25 75 55
key ctrl+c
wait_until 5 offers image/png || fail "after Copy the clipboard offers no PNG"
first_picture=$(targets | grep -m1 '^image/')
[ "$first_picture" = "image/png" ] || fail "the first picture type offered is $first_picture"
offers image/bmp || fail "after Copy the clipboard offers no BMP"
convert "$WORK/clip.png" -crop 40x30+5+5 +repage "$WORK/copy_expected.png"
xclip -selection clipboard -t image/png -o >"$WORK/copy.png"
xclip -selection clipboard -t image/bmp -o >"$WORK/copy.bmp"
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
    xclip -selection clipboard -t image/png -o >"$WORK/cut.png" 2>/dev/null &&
        [ "$(identify -format '%wx%h' "$WORK/cut.png" 2>/dev/null)" = "20x15" ]
}
wait_until 5 cut_arrived || fail "after Cut the clipboard does not hold a 20 x 15 PNG"
convert "$WORK/clip.png" -crop 20x15+10+10 +repage "$WORK/cut_expected.png"
[ "$(differing "$WORK/cut.png" "$WORK/cut_expected.png")" = "0" ] ||
    fail "the cut PNG does not hold the pixels from before the cut"
convert -size 20x15 xc:white "$WORK/white.png"
wait_until 5 view_shows 40 30 20 15 "$WORK/white.png" || fail "Cut did not whiten the rectangle"

# 5. Text on the clipboard: Paste is disabled again, so Ctrl+V pastes nothing. The selection
#    drag after it shows its frame only once the key has been handled.
printf 'no picture' | xclip -selection clipboard -i
wait_until 5 offers_no_picture || fail "xclip did not take the clipboard for text"
view_region 0 0 64 48 "$WORK/before.png"
key ctrl+v
drag 100 100 120 110
wait_until 5 view_shows 100 105 1 1 "$WORK/black.png" || fail "the first selection drew no frame"
view_shows 0 0 64 48 "$WORK/before.png" || fail "Ctrl+V pasted although the clipboard holds text"

# 6. An empty selection (a click) copied: the clipboard is left empty, for every program.
xdotool mousemove $((IX + 150)) $((IY + 120)) click 1
key ctrl+c
no_owner() { ! xclip -selection clipboard -t TARGETS -o >/dev/null 2>&1; }
wait_until 5 no_owner || fail "after copying an empty rectangle the clipboard still has content"
key ctrl+v
drag 110 100 140 120
wait_until 5 view_shows 110 110 1 1 "$WORK/black.png" || fail "the second selection drew no frame"
view_shows 0 0 64 48 "$WORK/before.png" || fail "Ctrl+V pasted from an empty clipboard"

kill -0 "$APP_PID" || fail "pictavo is no longer running"
echo "clipboard end-to-end test passed"
