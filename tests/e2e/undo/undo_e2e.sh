#!/usr/bin/env bash
# The real program under an X server: opens a PNG file given on the command line, runs
# Image Processing > Complement with the mouse, steps back with Ctrl+Z and forward with Ctrl+Y
# and Ctrl+Shift+Z, checking on screenshots that the view shows the colour of each step; back
# at the opened picture, File > Exit ends the program without asking to save.
# Usage: undo_e2e.sh PICTAVO_BINARY [SCREENSHOT_DIR]   (run inside xvfb-run)
set -euo pipefail
bin=$1
shots=${2:-$(mktemp -d)}
mkdir -p "$shots"
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/settings" # the program's settings: the test's own
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/../common/x11_session.sh"

# A 120 x 80 picture of one colour; Complement turns it into its negative.
convert -size 120x80 xc:'rgb(200,60,30)' PNG24:"$work/in.png"
colour='rgb(200,60,30)'
negative='rgb(55,195,225)'

# How many pixels of the screen have exactly the colour.
count() {
    import -window root "$shots/$2.png"
    convert "$shots/$2.png" -alpha off -fill black -opaque white -fill white -opaque "$1" \
        -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Waits until the screen shows the whole picture in colour and nothing in other.
expect_view() {
    local shown=0 stray=0
    local deadline=$((SECONDS + 15))
    while [ "$SECONDS" -lt "$deadline" ]; do
        shown=$(count "$1" "$3")
        stray=$(count "$2" "$3-other")
        [ "$shown" -eq 9600 ] && [ "$stray" -eq 0 ] && return 0
        sleep 0.1
    done
    fail "$3: $shown pixels of $1 (want 9600), $stray of $2 (want 0)"
}

"$bin" "$work/in.png" &
pid=$!
wait_for "xdotool search --onlyvisible --name '^Form1\$'" || fail "no window titled Form1"
wid=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
wait_for "xwininfo -id $wid | grep -q IsViewable" || fail "the window titled Form1 is not viewable"
eval "$(xdotool getwindowgeometry --shell "$wid")"
expect_view "$colour" "$negative" opened

# Image Processing (the third menu, 80 to 175 pixels from the left), then its first item.
# The menu is open once the screen below its title has changed.
menu_area() { import -window root -crop "120x20+$((X + 100))+$((Y + 22))" +repage "$work/$1.png"; }
menu_opened() { menu_area now && [ "$(compare -metric AE "$work/now.png" "$work/closed.png" null: 2>&1 | cut -d' ' -f1)" != "0" ]; }
menu_area closed
xdotool mousemove $((X + 127)) $((Y + 10)) click 1
wait_for menu_opened || fail "the Image Processing menu did not open"
xdotool mousemove $((X + 127)) $((Y + 30)) click 1
expect_view "$negative" "$colour" complemented

xdotool windowfocus --sync "$wid" key ctrl+z
expect_view "$colour" "$negative" undone
xdotool key ctrl+z # nothing behind the opened picture
expect_view "$colour" "$negative" undone-again
xdotool key ctrl+y
expect_view "$negative" "$colour" redone
xdotool key ctrl+z
expect_view "$colour" "$negative" undone-twice
xdotool key ctrl+shift+z
expect_view "$negative" "$colour" redone-shift
xdotool key ctrl+z
expect_view "$colour" "$negative" back-at-opened

# File > Exit: the picture is the one opened, so no question comes up.
xdotool mousemove $((X + 20)) $((Y + 10)) click 1
sleep 0.3
xdotool key Up Return
if ! ended_within 10; then
    import -window root "$shots/exit.png"
    fail "the program did not end after File > Exit (a question about saving?)"
fi
set +e
wait "$pid"
rc=$?
set -e
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo "undo end-to-end: passed (screenshots in $shots)"
