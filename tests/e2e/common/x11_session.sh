# Shared steps of the end-to-end tests that drive the real program under Xvfb with openbox:
# sourced after the test has set `pid`, `wm`, `shots` and `fail`.

# wait_for COMMAND: polls the shell command every 0.1 s for up to 10 s.
wait_for() {
    for _ in $(seq 100); do
        if eval "$1" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    return 1
}

# start_wm: openbox, with its key bindings in place before the program's window maps. On a
# loaded machine its start (fonts, theme) has taken more than 10 s: it is given 60, and a
# failure says whether it ended and what it said.
start_wm() {
    local log
    log=$(mktemp)
    openbox >"$log" 2>&1 &
    wm=$!
    local deadline=$((SECONDS + 60))
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        if ! kill -0 "$wm" 2>/dev/null; then
            echo "openbox ended:" >&2
            sed 's/^/  openbox: /' "$log" >&2
            rm -f "$log"
            fail "openbox did not start"
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            sed 's/^/  openbox: /' "$log" >&2
            rm -f "$log"
            fail "openbox did not start within 60 s"
        fi
        sleep 0.1
    done
    rm -f "$log"
}

# windows_up: the visible top-level windows with their names, for a failure's report.
windows_up() {
    local w
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "  $w '$(xdotool getwindowname "$w" 2>/dev/null)'"
    done
}

# ended_within SECONDS: whether the program's process has ended within that time.
ended_within() {
    for _ in $(seq $((10 * $1))); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    ! kill -0 "$pid" 2>/dev/null
}

# close_with_alt_f4 WINDOW: activates the program's window and presses Alt+F4, which openbox
# turns into a close request. An X server under load now and then drops the synthetic key
# before openbox's grab sees it; then, with no question or other window of the program up, a
# person presses it again, and so does this (saying so). A program that ignores the close, or
# asks a question, fails the test with a screenshot and the list of windows.
close_with_alt_f4() {
    local wid=$1 attempt
    for attempt in 1 2; do
        xdotool windowactivate --sync "$wid" key alt+F4
        ended_within 5 && return 0
        import -window root "$shots/close-$attempt.png" 2>/dev/null || true
        echo "the program still runs 5 s after Alt+F4 (attempt $attempt); active window" \
            "$(xdotool getactivewindow 2>/dev/null), windows up:" >&2
        windows_up >&2
        [ "$(xdotool search --onlyvisible --name '.' 2>/dev/null | grep -cvx "$wid")" -eq 0 ] ||
            fail "the program did not end after Alt+F4: another window is up (screenshot $shots/close-$attempt.png)"
    done
    fail "the program did not end after Alt+F4, pressed twice (screenshots in $shots)"
}

# exit_code_is CODE: waits for the program and checks its exit code.
exit_code_is() {
    local rc
    set +e
    wait "$pid"
    rc=$?
    set -e
    pid=
    [ "$rc" -eq "$1" ] || fail "exit code $rc, not $1"
}

# framed_and_active WINDOW: the window manager has framed the window (its frame extents are
# set) and given it the keyboard (it is the active window), as a person sees before acting.
framed_and_active() {
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' &&
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$(($1))" ]
}

# wait_up WINDOW: waits until the window is framed and active, activating it once more half-way
# (a window mapped while another held the keyboard keeps waiting for it under openbox).
wait_up() {
    wait_for "framed_and_active $1" && return 0
    xdotool windowactivate "$1" 2>/dev/null || true
    wait_for "framed_and_active $1"
}
