#!/usr/bin/env bash
# The first paint of a 24-megapixel photo: `pictavo photo.jpg` beside other viewers, started
# in turn under one Xvfb screen with openbox, each timed by pictavo_first_paint_probe from its
# start to the photo on the screen, with its peak resident memory once the whole picture is in.
# Also the program's own memory without a picture, for the goal's "picture plus program".
# Prints the medians of ROUNDS rounds (default 15), the viewers interleaved in every round.
# usage: first_paint.sh BUILD_DIR [ROUNDS [EARLIER_PICTAVO]]   (needs Xvfb and openbox; runs its
# own server); EARLIER_PICTAVO, another build of the program, is timed beside as "earlier".
set -euo pipefail
build=$(cd "${1:?usage: first_paint.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-15}
earlier=${3:-}
probe=$build/bench/firstpaint/pictavo_first_paint_probe
pictavo=$build/app/pictavo
work=$(mktemp -d)
trap 'kill $wm $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
photo=$work/photo.jpg
"$probe" --make "$photo"

# A display of its own: the first free number from 90 up.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
# Pictavo's settings and caches stay out of the user's home.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

viewers=("pictavo")
[ -n "$earlier" ] && viewers+=("earlier")
command -v gpicview >/dev/null && viewers+=("gpicview")
command -v feh >/dev/null && viewers+=("feh")
command -v display >/dev/null && viewers+=("display")
command_of() {
    case $1 in
    pictavo) echo "$pictavo $photo" ;;
    earlier) echo "$earlier $photo" ;;
    *) echo "$1 $photo" ;;
    esac
}

bare() { # the program's peak memory without a picture
    "$pictavo" & local pid=$!
    sleep 1.5
    awk '/VmHWM/ {print $2}' /proc/$pid/status
    kill $pid; wait $pid 2>/dev/null || true
}

: >"$work/results"
for r in $(seq "$rounds"); do
    for v in "${viewers[@]}"; do
        # shellcheck disable=SC2046
        line=$("$probe" --settle 2 -- $(command_of "$v") 2>/dev/null || true)
        echo "$v $line" >>"$work/results"
    done
    echo "bare paint_ms=0 peak_kib=$(bare)" >>"$work/results"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
field() { grep "^$1 " "$work/results" | sed -n "s/.*$2=\([-0-9.]*\).*/\1/p"; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds; photo 6000 x 4000 ($(stat -c %s "$photo") bytes)"
ours=$(field pictavo paint_ms | median)
bare_kib=$(field bare peak_kib | median)
printf '%-10s %10s %12s\n' viewer "paint ms" "peak MiB"
for v in "${viewers[@]}"; do
    printf '%-10s %10s %12.1f\n' "$v" "$(field "$v" paint_ms | median)" "$(field "$v" peak_kib | median | awk '{print $1 / 1024}')"
done
printf '%-10s %10s %12.1f\n' "(no file)" - "$(awk "BEGIN {print $bare_kib / 1024}")"
picture_mib=$(awk 'BEGIN {print 6000 * 4000 * 3 / 1048576}')
ours_kib=$(field pictavo peak_kib | median)
awk -v o="$ours" -v p="$ours_kib" -v b="$bare_kib" -v pic="$picture_mib" 'BEGIN {
    printf "pictavo: paint %.1f ms (goal 120); peak %.1f MiB = %.2f x (picture %.1f + program %.1f MiB) (goal 1.2)\n",
        o, p / 1024, (p / 1024) / (pic + b / 1024), pic, b / 1024 }'
for v in "${viewers[@]}"; do
    [ "$v" = pictavo ] && continue
    awk -v o="$ours" -v t="$(field "$v" paint_ms | median)" -v n="$v" 'BEGIN { printf "ratio pictavo / %s: %.2f\n", n, o / t }'
done
