#!/usr/bin/env bash
# Starts the real program under an X server, checks that its main window shows the menu bar
# and the tool bar, opens the About dialog with the mouse and closes it with the keyboard, then
# leaves by File > Exit and expects exit code 0.
# Usage: startup.sh PICTAVO_BINARY [SCREENSHOT_DIR]   (run inside xvfb-run)
set -euo pipefail
bin=$1
shots=${2:-$(mktemp -d)}
mkdir -p "$shots"
# The program's settings go to a folder of the test's own.
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
export XDG_CONFIG_HOME=$settings

fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/../common/x11_session.sh"

"$bin" &
pid=$!
wait_for "xdotool search --onlyvisible --name '^Form1\$'" || fail "no window titled Form1"
wid=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
import -window root "$shots/main.png"
convert "$shots/main.png" -crop "${WIDTH}x60+${X}+${Y}" +repage "$shots/bars.png"
# The menu bar's captions and the tool bar's icons give the top of the window many colours.
colours=$(convert "$shots/bars.png" -format %k info:)
[ "$colours" -gt 20 ] || fail "menu bar and tool bar not drawn ($colours colours)"
# The captions are dark text on the light window face.
dark=$(convert "$shots/bars.png" -colorspace Gray -threshold 40% -format '%[fx:int(w*h*(1-mean))]' info:)
[ "$dark" -gt 50 ] || fail "no menu captions ($dark dark pixels)"

# The tool bar's help button: 54 + 11 from the left, half-way down the tool bar.
xdotool mousemove $((X + 65)) $((Y + 32)) click 1
wait_for "xdotool search --onlyvisible --name '^Dialog\$'" || fail "the About dialog did not open"
dlg=$(xdotool search --onlyvisible --name '^Dialog$' | head -1)
sleep 0.3
import -window root "$shots/about.png"
xdotool windowfocus --sync "$dlg" key Return
wait_for "! xdotool search --onlyvisible --name '^Dialog\$'" || fail "the About dialog did not close"

# File > Exit: open the File menu with the mouse, go up to its last item and choose it.
xdotool mousemove $((X + 20)) $((Y + 10)) click 1
sleep 0.3
xdotool key Up Return
ended_within 10 || fail "the program did not end after File > Exit"
set +e
wait "$pid"
rc=$?
set -e
pid=
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo "startup end-to-end: passed (screenshots in $shots)"
