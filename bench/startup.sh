#!/usr/bin/env bash
# Start-up, memory and CPU of velorin beside an empty Qt 6 window (the floor), the same window with a
# line of text and a JACK client playing to the port (the floor for any program that does that), and
# jack-keyboard (a peer: a small JACK MIDI keyboard, installed here when missing), started in turn, round after round
# (A B C D A B C D ...) so that the machine's drift hits all of them alike. A private Xvfb without a
# window manager, a JACK dummy server and one MIDI input port (jack_midi_dump) to play to.
# The shared floor of a Qt program playing to JACK, jackqt (../shared/tools/jackqt.cpp beside the
# project folder), is built into BUILD-DIR/bench and started with them when its source is there.
# Usage: bench/startup.sh [BUILD-DIR] [ROUNDS]   (one warm-up round first, not counted)
#        VELORIN_CHOICES=FILE bench/startup.sh ...   every start with FILE as its remembered choices
set -euo pipefail
trap '' PIPE
build=$(realpath "${1:-build}")
rounds=${2:-5}
settle=2 idle=3

names=(empty_window jack_window velorin_port velorin_synth jack-keyboard)
commands=("$build/bench/empty_window" "$build/bench/jack_window midi-monitor:input" "$build/velorin"
    "$build/velorin --output synth" jack-keyboard)
# Built as the top line of its source says.
floor_source=$(dirname "$(realpath "$0")")/../../shared/tools/jackqt.cpp
if [ -f "$floor_source" ]; then
    if [ "$floor_source" -nt "$build/bench/jackqt" ]; then
        # shellcheck disable=SC2046 # pkg-config's words
        g++ -O2 -fPIC -o "$build/bench/jackqt" "$floor_source" $(pkg-config --cflags --libs Qt6Widgets jack) -pthread
    fi
    names+=(jackqt)
    commands+=("$build/bench/jackqt")
else
    echo "startup: no $floor_source, so no jackqt column" >&2
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
if ! command -v jack-keyboard >/dev/null; then
    as_root apt-get update -q >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends jack-keyboard >&2
fi

work=$(mktemp -d /tmp/velorin-bench.XXXXXX)
export JACK_DEFAULT_SERVER=velorin-bench JACK_NO_START_SERVER=1 QT_QPA_PLATFORM=xcb GDK_BACKEND=x11
# No PulseAudio, whatever the machine has: the synthesizer plays through JACK's dummy backend.
export PULSE_SERVER=unix:$work/no-pulse
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME DBUS_SESSION_BUS_ADDRESS
# libjack's metadata database under /dev/shm stays locked when a client dies holding its lock, and
# every later client hangs; with no server running, nothing needs it.
pgrep -x jackd >/dev/null || rm -rf "/dev/shm/jack_db-$(id -u)"
jackd --no-realtime -n velorin-bench -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
jack=$!
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
dump=
cleanup() {
    # The client first, then the server once the client's port has gone (see tests/e2e/README.md).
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

# Each start with a fresh HOME and runtime folder; one line of mapwait figures per start.
for round in $(seq 0 "$rounds"); do
    for i in "${!names[@]}"; do
        home=$work/home.${names[$i]}.$round
        mkdir -p "$home" && mkdir -m 700 "$home/xdg"
        # VELORIN_CHOICES: a remembered-choices file each start finds (the expression row shown, say).
        if [ -n "${VELORIN_CHOICES:-}" ]; then
            mkdir -p "$home/.config/velorin" && cp "$VELORIN_CHOICES" "$home/.config/velorin/choices.conf"
        fi
        # shellcheck disable=SC2086 # the command's words
        line=$(HOME=$home XDG_RUNTIME_DIR=$home/xdg "$build/bench/mapwait" -s $settle -i $idle \
            ${commands[$i]} 2>/dev/null)
        echo "round $round ${names[$i]} $line"
        [ "$round" -gt 0 ] && echo "${names[$i]} $line" >>"$work/results"
        sleep 0.5
    done
done

# The median of each figure per program, and the ratio to the empty window's.
echo
awk -v order="${names[*]}" '
function median(name, key,   n, i, j, t, a) {
    n = count[name]
    for (i = 1; i <= n; i++) a[i] = value[name, key, i]
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    n = ++count[$1]
    for (f = 2; f < NF; f += 2) value[$1, $f, n] = $(f + 1)
    value[$1, "anonfile_kb", n] = value[$1, "anon_kb", n] + value[$1, "file_kb", n]
}
END {
    printf "%-14s %9s %7s %14s %8s %7s %7s %7s\n", "program", "mapped_ms", "x_empty", "anon+file_MiB",
        "shm_MiB", "cpu_ms", "x_empty", "idle_%"
    split(order, names, " ")
    floorMap = median("empty_window", "mapped_ms"); floorCpu = median("empty_window", "cpu_ms")
    for (p = 1; p in names; p++) {
        name = names[p]; m = median(name, "mapped_ms"); c = median(name, "cpu_ms")
        printf "%-14s %9.1f %7.2f %14.1f %8.1f %7.0f %7.2f %7.2f\n", name, m, m / floorMap,
            median(name, "anonfile_kb") / 1024, median(name, "shmem_kb") / 1024, c,
            (floorCpu > 0 ? c / floorCpu : 0), median(name, "idle_pct")
    }
    # What velorin adds to a window that shows text and plays to the same port through JACK.
    printf "\n%-18s %12s %18s %16s\n", "beside jack_window", "mapped x", "anon+file +MiB", "cpu x"
    jm = median("jack_window", "mapped_ms"); jf = median("jack_window", "anonfile_kb"); jc = median("jack_window", "cpu_ms")
    for (p = 1; p in names; p++) {
        name = names[p]
        if (name !~ /^velorin/) continue
        printf "%-18s %12.2f %18.1f %16.2f\n", name "/jack", median(name, "mapped_ms") / jm,
            (median(name, "anonfile_kb") - jf) / 1024, (jc > 0 ? median(name, "cpu_ms") / jc : 0)
    }
    # The same beside the shared floor, jackqt, when it ran: the ratios and the memory above it.
    if (!("jackqt" in count)) exit
    printf "\n%-21s %9s %12s %15s\n", "beside jackqt", "mapped x", "anon+file x", "anon+file +MiB"
    qm = median("jackqt", "mapped_ms"); qf = median("jackqt", "anonfile_kb")
    for (p = 1; p in names; p++) {
        name = names[p]
        if (name !~ /^velorin/) continue
        printf "%-21s %9.2f %12.2f %15.1f\n", name "/jackqt", median(name, "mapped_ms") / qm,
            median(name, "anonfile_kb") / qf, (median(name, "anonfile_kb") - qf) / 1024
    }
}' "$work/results"
