#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks it with lintian, unpacks it into a
# scratch root, checks what it installs (programs, desktop entry, metainfo, icons, manual pages,
# copyright, changelog) with the desktop validators, then starts the installed program from the scratch root under an X server with a window
# manager: `pictavo FILE` shows the picture, Alt+F4 closes it, exit code 0.
# Usage: package_e2e.sh BUILD_DIR [SCREENSHOT_DIR]   (run inside xvfb-run)
set -euo pipefail
build=$(cd "$1" && pwd)
shots=${2:-$(mktemp -d)}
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

# 1. The package, with its declared dependencies.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/pictavo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libjpeg62-turbo; do
    grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib"
done
# Debian's own checks of the package: no error and no warning (the informational and
# pedantic notes are shown, not counted).
echo "lintian:"
lintian --fail-on error,warning --info "$deb" || fail "lintian reports errors or warnings"

# 2. What it installs.
root=$work/root
dpkg -x "$deb" "$root"
expected=(
    usr/bin/pictavo usr/bin/pictavo-cli
    usr/share/applications/org.pictavo.Pictavo.desktop
    usr/share/metainfo/org.pictavo.Pictavo.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/pictavo.svg
    usr/share/man/man1/pictavo.1.gz usr/share/man/man1/pictavo-cli.1.gz
    usr/share/doc/pictavo/copyright usr/share/doc/pictavo/changelog.Debian.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/pictavo.png")
done
for f in "${expected[@]}"; do
    [ -s "$root/$f" ] || fail "the package lacks /$f"
done
for size in 16 22 24 32 48 64 128 256; do
    got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/pictavo.png")
    [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
rsvg-convert -w 256 -h 256 "$root/usr/share/icons/hicolor/scalable/apps/pictavo.svg" \
    -o "$shots/scalable-icon.png" || fail "the scalable icon does not render"

# 3. The validators.
echo "desktop-file-validate:"
desktop-file-validate "$root/usr/share/applications/org.pictavo.Pictavo.desktop" ||
    fail "desktop-file-validate"
echo "appstreamcli validate --no-net:"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.pictavo.Pictavo.metainfo.xml" ||
    fail "appstreamcli validate"
for page in pictavo pictavo-cli; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the $page manual page: $warnings"
    LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "EXIT STATUS" ||
        fail "the $page manual page has no exit status section"
done

# 4. The installed programs answer.
"$root/usr/bin/pictavo" --version | grep -qx "pictavo [0-9.]*" || fail "pictavo --version"
"$root/usr/bin/pictavo-cli" --version | grep -qx "pictavo-cli [0-9.]*" || fail "pictavo-cli --version"
set +e
"$root/usr/bin/pictavo" --no-such-option 2>/dev/null
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "pictavo --no-such-option exited $rc, not 2"
# A picture of one colour, made by the installed pictavo-cli from a BMP of ImageMagick's.
convert -size 240x160 'xc:#1E90C8' -type TrueColor "BMP3:$work/plain.bmp"
"$root/usr/bin/pictavo-cli" convert "$work/plain.bmp" "$work/picture.bmp" --complement ||
    fail "pictavo-cli convert"

# 5. The installed program, started as the desktop entry starts it (Exec with %f), shows the
#    picture given on its command line.
start_wm
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/org.pictavo.Pictavo.desktop")
[ "$exec_line" = "pictavo %f" ] || fail "Exec=$exec_line"
"$root/usr/bin/pictavo" "$work/picture.bmp" &
pid=$!
wait_for "xdotool search --onlyvisible --name '^Form1\$'" || fail "no window titled Form1"
wid=$(xdotool search --onlyvisible --name '^Form1$' | head -1)
# The complement of #1E90C8 is #E16F37; once the picture has been read and painted, the view
# shows all 240 x 160 of its pixels (the window maps before the picture is read, and a loaded
# machine takes its time for both).
shown=0
picture_shown() {
    import -window root "$shots/installed.png" || return 1
    shown=$(convert "$shots/installed.png" -fill black +opaque '#E16F37' -fill white \
        -opaque '#E16F37' -format '%[fx:int(w*h*mean)]' info:) || return 1
    [ "$shown" -ge $((240 * 160)) ]
}
wait_for picture_shown || fail "the picture is not shown ($shown pixels of its colour)"

# Alt+F4 closes the window through the window manager; an unchanged picture closes without
# a question, and the program ends with 0.
close_with_alt_f4 "$wid"
exit_code_is 0
echo "package end-to-end: passed (screenshots in $shots)"
