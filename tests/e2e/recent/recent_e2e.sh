#!/usr/bin/env bash
# File > Recent Files across a restart of the real program under openbox on Xvfb, driven with
# xdotool: a picture opened from the command line in one run is listed in the next, which
# opens it from the list by the keyboard alone (F10, Down to Recent Files, Right, 1); the
# picture is read from screenshots.
# Usage: recent_e2e.sh PICTAVO_BINARY [SCREENSHOT_DIR]   (run inside xvfb-run)
set -euo pipefail
bin=$1
shots=${2:-$(mktemp -d)}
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

# How many pixels of the screen have exactly the colour.
count() {
    import -window root "$shots/$2.png"
    convert "$shots/$2.png" -alpha off -fill black -opaque white -fill white -opaque "$1" \
        -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Waits until the screen shows the whole picture (want 9600) or none of it (want 0).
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
expect_picture 9600 first-run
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
    if wait_for "[ \"\$(count '$colour' opened-$attempt)\" -eq 9600 ]"; then
        opened=yes
        break
    fi
    echo "the picture did not open from the list (attempt $attempt); keys typed again" >&2
    xdotool key Escape Escape Escape
done
[ -n "$opened" ] || fail "the picture did not open from File > Recent Files (screenshots in $shots)"
close_with_alt_f4 "$wid"
exit_code_is 0
echo "recent files end-to-end: passed (screenshots in $shots)"
