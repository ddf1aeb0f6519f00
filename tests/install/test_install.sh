# cmake --install into a scratch prefix: the program, its desktop entry, the icons that entry names at
# every size, the man page and the AppStream metadata, each where desktops look for them; the
# synthesizer module where the installed program finds it, and a program that starts without it; the
# sequencer's module beside it.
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

# The program, given the one file a file manager opens with it.
[ "$(key Exec)" = "velorin %f" ] || fail "Exec is not \"velorin %f\": $(key Exec)"
program=$prefix/bin/velorin
[ -x "$program" ] || fail "Exec=$(key Exec) is not an installed program"
[[ ";$(key MimeType)" == *";audio/midi;"* ]] || fail "the entry does not open MIDI files: MimeType=$(key MimeType)"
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

# The synthesizer's libraries are loaded only when it plays: the program itself does not need them.
readelf -d "$program" | grep -q 'NEEDED.*libfluidsynth' && fail "the program links FluidSynth itself"
# Nor does it need libasound, which the sequencer's module loads where a sequencer is; the module is
# installed where the program looks for it.
readelf -d "$program" | grep -q 'NEEDED.*libasound' && fail "the program links libasound itself"
[ -f "$prefix/libexec/velorin/velorin_alsa.so" ] || fail "no sequencer's module in libexec/velorin"

# No sound server of the machine may answer (or hang): the synthesizer writes its file only.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$prefix/xdg PULSE_SERVER=unix:$prefix/no-pulse \
    JACK_DEFAULT_SERVER=velorin-install-none
mkdir -m 700 "$XDG_RUNTIME_DIR"
# run_synth PROGRAM WAV: starts PROGRAM with the built-in synthesizer writing WAV, waits until
# `ready` succeeds (10 s at most), ends it with SIGTERM and checks that it exits with 0.
run_synth() {
    "$1" --output synth --audio-file "$2" 2>"$prefix/err" &
    local pid=$! i
    for i in $(seq 200); do ready "$2" && break; sleep 0.05; done
    kill -0 "$pid" 2>/dev/null || fail "$1 ended early: $(cat "$prefix/err")"
    kill -TERM "$pid"
    wait "$pid" || fail "$1 exited with $? after SIGTERM"
}

# The installed program finds its installed module: the file is written, nothing is said.
ready() { [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt 10000 ]; }
run_synth "$program" "$prefix/take.wav"
[ "$("$build/tests/audio/wav_probe" header "$prefix/take.wav")" = ok ] || fail "the installed synthesizer's file is not complete"
[ -s "$prefix/err" ] && fail "unexpected stderr from the installed synthesizer: $(cat "$prefix/err")"

# A copy of the program with no module in reach: one line, a silent synthesizer, a clean exit.
mkdir -p "$prefix/alone/bin"
cp "$program" "$prefix/alone/bin/velorin"
ready() { grep -q . "$prefix/err"; }
run_synth "$prefix/alone/bin/velorin" "$prefix/alone/take.wav"
[ "$(wc -l <"$prefix/err")" = 1 ] && grep -q '^velorin: cannot load the built-in synthesizer, it stays silent: ' "$prefix/err" ||
    fail "not one line about the missing module: $(cat "$prefix/err")"
[ -e "$prefix/alone/take.wav" ] && fail "a synthesizer without its module wrote a file"
echo PASS
