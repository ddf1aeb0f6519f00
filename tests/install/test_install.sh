# cmake --install into a scratch prefix: the program, its desktop entry and the icon that entry
# names, each where desktops look for them. Usage: test_install.sh BUILD-DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/velorin-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

entry=$prefix/share/applications/velorin.desktop
[ -f "$entry" ] || fail "no desktop entry in share/applications"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not start with [Desktop Entry]"
[ "$(key Type)" = Application ] || fail "Type is not Application"
[ -n "$(key Name)" ] || fail "the entry has no Name"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "invalid entry"; fi

program=$prefix/bin/$(key Exec)
[ -x "$program" ] || fail "Exec=$(key Exec) is not an installed program"
"$program" --version | grep -q '^velorin [0-9]' || fail "the installed program does not run"

icon=$prefix/share/icons/hicolor/32x32/apps/$(key Icon).png
[ -f "$icon" ] || fail "Icon=$(key Icon) is not in the hicolor theme at 32x32"
# A PNG starts with its signature; the IHDR chunk then holds width and height, 4 bytes each.
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is not a PNG"
[ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = 0000002000000020 ] || fail "the icon is not 32 x 32"
echo PASS
