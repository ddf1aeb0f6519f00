#!/usr/bin/env bash
# The built-in synthesizer: CPU use of the idle program over 10 s and with 47 held notes, and the time
# from a key press to the note's onset in the --audio-file output. Usage: bench/synth.sh [BUILD-DIR]
# [PRESSES]. Given the build folder of an older version, it measures that one (the render-only rows
# need bench/synth_render, which older versions lack).
set -euo pipefail
trap '' PIPE
build=$(realpath "${1:-build}")
presses=${2:-20}
work=$(mktemp -d /tmp/velorin-bench.XXXXXX)
# A private JACK server (dummy backend) for the JACK row; no PulseAudio, whatever the machine has.
export JACK_DEFAULT_SERVER=velorin-bench-synth JACK_NO_START_SERVER=1 XDG_RUNTIME_DIR=$work/xdg
export PULSE_SERVER=unix:$work/no-pulse
mkdir -m 700 "$XDG_RUNTIME_DIR"
jackd -S -n velorin-bench-synth -d dummy -r 48000 -p 128 >"$work/jackd.log" 2>&1 &
jack=$!
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
velorin=
peer=
cleanup() {
    [ -n "$velorin" ] && kill "$velorin" 2>/dev/null
    [ -n "$peer" ] && kill "$peer" 2>/dev/null
    kill "$jack" "$xvfb" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && jack_lsp >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=:$(head -n 1 "$work/display")

# start OPTION...: velorin with the options, once its window is on screen and it has settled.
start() {
    "$build/velorin" "$@" 2>"$work/velorin.err" &
    velorin=$!
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name '^ Velorin - ' >/dev/null 2>&1 && break
        sleep 0.05
    done
    sleep 2
}

# SIGTERM ends velorin as a close of its window does.
stop() {
    kill -TERM "$velorin"
    wait "$velorin" || true
    velorin=
}

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# report_share NAME: the share of one core velorin uses over the next 10 s, one line; then stops it.
report_share() {
    local before after
    before=$(cpu_ticks "$velorin")
    sleep 10
    after=$(cpu_ticks "$velorin")
    stop
    printf "%-34s %6.2f %%\n" "$1" "$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
        'BEGIN { print t / hz / 10 * 100 }')"
}

# idle NAME OPTION...: the share of one core that velorin uses over 10 s of doing nothing.
idle() {
    local name=$1
    shift
    start "$@"
    if ! kill -0 "$velorin" 2>/dev/null; then
        printf "%-34s  did not start: %s\n" "$name" "$(head -n 1 "$work/velorin.err")"
        wait "$velorin" || true
        velorin=
        return
    fi
    report_share "$name"
}

# held NAME OPTION...: the share of one core over 10 s while 47 notes of String ensemble 1 sound: "Move"
# mode, the instrument typed into its box, then one sweep along the picture's row 110 in about 2 s.
held() {
    local name=$1 sweep=() x
    shift
    start "$@"
    for x in $(seq 16 5 540); do sweep+=(mousemove "$x" 126 sleep 0.019); done
    xdotool mousemove 650 128 click 1 mousemove 640 212 click 1 key shift+Tab type str
    sleep 0.5
    xdotool mousemove 640 212 click 1
    sleep 1
    xdotool "${sweep[@]}"
    sleep 1
    report_share "$name"
}

echo "idle CPU over 10 s (share of one core)"
idle "window only (--output none)" --output none
idle "synthesizer into a WAV file" --output synth --audio-file "$work/idle.wav"
idle "synthesizer through JACK" --output synth
# Playing to a port, the program looks once a second whether the port is still there.
jack_midi_dump -a bench-peer >/dev/null 2>&1 &
peer=$!
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -qx bench-peer:input && break; sleep 0.05; done
idle "a JACK port, watched" --output bench-peer:input
kill "$peer"
peer=

echo
echo "CPU over 10 s with 47 held notes of String ensemble 1 (share of one core)"
held "47 notes into a WAV file" --output synth --audio-file "$work/held.wav"
held "47 notes through JACK" --output synth
[ -x "$build/bench/synth_render" ] && "$build/bench/synth_render" 15

# Note 69's key (picture 372, 115) and All Quiet, in window coordinates; the window sits at (0, 0).
start --output synth --audio-file "$work/take.wav"
"$build/bench/press_to_sound" "$work/take.wav" 388 131 640 212 "$presses" >"$work/presses"
stop
for pressed in $(cat "$work/presses"); do
    onset=$("$build/tests/audio/wav_probe" onset "$work/take.wav" "$(awk -v t="$pressed" 'BEGIN { print t - 0.01 }')" -50)
    awk -v o="$onset" -v p="$pressed" 'BEGIN { printf "%.1f\n", (o - p) * 1000 }'
done | sort -n >"$work/latencies"
echo
echo "key press to onset in the WAV file, $presses presses (ms)"
awk '{ v[NR] = $1 } END { printf "min %.1f  median %.1f  p90 %.1f  max %.1f\n",
    v[1], v[int((NR + 1) / 2)], v[int((NR * 9 + 5) / 10)], v[NR] }' "$work/latencies"
