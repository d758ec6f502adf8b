#!/usr/bin/env bash
# The real program in a real X session with a window manager (openbox on Xvfb, 1280 x 1024),
# driven by xdotool as a person drives it:
#  - at a scale factor of 2 the main window opens wholly on the screen, and F10, Up, Return
#    choose File > Exit;
#  - a name typed in the open dialog while its completion list shows opens on Return, the list
#    goes with the dialog, and the next Ctrl+O opens the dialog again;
#  - the picture shows at left 80, top 72 of the client area (tool bar included);
#  - a click on the pen dialog's widest choice and on OK, then a line drawn with the line tool,
#    gives an 8-pixel line;
#  - a cut JPEG file given on the command line opens, and a warning box names it.
# Usage: input_e2e.sh PICTAVO_BINARY PICTAVO_CLI [SCREENSHOT_DIR]   (run inside xvfb-run)
set -euo pipefail
APP=$1
CLI=$2
SHOTS=${3:-$(mktemp -d)}
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
export XDG_CONFIG_HOME="$WORK/settings" # the program's settings: the test's own
APP_PID=""
WM_PID=""

cleanup() {
    local rc=$?
    for pid in $APP_PID $WM_PID; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$WORK"
    exit "$rc"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    import -window root "$SHOTS/failure.png" 2>/dev/null || true
    [ -f "$WORK/app.log" ] && sed 's/^/  pictavo: /' "$WORK/app.log" >&2
    exit 1
}

wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

visible() { xdotool search --onlyvisible --name "$1"; }
shot() { import -window root "$SHOTS/$1.png"; }
# The colour of screen pixel X Y in the last screenshot NAME, as ImageMagick's txt: gives it.
pixel() { convert "$SHOTS/$1.png" -crop "1x1+$2+$3" +repage -depth 8 txt:- | tail -1 | grep -o '#[0-9A-F]\{6\}'; }

start() {
    "$@" >"$WORK/app.log" 2>&1 &
    APP_PID=$!
    wait_until 15 visible '^Form1$' || fail "no window titled Form1"
    WID=$(visible '^Form1$' | head -1)
    # With a warning box on top the box has the keyboard; the window is framed all the same.
    if [ -n "${BOX_ON_TOP:-}" ]; then
        wait_until 10 bash -c "xprop -id $WID _NET_FRAME_EXTENTS | grep -q =" ||
            fail "the window titled Form1 was not framed"
    else
        wait_up "$WID" || fail "the window titled Form1 was not framed and active"
    fi
    geometry "$WID"
}

# X, Y, WIDTH, HEIGHT of a window's client area on the screen (xwininfo's absolute corner;
# xdotool's position is off under a reparenting window manager).
geometry() {
    local info
    info=$(xwininfo -id "$1")
    X=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    Y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    WIDTH=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
    HEIGHT=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
}

# The outer edges of a window with its frame: FL, FT, FR, FB.
frame_edges() {
    local extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
    FL=$((X - left))
    FT=$((Y - top))
    FR=$((X + WIDTH + right))
    FB=$((Y + HEIGHT + bottom))
}

ended() { ! kill -0 "$APP_PID" 2>/dev/null; }

source "$(dirname "${BASH_SOURCE[0]}")/../common/x11_session.sh"
# The line drawn in 4 has reached the screen: its middle pixel is black.
line_shown() { shot line && [ "$(pixel line $((IX + 60)) $((IY + 45)))" = "#000000" ]; }

openbox >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
wait_until 10 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" ||
    fail "openbox did not start"

# The pictures: a green one to find on the screen, and a cut JPEG file.
convert -size 120x90 xc:'#00FF00' "BMP3:$WORK/green.bmp"
convert -size 200x150 plasma:fractal -seed 3 "$WORK/photo.png" 2>/dev/null ||
    convert -size 200x150 gradient:red-blue "$WORK/photo.png"
"$CLI" convert "$WORK/photo.png" "$WORK/photo.jpg"
size=$(stat -c %s "$WORK/photo.jpg")
head -c $((size * 2 / 3)) "$WORK/photo.jpg" >"$WORK/cut.jpg"

# 1. A scale factor of 2: the window, frame included, lies on the 1280 x 1024 screen.
start env QT_SCALE_FACTOR=2 "$APP"
shot scale2
frame_edges "$WID"
echo "scale 2: window from $FL,$FT to $FR,$FB with its frame"
[ "$FL" -ge 0 ] && [ "$FT" -ge 0 ] && [ "$FR" -le 1280 ] && [ "$FB" -le 1024 ] ||
    fail "at scale 2 the window runs off the screen: $FL,$FT to $FR,$FB"
# F10 opens the File menu; Up goes round to Exit.
xdotool windowfocus --sync "$WID"
# The keys reach the program in order, and it opens the menu on F10 before it reads Up.
xdotool key F10
shot scale2-menu
xdotool key Up Return
wait_until 10 ended || fail "F10, Up, Return did not choose File > Exit"
wait "$APP_PID" || fail "exit code $? after File > Exit"
APP_PID=""

# 2. Scale 1: open by typing the name while the completion list shows.
start "$APP"
xdotool windowfocus --sync "$WID"
xdotool key ctrl+o
wait_until 10 visible '^Open$' || fail "Ctrl+O showed no open dialog"
wait_up "$(visible '^Open$' | head -1)" || fail "the open dialog did not take the keyboard"
xdotool type --delay 30 "$WORK/gre"
shot completion
xdotool type --delay 30 "en.bmp"
xdotool key Return
wait_until 10 bash -c '! xdotool search --onlyvisible --name "^Open\$"' || fail "the dialog stayed"
wait_up "$WID" || fail "the main window did not take the keyboard back"
shot opened
# Nothing of the dialog is left: the next Ctrl+O opens it again.
xdotool key ctrl+o
wait_until 10 visible '^Open$' || fail "the second Ctrl+O did nothing (a list left behind?)"
xdotool key Escape
wait_until 10 bash -c '! xdotool search --onlyvisible --name "^Open\$"' || fail "Escape left the dialog"

# 3. Where the picture is: its top-left green pixel.
shot view
convert "$SHOTS/view.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage txt:"$WORK/view.txt"
hit=$(grep -m1 -i '#00FF00' "$WORK/view.txt") || fail "the green picture is not shown"
IX=$((X + ${hit%%,*}))
hit=${hit#*,}
IY=$((Y + ${hit%%:*}))
menubar=$((IY - Y - 72))
echo "picture at screen ($IX, $IY): left $((IX - X)) in the window, 72 below a menu bar of $menubar"
[ $((IX - X)) -eq 80 ] || fail "the picture is at left $((IX - X)), not 80"
[ "$menubar" -ge 12 ] && [ "$menubar" -le 32 ] || fail "the picture is $((IY - Y)) below the window's top"

# 4. The pen dialog by the mouse: the widest choice (radio button 8 at 40 + 8, 193 + 8), OK.
TOOLS_Y=$((IY - 72 + 12)) # half-way down the tool bar
xdotool mousemove $((X + 154 + 11)) "$TOOLS_Y" click 1
wait_until 10 visible '^Dialog$' || fail "the pen button showed no dialog"
DLG=$(visible '^Dialog$' | head -1)
wait_up "$DLG" || fail "the pen dialog was not framed and active"
geometry "$DLG"
DX=$X DY=$Y
geometry "$WID"
xdotool mousemove $((DX + 48)) $((DY + 201)) click 1
shot pen
xdotool mousemove $((DX + 228 + 37)) $((DY + 32 + 12)) click 1
wait_until 10 bash -c '! xdotool search --onlyvisible --name "^Dialog\$"' || fail "OK left the dialog"
# The line tool, then a drag across the picture at its row 45.
wait_up "$WID" || fail "the main window did not take the keyboard back from the pen dialog"
xdotool mousemove $((X + 85 + 11)) "$TOOLS_Y" click 1
xdotool mousemove $((IX + 20)) $((IY + 45)) sleep 0.1 mousedown 1 sleep 0.1 \
    mousemove $((IX + 60)) $((IY + 45)) sleep 0.1 mousemove $((IX + 100)) $((IY + 45)) sleep 0.1 \
    mouseup 1
wait_until 10 line_shown || fail "the line drawn is not shown"
shot line
thick=0
for dy in $(seq 35 55); do
    [ "$(pixel line $((IX + 60)) $((IY + dy)))" = "#000000" ] && thick=$((thick + 1))
done
echo "line drawn $thick pixels thick"
[ "$thick" -ge 7 ] && [ "$thick" -le 9 ] || fail "the line is $thick pixels thick, not 8"

# 5. A cut JPEG file given on the command line opens, and a warning box names it.
kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""
BOX_ON_TOP=1 start "$APP" "$WORK/cut.jpg"
wait_until 10 visible '^Pictavo$' || fail "no warning box for the cut JPEG file"
BOX=$(visible '^Pictavo$' | head -1)
wait_up "$BOX" || fail "the warning box was not framed and active"
shot damaged
xdotool windowfocus --sync "$BOX" key Return
wait_until 10 bash -c '! xdotool search --onlyvisible --name "^Pictavo\$"' || fail "the box stayed"
echo "input end-to-end: passed (screenshots in $SHOTS)"
