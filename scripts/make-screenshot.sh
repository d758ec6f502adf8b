#!/usr/bin/env bash
# Makes the README's screenshot, docs/screenshot.png, from the real program: under an X server
# (Xvfb) with a window manager, `pictavo FILE` opens a picture drawn here (a landscape of
# ImageMagick's), an ellipse is drawn on it with the mouse, and the window is photographed with
# its frame. Run it again after the windows change, so that the screenshot stays true.
# Usage: scripts/make-screenshot.sh [PICTAVO_BINARY]   (default build/release/app/pictavo)
# Needs xvfb, openbox, xdotool, x11-utils and imagemagick (scripts/bootstrap --test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${1:-$root/build/release/app/pictavo}")
[ -x "$bin" ] || { echo "no program at $bin (make run builds it)" >&2; exit 1; }

if [ -z "${PICTAVO_SCREENSHOT_INNER:-}" ]; then
    PICTAVO_SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 900x620x24" "$0" "$bin"
fi

work=$(mktemp -d)
pid=
wm=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A landscape: sky, a sun, hills and a lake, drawn at 360 x 230.
convert -size 360x230 gradient:'#5A9BE0-#D7ECFA' \
    -fill '#FFD23C' -draw 'circle 270,60 270,92' \
    -fill '#5C6E86' -draw 'polygon 0,170 90,70 170,150 230,95 360,180 360,230 0,230' \
    -fill '#F2F6FA' -draw 'polygon 76,86 90,70 104,86 96,82 90,90 84,82' \
    -fill '#4E9A3C' -draw 'ellipse 90,215 170,45 0,360' \
    -fill '#2F7A36' -draw 'ellipse 300,225 150,40 0,360' \
    -fill '#3A78C0' -draw 'ellipse 200,222 70,10 0,360' \
    -type TrueColor "BMP3:$work/landscape.bmp"

openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5
"$bin" "$work/landscape.bmp" &
pid=$!
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Form1$' >/dev/null 2>&1 && break
    sleep 0.1
done
wid=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
# A larger window than the first one, so the picture shows whole.
xdotool windowsize --sync "$wid" 560 420
sleep 1
info=$(xwininfo -id "$wid")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
w=$(sed -n 's/.*Width: *//p' <<<"$info")
h=$(sed -n 's/.*Height: *//p' <<<"$info")
read -r fl fr ft fb < <(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')

# The ellipse tool (the tool bar's sixth button), then a drag on the picture, which starts
# 80 x 90 pixels into the window (the view's margin below the menu and tool bars).
xdotool mousemove $((x + 142)) $((y + 30)) click 1
sleep 0.3
px=$((x + 80))
py=$((y + 90))
xdotool mousemove $((px + 190)) $((py + 120)) mousedown 1
sleep 0.2
xdotool mousemove $((px + 240)) $((py + 150))
sleep 0.2
xdotool mousemove $((px + 300)) $((py + 190))
sleep 0.2
xdotool mouseup 1
xdotool mousemove $((x + w - 20)) $((y + h - 40))
sleep 0.5
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "$((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft))" +repage \
    "$root/docs/screenshot.png"
echo "docs/screenshot.png ($((w + fl + fr)) x $((h + ft + fb)))"
