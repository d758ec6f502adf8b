#!/usr/bin/env bash
# The window manager's request to close the main window while long work runs, in the real
# program under openbox: the work is a save onto a pipe that a program holds open but does not
# read yet, so it waits (its progress dialog up) for as long as the test needs.
#  1. Closed during the save, then Cancel in the progress dialog: the program stays until the
#     save has stopped, then asks about the changed picture; Discard ends it with exit code 0.
#  2. Closed during the save, then a reader takes the pipe: the save ends, the picture is
#     saved, and the close that waited ends the program without a question.
# The close goes to the main window as a window manager's close (_NET_CLOSE_WINDOW to openbox,
# which sends WM_DELETE_WINDOW) while the progress dialog has the keyboard.
# Usage: close_e2e.sh PICTAVO_BINARY [SCREENSHOT_DIR]   (run on an X server: tests/support/with-xvfb.sh)
set -euo pipefail
bin=$1
shots=${2:-$(mktemp -d)}
mkdir -p "$shots"
work=$(mktemp -d)
pid=
wm=
reader=
holder=
STATES_LOG=$work/pictavo.log

cleanup() {
    local rc=$?
    for p in $pid $reader $holder $wm; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$rc"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    import -window root "$shots/failure.png" 2>/dev/null || true
    [ -f "$STATES_LOG" ] && grep -v 'QAction' "$STATES_LOG" | sed 's/^/  pictavo: /' >&2
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../common/x11_session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../common/states.sh"

for tool in wmctrl xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: needs $tool (scripts/bootstrap installs it)"; exit 77; }
done

convert -size 300x200 xc:'rgb(200,60,30)' -type TrueColor "BMP3:$work/in.bmp"
mkfifo "$work/pipe.bmp"
start_wm

# close_during_save ROUND: starts the program on the picture, complements it (Ctrl+Shift+I),
# saves it onto the pipe (Ctrl+S, the pipe's name, Return, Yes to replacing it) and asks the
# window manager to close the main window once the save's progress dialog is up.
close_during_save() {
    : >"$STATES_LOG"
    # A reader that opens the pipe and never reads: the save fills the pipe and waits.
    sleep 600 <"$work/pipe.bmp" &
    holder=$!
    PICTAVO_TEST_STATES=1 "$bin" "$work/in.bmp" 2>"$STATES_LOG" &
    pid=$!
    wait_for "xdotool search --onlyvisible --name '^Form1\$'" || fail "$1: no window titled Form1"
    WID=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
    wait_up "$WID" || fail "$1: the window titled Form1 was not framed and active"
    wait_for "state_is 'QAction Save1' enabled" || fail "$1: the picture did not open"
    xdotool key ctrl+shift+i
    xdotool key ctrl+s
    wait_for "state_is 'QFileDialog [^ ]+' active" || fail "$1: Ctrl+S showed no save dialog"
    # The name box starts with the picture's name selected: typing replaces it.
    xdotool type --delay 5 "$work/pipe.bmp"
    xdotool key Return
    # The name exists: the question whether to replace it.
    wait_for "state_is 'QMessageBox [^ ]+' active" || fail "$1: no question about replacing the pipe"
    xdotool key alt+y
    wait_for "state_is 'QProgressDialog [^ ]+' active" || fail "$1: the save showed no progress"
    import -window root "$shots/$1-saving.png"
    wmctrl -i -c "$WID"
    # openbox handles its requests in order: once the one after the close has shown, the close
    # has gone to the program, ahead of any key pressed from here on. (Keeping the window
    # above the others changes nothing here.)
    wmctrl -i -r "$WID" -b add,above
    wait_for "xprop -id $WID _NET_WM_STATE | grep -q ABOVE" || fail "$1: openbox did not take the requests"
    kill -0 "$pid" 2>/dev/null || fail "$1: the program ended during the save"
    state_is 'QProgressDialog [^ ]+' shown || fail "$1: the progress dialog went away on the close"
}

# 1. Cancel first: then the question about the changed picture.
close_during_save cancel
# The progress dialog has the keyboard; Escape is its Cancel.
xdotool key Escape
wait_for "state_is 'QMessageBox [^ ]+' active" ||
    fail "cancel: no question about the changed picture after the save was cancelled"
import -window root "$shots/cancel-question.png"
kill -0 "$pid" 2>/dev/null || fail "cancel: the program ended without asking"
xdotool key alt+d
ended_within 10 || fail "cancel: the program did not end after Discard"
exit_code_is 0
kill "$holder" && wait "$holder" 2>/dev/null || true
holder=

# 2. The save ends: the close that waited ends the program without a question.
close_during_save finish
cat "$work/pipe.bmp" >"$work/out.bmp" &
reader=$!
ended_within 15 || fail "finish: the program did not end once the save had ended"
exit_code_is 0
wait "$reader" || true
reader=
kill "$holder" && wait "$holder" 2>/dev/null || true
holder=
# The one question was whether to replace the pipe.
[ "$(grep -c '^pictavo-state: shown QMessageBox' "$STATES_LOG")" -eq 1 ] ||
    fail "finish: a question came up after the save"
[ "$(identify -format '%wx%h' "$work/out.bmp")" = "300x200" ] || fail "finish: the pipe got no picture"
[ "$(convert "$work/out.bmp" -format '%[pixel:p{0,0}]' info:)" = "srgb(55,195,225)" ] ||
    fail "finish: the saved picture is not the complemented one"
echo "close during long work end-to-end: passed (screenshots in $shots)"
