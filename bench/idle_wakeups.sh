#!/usr/bin/env bash
# Wake-ups of each of velorin's threads while nothing is played, beside jack_window (a Qt window with a
# JACK client: the floor). A private Xvfb without a window manager, a JACK dummy server and one MIDI
# input port (jack_midi_dump) to play to. Each program is started with a fresh HOME, left to settle,
# then every thread's context switches (voluntary and involuntary, /proc/PID/task/*/status) are read
# before and after the idle span.
# Usage: bench/idle_wakeups.sh [BUILD-DIR] [IDLE-SECONDS]
set -euo pipefail
build=$(realpath "${1:-build}")
idle=${2:-10}
settle=2

work=$(mktemp -d /tmp/velorin-idle.XXXXXX)
export JACK_DEFAULT_SERVER=velorin-idle-$$ JACK_NO_START_SERVER=1 QT_QPA_PLATFORM=xcb
export PULSE_SERVER=unix:$work/no-pulse
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME DBUS_SESSION_BUS_ADDRESS
pgrep -x jackd >/dev/null || rm -rf "/dev/shm/jack_db-$(id -u)"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
jack=$!
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
dump=
program=
cleanup() {
    [ -z "$program" ] || { kill "$program" 2>/dev/null; wait "$program" 2>/dev/null; }
    if [ -n "$dump" ]; then
        kill -INT "$dump" 2>/dev/null
        wait "$dump" 2>/dev/null
        for _ in $(seq 30); do jack_lsp 2>/dev/null | grep -q '^midi-monitor:' || break; sleep 0.1; done
    fi
    kill "$jack" "$xvfb" 2>/dev/null
    wait "$jack" "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$work/display")
jack_midi_dump >/dev/null 2>&1 &
dump=$!
for _ in $(seq 100); do jack_lsp | grep -q '^midi-monitor:input$' && break; sleep 0.05; done

# Every thread of process $1 as "TID NAME SWITCHES".
switches() {
    local task
    for task in /proc/"$1"/task/*; do
        awk -v tid="${task##*/}" '/^Name:/ { name = $2 } /ctxt_switches/ { n += $2 }
            END { print tid, name, n }' "$task/status" 2>/dev/null || true
    done
}

# measure LABEL COMMAND...: one line per thread, then the total of all but the busiest thread, which
# is JACK's process thread (one wake-up a period, 47 a second here) where the program has one.
measure() {
    local label=$1
    shift
    local home=$work/home.$label
    mkdir -p "$home" && mkdir -m 700 "$home/xdg"
    HOME=$home XDG_RUNTIME_DIR=$home/xdg "$@" >/dev/null 2>&1 &
    program=$!
    for _ in $(seq 200); do xdotool search --onlyvisible --pid "$program" >/dev/null 2>&1 && break; sleep 0.05; done
    sleep "$settle"
    switches "$program" >"$work/before"
    sleep "$idle"
    switches "$program" >"$work/after"
    kill "$program" 2>/dev/null
    wait "$program" 2>/dev/null || true
    program=
    join "$work/before" "$work/after" 2>/dev/null | awk -v label="$label" -v idle="$idle" '
        { d = $5 - $3; printf "%-14s %-8s %-16s %8d %8.2f/s\n", label, $1, $2, d, d / idle; all += d
          if (d > most) most = d }
        END { printf "%-14s %-8s %-16s %8d %8.2f/s\n\n", label, "all", "but the busiest", all - most, (all - most) / idle }'
}

printf "%-14s %-8s %-16s %8s %10s\n" program thread name switches rate
measure jack_window "$build/bench/jack_window" midi-monitor:input
measure velorin "$build/velorin" --output midi-monitor:input
