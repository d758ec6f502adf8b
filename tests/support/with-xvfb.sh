#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) and stops the server afterwards; exits with
# the command's status.
#
#   with-xvfb.sh [-s "SERVER ARGUMENTS"] COMMAND [ARGUMENT...]
#
# The server picks a free display number itself and writes it once it accepts connections
# (-displayfd), so tests started at the same time, in this build or another, never try the
# same number: xvfb-run -a guesses a free one from the lock files and loses the race now and
# then. Clients authenticate with a cookie of this run, as under xvfb-run.
set -u

server_args="-screen 0 1024x768x24"
if [ "${1:-}" = -s ]; then
    server_args=${2:?server arguments}
    shift 2
fi
[ $# -gt 0 ] || {
    echo "usage: with-xvfb.sh [-s \"SERVER ARGUMENTS\"] COMMAND [ARGUMENT...]" >&2
    exit 2
}
for tool in Xvfb xauth mcookie; do
    command -v "$tool" >/dev/null || { echo "with-xvfb.sh: $tool is not installed" >&2; exit 2; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX") || exit 2
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server takes every cookie of its authority file whatever display that names (the number
# is not known yet); the clients' file gets the cookie under the number the server found.
cookie=$(mcookie)
export XAUTHORITY=$dir/Xauthority
xauth -q -f "$dir/server-auth" add :0 . "$cookie" 2>"$dir/xauth.log" || {
    echo "with-xvfb.sh: cannot make the X authority file:" >&2
    sed 's/^/  /' "$dir/xauth.log" >&2
    exit 2
}

# -noreset: the server would start afresh whenever its last client leaves, and a client that
# connects meanwhile (a window manager started while a test polls the root window with
# short-lived tools) is refused.
# shellcheck disable=SC2086 # the server's arguments are words, as xvfb-run -s takes them
Xvfb -displayfd 3 -auth "$dir/server-auth" -noreset $server_args 3>"$dir/display" \
    >/dev/null 2>"$dir/server.log" &
server=$!
# The number arrives with its newline once the server listens.
deadline=$((SECONDS + 60))
until grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "with-xvfb.sh: Xvfb did not start:" >&2
        sed 's/^/  /' "$dir/server.log" >&2
        server=
        exit 2
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
        echo "with-xvfb.sh: Xvfb gave no display within 60 s" >&2
        exit 2
    fi
    sleep 0.05
done
export DISPLAY=":$(head -1 "$dir/display")"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>"$dir/xauth.log" || {
    echo "with-xvfb.sh: cannot make the X authority file:" >&2
    sed 's/^/  /' "$dir/xauth.log" >&2
    exit 2
}

"$@"
status=$?
exit "$status"
