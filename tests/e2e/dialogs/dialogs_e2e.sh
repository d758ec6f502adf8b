#!/usr/bin/env bash
# Where the dialogs of the real program open, under openbox on Xvfb, driven with xdotool:
#  - centre: the About box (the Help button) has its client area, not its frame, centred on
#    the 1280 x 1024 screen; F10, Left to the menu bar's Help item and Return show it too;
#  - fit: the open and the save dialog, frame included, lie wholly on the screen (run on an
#    800 x 600 screen, and at a scale factor of 2 on 1280 x 1024), the open dialog's preview
#    and its buttons with them.
# Usage: dialogs_e2e.sh PICTAVO_BINARY centre|fit SCREEN_W SCREEN_H [SCREENSHOT_DIR]
#        (run inside xvfb-run; QT_SCALE_FACTOR passes through)
set -euo pipefail
APP=$1
MODE=$2
SW=$3
SH=$4
SHOTS=${5:-$(mktemp -d)}
mkdir -p "$SHOTS"
WORK=$(mktemp -d)
export XDG_CONFIG_HOME="$WORK/settings" # the program's settings: the test's own
pid=""
wm=""
shots=$SHOTS

cleanup() {
    local rc=$?
    for p in $pid $wm; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$WORK"
    exit "$rc"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    import -window root "$SHOTS/failure.png" 2>/dev/null || true
    exit 1
}

source "$(dirname "$0")/../common/x11_session.sh"

visible() { xdotool search --onlyvisible --name "$1"; }
# wait_until_gone NAME: within 2 s no window of that name is visible.
wait_until_gone() {
    local deadline=$((SECONDS + 2))
    while visible "$1" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# X, Y, WIDTH, HEIGHT of a window's client area on the screen.
geometry() {
    local info
    info=$(xwininfo -id "$1")
    X=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    Y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    WIDTH=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
    HEIGHT=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
}

# The window named NAME, frame included, lies on the screen.
on_screen() {
    local w left right top bottom extents
    w=$(visible "$1" | head -1)
    geometry "$w"
    extents=$(xprop -id "$w" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
    echo "$1: frame from $((X - left)),$((Y - top)) to $((X + WIDTH + right)),$((Y + HEIGHT + bottom))"
    [ $((X - left)) -ge 0 ] && [ $((Y - top)) -ge 0 ] && [ $((X + WIDTH + right)) -le "$SW" ] &&
        [ $((Y + HEIGHT + bottom)) -le "$SH" ] || fail "$1 runs off the $SW x $SH screen"
}

start_wm
convert -size 160x120 xc:'#3080F0' "BMP3:$WORK/blue.bmp"
HOME=$WORK "$APP" "$WORK/blue.bmp" >"$WORK/app.log" 2>&1 &
pid=$!
wait_for "visible '^Form1\$'" || fail "no window titled Form1"
WID=$(visible '^Form1$' | head -1)
wait_up "$WID" || fail "the window titled Form1 was not framed and active"

case $MODE in
centre)
    # The tool bar's Help button, below the menu bar.
    geometry "$WID"
    xdotool mousemove $((X + 64)) $((Y + 34)) click 1
    wait_for "visible '^Dialog\$'" || fail "the Help button showed no About box"
    wait_up "$(visible '^Dialog$' | head -1)" || fail "the About box was not framed and active"
    import -window root "$SHOTS/about.png"
    geometry "$(visible '^Dialog$' | head -1)"
    echo "About box: client area at $X,$Y, $WIDTH x $HEIGHT"
    [ "$X" -eq $(((SW - WIDTH) / 2)) ] && [ "$Y" -eq $(((SH - HEIGHT) / 2)) ] ||
        fail "the client area is at $X,$Y, not $(((SW - WIDTH) / 2)),$(((SH - HEIGHT) / 2))"
    xdotool key Escape
    wait_for "! visible '^Dialog\$'" || fail "Escape left the About box"
    # The menu bar's Help item by keys: F10 opens File, Left goes round to Help, Return runs it.
    wait_up "$WID" || fail "the main window did not take the keyboard back"
    xdotool key F10 Left Return
    wait_for "visible '^Dialog\$'" || fail "F10, Left, Return showed no About box"
    xdotool key Escape
    ;;
fit)
    xdotool key ctrl+o
    wait_for "visible '^Open\$'" || fail "Ctrl+O showed no open dialog"
    wait_up "$(visible '^Open$' | head -1)" || fail "the open dialog was not framed and active"
    # The preview shows the typed file beside the list.
    xdotool type --delay 20 "$WORK/blue.bmp"
    import -window root "$SHOTS/open.png"
    on_screen '^Open$'
    # The completion list comes up in its own time and takes the first Escape; Escape is
    # pressed again while the dialog is still up.
    closed=
    for _ in 1 2 3 4 5; do
        xdotool key Escape
        if wait_until_gone '^Open$'; then closed=1; break; fi
    done
    [ -n "$closed" ] || fail "Escape left the open dialog"
    wait_up "$WID" || fail "the main window did not take the keyboard back"
    xdotool key ctrl+s
    wait_for "visible '^Save As\$'" || fail "Ctrl+S showed no save dialog"
    wait_up "$(visible '^Save As$' | head -1)" || fail "the save dialog was not framed and active"
    import -window root "$SHOTS/save.png"
    on_screen '^Save As$'
    xdotool key Escape
    ;;
esac
echo "dialogs end-to-end ($MODE, ${SW}x${SH}, scale ${QT_SCALE_FACTOR:-1}): passed (screenshots in $SHOTS)"
