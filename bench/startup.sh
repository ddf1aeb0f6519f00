#!/usr/bin/env bash
# Start-up to window mapped and peak memory of velorin (JACK running, no port to play to, so the
# built-in synthesizer plays through JACK), of velorin with no output and of velorin with the
# synthesizer writing a WAV file, beside an empty Qt 6 window measured the same way.
# Usage: bench/startup.sh [BUILD-DIR] [RUNS]
set -euo pipefail
trap '' PIPE
build=$(realpath "${1:-build}")
runs=${2:-15}
work=$(mktemp -d /tmp/velorin-bench.XXXXXX)
export JACK_DEFAULT_SERVER=velorin-bench JACK_NO_START_SERVER=1 XDG_RUNTIME_DIR=$work/xdg
# No PulseAudio, whatever the machine has: the synthesizer's output is JACK's dummy backend.
export PULSE_SERVER=unix:$work/no-pulse
mkdir -m 700 "$XDG_RUNTIME_DIR"
jackd -S -n velorin-bench -d dummy -r 48000 -p 128 >"$work/jackd.log" 2>&1 &
jack=$!
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
cleanup() { kill "$jack" "$xvfb" 2>/dev/null; wait "$jack" "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$work/display")

# nth N: the Nth line of standard input.
nth() { sed -n "${1}p"; }

# measure NAME COMMAND...: prints the median and 90th percentile of the time to the window's map, and
# the median peaks of resident memory of the program itself and of it with its children (the port
# probe; its resident pages are mostly the JACK server's shared port table).
measure() {
    local name=$1; shift
    "$build/bench/mapwait" "$@" >/dev/null # warm the file cache
    local results ms kb tree
    results=$(for _ in $(seq "$runs"); do "$build/bench/mapwait" "$@"; done)
    ms=$(awk '{ print $2 }' <<<"$results" | sort -n)
    kb=$(awk '{ print $4 }' <<<"$results" | sort -n)
    tree=$(awk '{ print $6 }' <<<"$results" | sort -n)
    local middle=$(( (runs + 1) / 2 )) high=$(( (runs * 9 + 5) / 10 ))
    printf "%-14s %8.1f %8.1f %10.1f %12.1f\n" "$name" "$(nth $middle <<<"$ms")" "$(nth $high <<<"$ms")" \
        "$(awk '{ print $1 / 1024 }' <<<"$(nth $middle <<<"$kb")")" \
        "$(awk '{ print $1 / 1024 }' <<<"$(nth $middle <<<"$tree")")"
}

printf "%-14s %8s %8s %10s %12s\n" program median_ms p90_ms peak_MB tree_peak_MB
measure empty_window "$build/bench/empty_window"
measure velorin "$build/velorin"
measure velorin_none "$build/velorin" --output none
measure velorin_wav "$build/velorin" --output synth --audio-file "$work/take.wav"
