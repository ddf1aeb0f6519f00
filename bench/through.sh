#!/usr/bin/env bash
# Through latency of the MIDI input: starts a private JACK server (dummy backend, 48 kHz, 128-frame
# periods) and runs bench/through_latency against it. Usage: bench/through.sh [BUILD-DIR] [MESSAGES]
set -euo pipefail
trap '' PIPE
build=$(realpath "${1:-build}")
messages=${2:-3000}
export JACK_DEFAULT_SERVER=velorin-bench-through JACK_NO_START_SERVER=1
jackd -S -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 128 >/dev/null 2>&1 &
server=$!
trap 'kill -TERM $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    timeout 3 jack_lsp >/dev/null 2>&1 && break
    sleep 0.05
done
"$build/bench/through_latency" "$messages"
