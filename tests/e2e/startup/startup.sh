#!/usr/bin/env bash
# Starts the real program under an X server, checks that its main window shows the menu bar
# and the tool bar, opens the About dialog with the mouse and closes it with the keyboard, then
# leaves by File > Exit and expects exit code 0.
# Usage: startup.sh PICTAVO_BINARY [SCREENSHOT_DIR]   (run on an X server: tests/support/with-xvfb.sh)
set -euo pipefail
bin=$1
shots=${2:-$(mktemp -d)}
mkdir -p "$shots"
# The program's settings go to a folder of the test's own.
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
export XDG_CONFIG_HOME=$settings

STATES_LOG=$shots/pictavo.log
fail() {
    echo "FAIL: $*" >&2
    [ -f "$STATES_LOG" ] && sed 's/^/  pictavo: /' "$STATES_LOG" >&2
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../common/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../common/states.sh"

PICTAVO_TEST_STATES=1 "$bin" 2>"$STATES_LOG" &
pid=$!
wait_for "xdotool search --onlyvisible --name '^Form1\$'" || fail "no window titled Form1"
wid=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
eval "$(xdotool getwindowgeometry --shell "$wid")"
# The window is drawn once the menu bar and the tool bar show: their captions and icons give
# the top of the window many colours, and the captions are dark text on the light face.
colours=0
dark=0
bars_drawn() {
    import -window root "$shots/main.png"
    convert "$shots/main.png" -crop "${WIDTH}x60+${X}+${Y}" +repage "$shots/bars.png"
    colours=$(convert "$shots/bars.png" -format %k info:)
    dark=$(convert "$shots/bars.png" -colorspace Gray -threshold 40% -format '%[fx:int(w*h*(1-mean))]' info:)
    [ "$colours" -gt 20 ] && [ "$dark" -gt 50 ]
}
wait_for bars_drawn ||
    fail "menu bar and tool bar not drawn ($colours colours, $dark dark pixels of captions)"

# The tool bar's help button: 54 + 11 from the left, half-way down the tool bar.
xdotool mousemove $((X + 65)) $((Y + 32)) click 1
wait_for "xdotool search --onlyvisible --name '^Dialog\$'" || fail "the About dialog did not open"
dlg=$(xdotool search --onlyvisible --name '^Dialog$' | head -1)
wait_for "state_is '[^ ]+ HelpDlg' active" || fail "the About dialog did not take the keyboard"
import -window root "$shots/about.png"
xdotool windowfocus --sync "$dlg" key Return
wait_for "! xdotool search --onlyvisible --name '^Dialog\$'" || fail "the About dialog did not close"

# File > Exit: open the File menu with the mouse, go up to its last item and choose it.
xdotool mousemove $((X + 20)) $((Y + 10)) click 1
wait_for "state_is 'QMenu File1' shown" || fail "the File menu did not open"
xdotool key Up Return
ended_within 10 || fail "the program did not end after File > Exit"
set +e
wait "$pid"
rc=$?
set -e
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo "startup end-to-end: passed (screenshots in $shots)"
