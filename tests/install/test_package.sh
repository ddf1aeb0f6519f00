# The Debian package, built by CPack from the build tree and checked with Debian's own tools: its
# control fields, its files, lintian, the AppStream and desktop-entry validators, the man page as man
# renders it, and the program unpacked from it.
# Usage: test_package.sh BUILD-DIR VERSION APP-ID
set -euo pipefail
build=$(realpath "$1")
version=$2
id=$3
work=$(mktemp -d /tmp/velorin-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-parsechangelog lintian appstreamcli desktop-file-validate man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./dev installs it)"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack did not build the package"; }
deb=$work/out/velorin_${version}_amd64.deb
[ -f "$deb" ] || fail "no velorin_${version}_amd64.deb; cpack wrote: $(ls "$work/out")"

# Control fields. Depends comes from dpkg-shlibdeps: each library the binary links must be named.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = velorin ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)', not sound"
depends=$(field Depends)
for library in 'libqt6core6' 'libqt6gui6' 'libqt6widgets6' 'libfluidsynth[0-9]+'; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends does not name $library: $depends"
done
grep -Eq '(^|, )timgm6mb-soundfont( |$)' <<<"$(field Recommends)" ||
  fail "the SoundFont is not recommended: $(field Recommends)"
description=$(field Description)
[ "$(wc -l <<<"$description")" -ge 3 ] || fail "the description has no long part: $description"

# Files, where desktops, man and Debian look for them.
dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' >"$work/contents"
expected=(
  /usr/bin/velorin
  /usr/libexec/velorin/velorin_alsa.so
  "/usr/share/applications/$id.desktop"
  "/usr/share/metainfo/$id.metainfo.xml"
  /usr/share/man/man1/velorin.1.gz
  /usr/share/doc/velorin/copyright
  /usr/share/doc/velorin/changelog.gz
  "/usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$id.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/contents" || fail "$path is not in the package"
done

# lintian: no errors and no warnings; what it says at lower levels is shown in the test's output.
status=0
lintian --fail-on error,warning --display-level '>=info' "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v '^running with root' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"

root=$work/root
dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "invalid AppStream metadata"
# The tree as a whole: the metadata's launchable names a desktop entry that is there.
appstreamcli validate-tree --no-net "$root" || fail "the metadata does not fit the installed files"
entry=$root/usr/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "invalid desktop entry"
grep -qx "Icon=$id" "$entry" || fail "the desktop entry does not name the icon $id"

# The changelog's newest entry is this version, released the day the metadata says.
zcat "$root/usr/share/doc/velorin/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
released=$(sed -n "s/.*<release version=\"$version\" date=\"\([0-9-]*\)\".*/\1/p" \
  "$root/usr/share/metainfo/$id.metainfo.xml")
[ "$(date -u -d "$(dpkg-parsechangelog -l "$work/changelog" -S Date)" +%F)" = "$released" ] ||
  fail "the changelog's date differs from the metadata's release date $released"

# The man page renders without a single warning from man or groff.
page=$root/usr/share/man/man1/velorin.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about the page: $warnings"

# The program from the package runs, and its man page describes every option its --help lists.
program=$root/usr/bin/velorin
[ "$("$program" --version)" = "velorin $version" ] || fail "the packaged program does not run"
LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b >"$work/page.txt"
options=$("$program" --help | grep -Eo -- '(^| )--[a-z][a-z-]*' | tr -d ' ' | sort -u)
[ -n "$options" ] || fail "--help lists no options"
for option in $options; do
  grep -Eq -- "^ *(-[a-zA-Z], )?$option( |,|\$)" "$work/page.txt" ||
    fail "the man page does not describe $option"
done
echo PASS
