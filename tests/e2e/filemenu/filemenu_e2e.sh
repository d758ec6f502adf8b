#!/usr/bin/env bash
# The File menu's Recent Files, Properties and Print... in the real program under openbox on
# Xvfb, driven with xdotool:
#  - a picture opened from the command line in one run is listed in the next, which opens it
#    from the list by the keyboard alone (F10, Down to Recent Files, Right, 1); the picture is
#    read from screenshots;
#  - Properties (Alt+Enter) and the print dialog (Ctrl+P, its options shown with Alt+O) lie
#    wholly on the screen, frame included, and Escape closes them.
# Usage: filemenu_e2e.sh PICTAVO_BINARY SCREEN_W SCREEN_H [SCREENSHOT_DIR]
#        (run inside xvfb-run; QT_SCALE_FACTOR passes through)
set -euo pipefail
bin=$1
SW=$2
SH=$3
shots=${4:-$(mktemp -d)}
mkdir -p "$shots"
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/settings" # the program's settings: the test's own
pid=""
wm=""

cleanup() {
    local rc=$?
    for p in $pid $wm; do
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
    exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../common/x11_session.sh"

# A 120 x 80 picture of one colour, which no part of the window shows otherwise.
convert -size 120x80 xc:'rgb(200,60,30)' PNG24:"$work/in.png"
colour='rgb(200,60,30)'
# The picture's pixels on the screen: a picture pixel is scale x scale screen pixels at 100 %.
scale=${QT_SCALE_FACTOR:-1}
whole=$((9600 * scale * scale))

# How many pixels of the screen have exactly the colour.
count() {
    import -window root "$shots/$2.png"
    convert "$shots/$2.png" -alpha off -fill black -opaque white -fill white -opaque "$1" \
        -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Waits until the screen shows the picture's colour on exactly that many pixels.
expect_picture() {
    local shown=0
    local deadline=$((SECONDS + 15))
    while [ "$SECONDS" -lt "$deadline" ]; do
        shown=$(count "$colour" "$2")
        [ "$shown" -eq "$1" ] && return 0
        sleep 0.1
    done
    fail "$2: $shown pixels of the picture's colour, want $1"
}

# start [FILE]: the program, its window up and active.
start() {
    "$bin" "$@" &
    pid=$!
    wait_for "xdotool search --onlyvisible --pid $pid" || fail "no window of the program"
    wid=$(xdotool search --onlyvisible --pid "$pid" | head -1)
    wait_up "$wid" || fail "the window was not framed and active"
}

start_wm

# First run: the picture opened from the command line, then the window closed.
start "$work/in.png"
expect_picture $whole first-run
close_with_alt_f4 "$wid"
exit_code_is 0

# Second run, with no picture: File (F10 marks it, Down opens it on Open), Down past the
# disabled Save to New..., Down past the disabled Revert to Recent Files, Right opens the list
# and 1 chooses its first entry. An X server under load now and then drops a synthetic key;
# then the menus are closed and the keys typed again, as a person would.
start
expect_picture 0 second-run
opened=""
for attempt in 1 2; do
    for key in F10 Down Down Down Right; do
        xdotool key "$key"
        sleep 0.3
    done
    import -window root "$shots/recent-list-$attempt.png"
    xdotool key 1
    if wait_for "[ \"\$(count '$colour' opened-$attempt)\" -eq $whole ]"; then
        opened=yes
        break
    fi
    echo "the picture did not open from the list (attempt $attempt); keys typed again" >&2
    xdotool key Escape Escape Escape
done
[ -n "$opened" ] || fail "the picture did not open from File > Recent Files (screenshots in $shots)"

# The dialogs, over the picture now open.
visible() { xdotool search --onlyvisible --name "$1"; }
# The window named NAME, frame included, lies on the screen.
on_screen() {
    local w info x y width height left right top bottom extents
    w=$(visible "$1" | head -1)
    info=$(xwininfo -id "$w")
    x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$info")
    width=$(awk '/^ *Width:/ {print $NF}' <<<"$info")
    height=$(awk '/^ *Height:/ {print $NF}' <<<"$info")
    extents=$(xprop -id "$w" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' | tr -d ' ')
    IFS=, read -r left right top bottom <<<"${extents:-0,0,0,0}"
    echo "$1: frame from $((x - left)),$((y - top)) to $((x + width + right)),$((y + height + bottom))"
    [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + width + right)) -le "$SW" ] &&
        [ $((y + height + bottom)) -le "$SH" ] || fail "$1 runs off the $SW x $SH screen"
}
# close_dialog NAME: Escape, pressed again (once) if a key was dropped.
close_dialog() {
    xdotool key Escape
    wait_for "! visible '$1'" && return 0
    xdotool key Escape
    wait_for "! visible '$1'" || fail "Escape left $1 up"
}

xdotool key alt+Return
wait_for "visible '^Properties\$'" || fail "Alt+Enter showed no Properties dialog"
wait_up "$(visible '^Properties$' | head -1)" || fail "Properties was not framed and active"
import -window root "$shots/properties.png"
on_screen '^Properties$'
close_dialog '^Properties$'

wait_up "$wid" || fail "the main window did not take the keyboard back"
xdotool key ctrl+p
wait_for "visible '^Print in.png\$'" || fail "Ctrl+P showed no print dialog"
wait_up "$(visible '^Print in.png$' | head -1)" || fail "the print dialog was not framed and active"
on_screen '^Print in.png$'
# Its options (copies, the printer's, the picture's size on the page) make it taller; Alt+O
# is pressed again (once) if the key was dropped.
height_of() { xwininfo -id "$(visible "$1" | head -1)" | awk '/^ *Height:/ {print $NF}'; }
collapsed=$(height_of '^Print in.png$')
taller() { [ "$(height_of '^Print in.png$')" -gt "$collapsed" ]; }
xdotool key alt+o
wait_for taller || { xdotool key alt+o; wait_for taller; } ||
    fail "Alt+O did not show the print dialog's options"
sleep 0.3 # the window manager moves the grown window
import -window root "$shots/print-options.png"
on_screen '^Print in.png$'
close_dialog '^Print in.png$'

close_with_alt_f4 "$wid"
exit_code_is 0
echo "File menu end-to-end (${SW}x${SH}, scale ${QT_SCALE_FACTOR:-1}): passed (screenshots in $shots)"
