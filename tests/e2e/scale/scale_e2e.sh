#!/usr/bin/env bash
# The real program at a device pixel ratio of 2 (QT_SCALE_FACTOR=2) on a 1024 x 768 screen with
# a window manager, checked on screenshots: the window lies wholly on the screen, the tool bar
# shows its 2x icons pixel for pixel, the picture at 100 % shows each picture pixel as one
# logical pixel (2 x 2 device pixels), and a drag on the view marks the picture pixels under
# the pointer, as at scale 1.
# Usage: scale_e2e.sh PICTAVO_BINARY ICON_DIR [SCREENSHOT_DIR]   (run inside xvfb-run)
set -euo pipefail
bin=$1
icons=$2
shots=${3:-$(mktemp -d)}
mkdir -p "$shots"
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/settings" # the program's settings: the test's own
pid=
wm=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../common/x11_session.sh"

# A 60 x 40 picture of random greys (no black, no magenta) in a one-pixel magenta border, so
# that it can be found on the screen and every pixel differs from its neighbours.
convert -seed 5 -size 60x40 xc:gray +noise Random -colorspace Gray -level -20%,120% \
    -bordercolor '#FF00FF' -border 1 -type TrueColor "BMP3:$work/picture.bmp"
convert "$work/picture.bmp" -filter point -resize 200% "$work/expected.png"

start_wm
QT_SCALE_FACTOR=2 "$bin" "$work/picture.bmp" &
pid=$!
wait_for "xdotool search --onlyvisible --name '^Form1\$'" || fail "no window titled Form1"
wid=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
# The window is fitted once the window manager has framed it and it has drawn the picture (its
# magenta border shows on the screen).
picture_shown() {
    import -window root "$shots/scale2.png" &&
        [ "$(convert "$shots/scale2.png" -fill black +opaque '#FF00FF' -format '%@' info: |
            cut -d+ -f1)" = "124x84" ]
}
wait_up "$wid" || fail "the window was not framed and active"
wait_for picture_shown || true # checked below, with the box found

# 1. The window with its frame lies wholly on the screen.
info=$(xwininfo -id "$wid")
cx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
cy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
cw=$(sed -n 's/.*Width: *//p' <<<"$info")
ch=$(sed -n 's/.*Height: *//p' <<<"$info")
read -r fl fr ft fb < <(xprop -id "$wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
echo "window ${cw}x${ch} at $cx,$cy, frame $fl $fr $ft $fb"
[ $((cx - fl)) -ge 0 ] && [ $((cy - ft)) -ge 0 ] &&
    [ $((cx + cw + fr)) -le 1024 ] && [ $((cy + ch + fb)) -le 768 ] ||
    fail "the window (${cw}x${ch} at $cx,$cy with its frame) reaches past the 1024 x 768 screen"

# 2. The picture at 100 %: found by its magenta border, it is the picture enlarged twice,
#    pixel for pixel.
box=$(convert "$shots/scale2.png" -fill black +opaque '#FF00FF' -format '%@' info:)
echo "picture on the screen: $box"
[ "${box%%+*}" = "124x84" ] || fail "the picture takes $box on the screen, not 124 x 84"
convert "$shots/scale2.png" -crop "$box" +repage "$work/shown.png"
diff=$(compare -metric AE "$work/shown.png" "$work/expected.png" null: 2>&1 || true)
[ "$diff" = "0" ] || fail "$diff device pixels of the picture differ from it enlarged twice"

# 3. The tool bar's Open icon is the 32 x 32 one, pixel for pixel where it is opaque (the
#    16 x 16 one enlarged would differ in many pixels). It is looked for near the window's
#    top left corner, below the menu bar.
convert "$shots/scale2.png" -crop "120x120+$cx+$cy" +repage "$work/corner.png"
bg=$(convert "$work/corner.png" -format '%[pixel:p{2,100}]' info:)
convert -size 32x32 "xc:$bg" "$icons/open@2x.png" -composite "$work/open2x.png"
convert -size 32x32 "xc:$bg" \( "$icons/open.png" -filter point -resize 200% \) -composite "$work/open1x.png"
sharp=$(compare -metric AE -subimage-search "$work/corner.png" "$work/open2x.png" null: 2>&1 || true)
at=${sharp##*@ }
convert "$work/corner.png" -crop "32x32+${at%%,*}+${at##*,}" +repage "$work/found.png"
blurred=$(compare -metric AE "$work/found.png" "$work/open1x.png" null: 2>&1 || true)
echo "Open icon at $at: $sharp pixels differ from the 2x icon, $blurred from the 1x icon enlarged"
[ "${sharp%% *}" -le 8 ] || fail "the tool bar does not show the 2x Open icon ($sharp)"
[ "$blurred" -gt $((${sharp%% *} + 20)) ] || fail "the 2x icon is no sharper than the 1x one"

# 4. The pointer: a selection drag from picture pixel (11, 9) to (31, 21) (the border makes
#    picture pixels 1..60) puts the selection frame there, as at scale 1.
rest=${box#*+}
px=${rest%%+*}
py=${rest#*+}
# The frame is drawn once the button's release has been handled: it is read from screenshots
# until it stays the same in two of them.
frame_of_shot() {
    import -window root "$shots/scale2-selection.png" &&
        convert "$shots/scale2-selection.png" -crop "$box" +repage -fill white +opaque black \
            -format '%@' info:
}
frame_settled() {
    local now
    now=$(frame_of_shot) || return 1
    [ -n "$now" ] && [ "${now%%x*}" != "0" ] && [ "$now" = "$(cat "$work/frame.txt" 2>/dev/null)" ] && return 0
    echo "$now" >"$work/frame.txt"
    return 1
}
xdotool mousemove $((px + 2 * 11 + 1)) $((py + 2 * 9 + 1)) mousedown 1 \
    mousemove $((px + 2 * 20 + 1)) $((py + 2 * 15 + 1)) \
    mousemove $((px + 2 * 31 + 1)) $((py + 2 * 21 + 1)) mouseup 1
wait_for frame_settled || fail "no selection frame settled on the picture after the drag"
frame=$(cat "$work/frame.txt")
echo "selection frame on the picture (device pixels): $frame"
fw=${frame%%x*}; rest=${frame#*x}; fh=${rest%%+*}; rest=${rest#*+}; fx=${rest%%+*}; fy=${rest#*+}
# In picture pixels the frame spans columns 11 .. 30 and rows 9 .. 20 (the pen is 2 wide, so
# it may reach one pixel further out).
for v in "fx $((fx / 2)) 10 11" "fy $((fy / 2)) 8 9" "right $(((fx + fw) / 2)) 31 32" \
    "bottom $(((fy + fh) / 2)) 21 22"; do
    set -- $v
    [ "$2" -ge "$3" ] && [ "$2" -le "$4" ] || fail "the selection frame's $1 edge is at $2, not $3..$4"
done

close_with_alt_f4 "$wid"
exit_code_is 0
echo "scale 2 end-to-end: passed (screenshots in $shots)"
