#!/usr/bin/env bash
# Runs every benchmark, shows each one's own output, then one table of the figures beside their
# targets. Usage: bench/all.sh [BUILD-DIR]   (build first: ./dev test, or cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
log=$(mktemp -d /tmp/velorin-bench-all.XXXXXX)
trap 'rm -rf "$log"' EXIT

run() {
    local name=$1; shift
    echo "== $name: $*"
    "$@" 2>/dev/null | tee "$log/$name"
    echo
}

run startup bench/startup.sh "$build" 5
run synth bench/synth.sh "$build" 20
run moves "$build/bench/keyboard_moves" 10000
run press "$build/bench/press_latency" 5000
run lane "$build/bench/lane_hop" 2000
run through bench/through.sh "$build" 3000
# Through a real X server, as the program paints.
run steps xvfb-run -a -s "-nolisten tcp" env QT_QPA_PLATFORM=xcb "$build/bench/bench_routine_steps"
run take "$build/bench/take_render" 60

# field FILE PATTERN COLUMN: the COLUMN-th field of the first line of FILE matching PATTERN.
field() { awk -v c="$3" "/$2/ { print \$c; exit }" "$log/$1"; }
# after FILE PATTERN WORD: the value that follows WORD on the first line matching PATTERN.
after() { awk -v w="$3" "/$2/ { for (i = 1; i < NF; i++) if (\$i == w) { print \$(i + 1); exit } }" "$log/$1"; }

empty=$(field startup '^empty_window ' 2)
peer=$(field startup '^jack-keyboard ' 2)
row() { printf "| %-56s | %18s | %-34s |\n" "$1" "$2" "$3"; }
echo "== Summary"
row "figure" "measured" "target"
row "----" "----" "----"
row "start-up to window mapped, empty Qt 6 window (median)" "$empty ms" "the floor"
row "start-up to window mapped, jack-keyboard (median)" "$peer ms" "the peer"
row "start-up to window mapped, text + JACK client (median)" \
    "$(field startup '^jack_window ' 2) ms ($(field startup '^jack_window ' 3) x)" "floor of a window playing to JACK"
for kind in velorin_port velorin_synth; do
    row "start-up to window mapped, $kind (median)" "$(field startup "^$kind " 2) ms ($(field startup "^$kind " 3) x)" \
        "<= 1.3 x empty, < jack-keyboard"
done
row "RssAnon+RssFile 2 s after the map, empty Qt 6 window" "$(field startup '^empty_window ' 4) MiB" "the floor"
row "RssAnon+RssFile 2 s after the map, text + JACK client" "$(field startup '^jack_window ' 4) MiB" \
    "floor of a window playing to JACK"
row "RssAnon+RssFile 2 s after the map, velorin_port" "$(field startup '^velorin_port ' 4) MiB" "<= 28 MiB"
row "  of it above the window with text + JACK client" "$(field startup '^velorin_port\/jack ' 3) MiB" "ours"
row "RssAnon+RssFile 2 s after the map, velorin_synth" "$(field startup '^velorin_synth ' 4) MiB" "<= 50 MiB"
row "shared memory apart (JACK's port table), velorin_port" "$(field startup '^velorin_port ' 5) MiB" "not ours"
row "CPU from exec to 2 s after the map, velorin_port" \
    "$(field startup '^velorin_port ' 6) ms ($(field startup '^velorin_port ' 7) x)" "<= 1.5 x empty"
row "CPU from exec to 2 s after the map, text + JACK client" \
    "$(field startup '^jack_window ' 6) ms ($(field startup '^jack_window ' 7) x)" "floor of a window playing to JACK"
row "velorin_port beside text + JACK client: map, CPU" \
    "$(field startup '^velorin_port\/jack ' 2) x, $(field startup '^velorin_port\/jack ' 4) x" "ours"
if grep -q '^velorin_port/jackqt ' "$log/startup"; then
    row "velorin_port beside the shared floor jackqt: map" "$(field startup '^velorin_port\/jackqt ' 2) x" \
        "<= 1.05 x jackqt"
    row "  RssAnon+RssFile above jackqt's" "$(field startup '^velorin_port\/jackqt ' 4) MiB" "<= 2 MiB"
fi
row "idle CPU, window only" "$(field synth 'window only' 5) %" "<= 1 %"
row "idle CPU, synthesizer into a WAV file" "$(field synth 'into a WAV' 6) %" "<= 1 %"
row "idle CPU, synthesizer through JACK" "$(field synth 'through JACK' 4) %" "<= 1 %"
row "CPU, 47 held notes into a WAV file" "$(field synth '47 notes into a WAV' 7) %" "the old version's + 1 %"
row "CPU, 47 held notes through JACK" "$(field synth '47 notes through JACK' 5) %" "the old version's + 1 %"
row "CPU of the limiter on its own, all frames limited" "$(field synth 'limiter on its own' 10) %" "<= 1 %"
row "key press to sound in the WAV file (median)" "$(after synth '^min ' median) ms" "<= 15 ms"
row "pointer move in Move mode, through the window (median)" "$(after moves 'per move' median) us" "<= 20 us"
row "press to bytes at the MIDI library (p99)" "$(after press 'press ->' p99) us" "<= 100 us"
row "All Quiet: release to 47th note-off (median)" "$(after press 'All Quiet' median) us" "<= 1000 us"
row "hop to the output's thread, one message (median / p99)" \
    "$(after lane 'idle lane' median) / $(after lane 'idle lane' p99) us" "(adds to press to bytes)"
row "hop to the output's thread, 47 messages (median)" "$(after lane '47 posts' median) us" "(adds to All Quiet)"
row "MIDI input: arrival at velorin:in to hand-over (median / p99)" \
    "$(after through 'through:' median) / $(after through 'through:' p99) us" "p99 <= 1000 us"
row "idle CPU, playing to a JACK port, watched" "$(field synth 'JACK port, watched' 5) %" "<= 0.1 % above window only"
for pause in 20 220; do
    row "routine step: our work above the floor at $pause ms (median)" \
        "$(after steps "^our work per step at +$pause ms" ms:) ms" "<= 0.1 ms"
    row "routine step overhead at $pause ms (p99; floor's p99)" \
        "$(after steps "^step overhead, Scale +at +$pause " p99) ms ($(after steps "^floor, bare pause loop +at +$pause " p99))" \
        "<= 2 ms"
done
for pause in 0 20; do
    for what in "no file" "MIDI file" "kept take"; do
        row "routine step overhead at $pause ms, $what (median / p99)" \
            "$(after steps "^step overhead, Scale, $what +at +$pause " median) / $(after steps "^step overhead, Scale, $what +at +$pause " p99) ms" \
            "MIDI file, kept take add ~0"
    done
done
row "kept take: keeping one message (mean)" "$(field take '^take:' 9) ns" "nothing measurable"
row "kept take full: memory held" "$(after take '^full take:' messages,) MiB" "<= 32 MiB"
row "60 minutes of a dense take rendered to WAV" "$(after take '^render' WAV:) s ($(after take '^render' sound,) x)" \
    "faster than real time"
