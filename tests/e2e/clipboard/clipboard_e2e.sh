#!/usr/bin/env bash
# Cut, Copy and Paste of the real program against another X11 program (xclip), on the display
# that xvfb-run gives. Usage: clipboard_e2e.sh PATH_TO_PICTAVO
# The picture is opened through File > Open; then the scenario of common/clipboard_scenario.sh
# runs with xclip as the other program, and Paste as New Picture takes xclip's picture. Exit 0: passed; 1: failed.
set -euo pipefail

APP=${1:?path to pictavo}
WORK=$(mktemp -d)
export XDG_CONFIG_HOME="$WORK/settings" # the program's settings: the test's own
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

source "$(dirname "${BASH_SOURCE[0]}")/../common/clipboard_scenario.sh"

shot() { import -window root "$WORK/shot.png"; }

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
click() { xdotool mousemove $((IX + $1)) $((IY + $2)) click 1; }

# The clipboard layer over xclip.
CLIP_TOOL=xclip
clip_types() { xclip -selection clipboard -t TARGETS -o 2>/dev/null || true; }
clip_put() { xclip -selection clipboard -t "$2" -i "$1"; }
clip_get() { xclip -selection clipboard -t "$1" -o; }
# The same drag again is then the same first placing.
lost_drag() { drag "$@"; }

make_pictures

cd "$WORK"
"$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!

find_window() { WID=$(xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -1) && [ -n "$WID" ]; }
wait_until 15 find_window || fail "the main window Form1 did not appear"

# File > Open through the program's own file dialog: type the path into its name box.
focus
xdotool key ctrl+o
# The dialog is typed into once it has the keyboard: it maps before it takes the focus, and on
# a loaded machine keys typed in between went to the main window, which the dialog blocks (the
# path arrived without its first characters).
open_dialog() {
    DIALOG=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -1) &&
        [ -n "$DIALOG" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$DIALOG" ]
}
wait_until 10 open_dialog || fail "File > Open showed no dialog that took the keyboard"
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

run_clipboard_scenario

# 8. Edit > Paste as New Picture (Ctrl+Alt+V) with the other program's PNG still offered: the
#    changed picture is asked about (Alt+D discards it), and then the PNG is the picture, whole.
key ctrl+alt+v
asked() { [ "$(xdotool getwindowfocus 2>/dev/null)" != "$WID" ]; }
wait_until 10 asked || fail "Paste as New Picture did not ask about the changed picture"
xdotool key alt+d
wait_until 10 view_shows 0 0 64 48 "$WORK/clip.png" ||
    fail "after Paste as New Picture the view does not show the PNG as the picture"

kill -0 "$APP_PID" || fail "pictavo is no longer running"
echo "clipboard end-to-end test passed"
