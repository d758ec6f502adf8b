# The clipboard scenario shared by the end-to-end tests of X11 (xclip) and Wayland (wl-copy,
# wl-paste): sourced by each, after it has started the program, opened the test picture
# (make_pictures below) and found the view. Pixels are compared exactly (ImageMagick's
# compare), on screenshots of the 24-bit screen and on the files the clipboard gives.
#
# The sourcing script provides:
#   WORK          its temporary folder
#   IX, IY        the view's top-left corner on the screen
#   fail MESSAGE  reports and exits 1
#   key KEY       gives the program's window the focus and presses KEY
#   focus_window  gives the program's window the focus (and with it the clipboard's offer)
#   STATES_LOG    the program's standard error, with PICTAVO_TEST_STATES set (common/states.sh)
#   drag X1 Y1 X2 Y2, click X Y
#                 the left button in view coordinates
#   shot          a screenshot of the whole screen into $WORK/shot.png
# and the layer over its clipboard tool, another program's side of the clipboard:
#   CLIP_TOOL            the tool's name, for messages
#   clip_types           the types the clipboard offers, one a line (none when it is empty)
#   clip_put FILE TYPE   the other program takes the clipboard for the file's content
#   clip_get TYPE        the clipboard's content of that type, on standard output
#   lost_drag            what to do when the placing drag never reached the program

source "$(dirname "${BASH_SOURCE[0]}")/states.sh"

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_until() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Number of pixels that differ between two pictures of the same size.
differing() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{print $1}'; }

# view_region X Y W H OUT: that part of the view Image1 (picture coordinates at 100 %) from
# a fresh screenshot.
view_region() {
    shot
    convert "$WORK/shot.png" -crop "${3}x${4}+$((IX + $1))+$((IY + $2))" +repage "$5"
}

# view_shows X Y W H EXPECTED: that part of the view equals EXPECTED exactly.
view_shows() {
    view_region "$1" "$2" "$3" "$4" "$WORK/region.png"
    [ "$(differing "$WORK/region.png" "$5")" = "0" ]
}

offers() { clip_types | grep -qx "$1"; }

# paste_shows_clip: Ctrl+V shows the PNG framed at (0, 0). The other program's offer reaches
# this program a moment after the tool offers it (the owner change is a notice of its own), and
# until then Paste is disabled and the key would do nothing; so, as a person waits for the
# command to become available, the key is pressed once the program reports Paste enabled.
paste_shows_clip() {
    focus_window
    wait_until 10 state_is 'QAction Paste1' enabled || {
        echo "Paste did not become enabled for the offer of $CLIP_TOOL" >&2
        return 1
    }
    key ctrl+v
    wait_until 5 view_shows 3 3 58 42 "$WORK/clip_inner.png"
}
offers_no_picture() { ! clip_types | grep -q '^image/'; }

# The pictures: a flat 200 x 150 picture whose top-left pixel has a colour found nowhere else
# on the screen (to find the view), and a 64 x 48 PNG that differs from pixel to pixel.
MARK='#FE01FD'
make_pictures() {
    convert -size 200x150 xc:'#C8D2DC' -fill "$MARK" -draw 'point 0,0' -type TrueColor \
        "BMP3:$WORK/base.bmp"
    convert -seed 42 -size 64x48 plasma:fractal -depth 8 -type TrueColor "PNG24:$WORK/clip.png"
    convert -size 1x1 "xc:$MARK" "$WORK/mark.png"
    convert -size 1x1 xc:black "$WORK/black.png"
    convert "$WORK/clip.png" -crop 58x42+3+3 +repage "$WORK/clip_inner.png"
}

# mark_in FILE: where the picture's marked top-left pixel is in the screenshot FILE (MX, MY);
# fails when it is not there. (A look at the pixels as a whole, not a dump of each one, which
# takes seconds for a screen on a loaded machine.)
mark_in() {
    local found
    found=$(convert "$1" -alpha off -fill black +opaque "$MARK" -fill white -opaque "$MARK" \
        -format '%[fx:maxima>0] %@' info: 2>/dev/null) || return 1
    [ "${found%% *}" = 1 ] || return 1
    found=${found#* } # WxH+X+Y
    found=${found#*+}
    MX=${found%%+*}
    MY=${found#*+}
}

run_clipboard_scenario() {
    # 1. Another program's PNG: Paste becomes enabled and shows it framed at (0, 0).
    clip_put "$WORK/clip.png" image/png
    wait_until 5 offers image/png || fail "$CLIP_TOOL does not offer the PNG"
    paste_shows_clip || fail "Ctrl+V did not paste the PNG that $CLIP_TOOL offers"
    view_shows 0 0 1 1 "$WORK/black.png" || fail "the pasted clip has no black frame"

    # 2. Placing the clip with a drag from (10, 10) to (40, 30) puts it at (30, 20), unframed.
    drag 10 10 40 30
    if ! wait_until 5 view_shows 30 20 64 48 "$WORK/clip.png"; then
        # A drag whose events never reached the program leaves the clip waiting at (0, 0),
        # framed.
        view_shows 3 3 58 42 "$WORK/clip_inner.png" && lost_drag 10 10 40 30
        wait_until 5 view_shows 30 20 64 48 "$WORK/clip.png" ||
            fail "the placed clip is not at (30, 20)"
    fi
    view_shows 0 0 1 1 "$WORK/mark.png" || fail "the frame at (0, 0) was not wiped by the placing"

    # 3. Copy a 40 x 30 rectangle selected from (35, 25) to (75, 55): the other program lists
    #    PNG as the first picture type and reads it as PNG and as BMP, pixel for pixel.
    drag 35 25 75 55
    key ctrl+c
    # The copy has arrived once BMP is offered: the other program's offer before it was PNG
    # alone, so PNG by itself may still be that offer (on a loaded machine it was).
    wait_until 5 offers image/bmp || fail "after Copy the clipboard offers no BMP"
    offers image/png || fail "after Copy the clipboard offers no PNG"
    local first_picture
    first_picture=$(clip_types | grep -m1 '^image/')
    [ "$first_picture" = "image/png" ] || fail "the first picture type offered is $first_picture"
    convert "$WORK/clip.png" -crop 40x30+5+5 +repage "$WORK/copy_expected.png"
    clip_get image/png >"$WORK/copy.png"
    clip_get image/bmp >"$WORK/copy.bmp"
    [ "$(identify -format '%m %wx%h' "$WORK/copy.png")" = "PNG 40x30" ] ||
        fail "the copied PNG is $(identify -format '%m %wx%h' "$WORK/copy.png")"
    [ "$(identify -format '%m %wx%h' "$WORK/copy.bmp")" = "BMP3 40x30" ] ||
        fail "the copied BMP is $(identify -format '%m %wx%h' "$WORK/copy.bmp")"
    [ "$(differing "$WORK/copy.png" "$WORK/copy_expected.png")" = "0" ] ||
        fail "the copied PNG does not hold the selected pixels"
    [ "$(differing "$WORK/copy.bmp" "$WORK/copy_expected.png")" = "0" ] ||
        fail "the copied BMP does not hold the selected pixels"
    # Copy wiped the selection frame from the view.
    convert "$WORK/clip.png" -crop 1x1+5+5 +repage "$WORK/corner.png"
    view_shows 35 25 1 1 "$WORK/corner.png" || fail "the selection frame is still shown after Copy"

    # 4. Cut a 20 x 15 rectangle from (40, 30) to (60, 45): the clipboard holds the pixels from
    #    before, the view shows white there.
    drag 60 45 40 30
    key ctrl+x
    cut_arrived() {
        clip_get image/png >"$WORK/cut.png" 2>/dev/null &&
            [ "$(identify -format '%wx%h' "$WORK/cut.png" 2>/dev/null)" = "20x15" ]
    }
    wait_until 5 cut_arrived || fail "after Cut the clipboard does not hold a 20 x 15 PNG"
    convert "$WORK/clip.png" -crop 20x15+10+10 +repage "$WORK/cut_expected.png"
    [ "$(differing "$WORK/cut.png" "$WORK/cut_expected.png")" = "0" ] ||
        fail "the cut PNG does not hold the pixels from before the cut"
    convert -size 20x15 xc:white "$WORK/white.png"
    wait_until 5 view_shows 40 30 20 15 "$WORK/white.png" || fail "Cut did not whiten the rectangle"

    # 5. An empty selection (a click) copied: the clipboard keeps what it holds, the cut PNG.
    click 150 120
    key ctrl+c
    # The key has been handled once the selection drawn after it shows its frame.
    drag 150 120 170 135
    wait_until 5 view_shows 150 127 1 1 "$WORK/black.png" || fail "the selection drew no frame"
    offers image/bmp || fail "after copying an empty rectangle the program's offer is gone"
    clip_get image/png >"$WORK/kept.png" 2>/dev/null ||
        fail "after copying an empty rectangle the clipboard holds no PNG"
    [ "$(differing "$WORK/kept.png" "$WORK/cut_expected.png")" = "0" ] ||
        fail "after copying an empty rectangle the clipboard holds another PNG"

    # 6. Text on the clipboard: Paste is disabled, so Ctrl+V pastes nothing. The selection drag
    #    after it shows its frame only once the key has been handled.
    view_region 0 0 64 48 "$WORK/before.png"
    printf 'no picture' >"$WORK/text.txt"
    clip_put "$WORK/text.txt" text/plain
    wait_until 5 offers_no_picture || fail "$CLIP_TOOL did not take the clipboard for text"
    focus_window
    wait_until 10 state_is 'QAction Paste1' disabled ||
        fail "Paste stayed enabled although the clipboard holds text"
    key ctrl+v
    drag 100 100 120 110
    wait_until 5 view_shows 100 105 1 1 "$WORK/black.png" || fail "the selection drew no frame"
    view_shows 0 0 64 48 "$WORK/before.png" || fail "Ctrl+V pasted although the clipboard holds text"

    # 7. A picture from another program again: the same key now pastes it, so the keys of 6
    #    did reach the program with the clipboard's offer.
    clip_put "$WORK/clip.png" image/png
    wait_until 5 offers image/png || fail "$CLIP_TOOL does not offer the PNG again"
    paste_shows_clip || fail "Ctrl+V did not paste the PNG that $CLIP_TOOL offers the second time"
}
