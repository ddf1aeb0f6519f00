# cmake --install into a scratch prefix: the program, its desktop entry, the icons that entry names at
# every size, the man page and the AppStream metadata, each where desktops look for them.
# Usage: test_install.sh BUILD-DIR APP-ID
set -euo pipefail
build=$1
id=$2
prefix=$(mktemp -d /tmp/velorin-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (./dev installs it)"

cmake --install "$build" --prefix "$prefix" >/dev/null

entry=$prefix/share/applications/$id.desktop
[ -f "$entry" ] || fail "no desktop entry $id.desktop in share/applications"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not start with [Desktop Entry]"
[ "$(key Type)" = Application ] || fail "Type is not Application"
[ -n "$(key Name)" ] || fail "the entry has no Name"
desktop-file-validate "$entry" || fail "invalid entry"

program=$prefix/bin/$(key Exec)
[ -x "$program" ] || fail "Exec=$(key Exec) is not an installed program"
"$program" --version | grep -q '^velorin [0-9]' || fail "the installed program does not run"

# Every size desktops ask for, each a PNG of that size: the signature, then width and height, 4 bytes
# each, in the IHDR chunk.
icons=$prefix/share/icons/hicolor
for size in 16 32 48 64 128 256; do
  icon=$icons/${size}x$size/apps/$(key Icon).png
  [ -f "$icon" ] || fail "Icon=$(key Icon) is not in the hicolor theme at $size x $size"
  [ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
  [ "$(od -An -tu4 --endian=big -j16 -N8 "$icon" | xargs)" = "$size $size" ] ||
    fail "$icon is not $size x $size"
done
grep -q '<svg' "$icons/scalable/apps/$(key Icon).svg" || fail "no scalable icon $(key Icon).svg"

[ -f "$prefix/share/man/man1/velorin.1.gz" ] || fail "no man page in share/man/man1"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "no AppStream metadata in share/metainfo that launches $id.desktop"
echo PASS
