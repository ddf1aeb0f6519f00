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

run startup bench/startup.sh "$build" 15
run synth bench/synth.sh "$build" 20
run moves "$build/bench/keyboard_moves" 10000
run press "$build/bench/press_latency" 5000
run lane "$build/bench/lane_hop" 2000
run steps "$build/bench/bench_routine_steps"

# field FILE PATTERN COLUMN: the COLUMN-th field of the first line of FILE matching PATTERN.
field() { awk -v c="$3" "/$2/ { print \$c; exit }" "$log/$1"; }
# after FILE PATTERN WORD: the value that follows WORD on the first line matching PATTERN.
after() { awk -v w="$3" "/$2/ { for (i = 1; i < NF; i++) if (\$i == w) { print \$(i + 1); exit } }" "$log/$1"; }

empty=$(field startup '^empty_window ' 2)
row() { printf "| %-52s | %14s | %-26s |\n" "$1" "$2" "$3"; }
echo "== Summary"
row "figure" "measured" "target"
row "----" "----" "----"
row "start-up to window mapped, empty Qt 6 window (median)" "$empty ms" "the floor"
for kind in velorin velorin_none velorin_wav; do
    row "start-up to window mapped, $kind (median)" "$(field startup "^$kind " 2) ms" \
        "<= $(awk -v e="$empty" 'BEGIN { printf "%.0f", e * 1.5 }') ms (1.5 x empty)"
done
row "peak memory, velorin_none (window, no output)" "$(field startup '^velorin_none ' 4) MB" "< 35 MB"
row "peak memory, velorin_wav (built-in synthesizer)" "$(field startup '^velorin_wav ' 4) MB" "<= 60 MB"
row "peak memory, velorin (synthesizer through JACK)" "$(field startup '^velorin ' 4) MB" "<= 60 MB"
row "idle CPU, window only" "$(field synth 'window only' 5) %" "<= 1 %"
row "idle CPU, synthesizer into a WAV file" "$(field synth 'into a WAV' 6) %" "<= 1 %"
row "idle CPU, synthesizer through JACK" "$(field synth 'through JACK' 4) %" "<= 1 %"
row "key press to sound in the WAV file (median)" "$(after synth '^min ' median) ms" "<= 15 ms"
row "pointer move in Move mode, through the window (median)" "$(after moves 'per move' median) us" "<= 20 us"
row "press to bytes at the MIDI library (p99)" "$(after press 'press ->' p99) us" "<= 100 us"
row "All Quiet: release to 47th note-off (median)" "$(after press 'All Quiet' median) us" "<= 1000 us"
row "hop to the output's thread, one message (median / p99)" \
    "$(after lane 'idle lane' median) / $(after lane 'idle lane' p99) us" "(adds to press to bytes)"
row "hop to the output's thread, 47 messages (median)" "$(after lane '47 posts' median) us" "(adds to All Quiet)"
row "idle CPU, playing to a JACK port, watched" "$(field synth 'JACK port, watched' 5) %" "<= 0.1 % above window only"
row "routine step overhead at 20 ms (median / p99)" \
    "$(after steps 'overhead, Scale at 20 ms' median) / $(after steps 'overhead, Scale at 20 ms' p99) ms" "<= 0.3 / <= 2 ms"
row "routine step overhead at 220 ms (median / p99)" \
    "$(after steps 'overhead, Scale at 220 ms' median) / $(after steps 'overhead, Scale at 220 ms' p99) ms" "<= 0.3 / <= 2 ms"
