# The built-in synthesizer through PulseAudio, the way most desktops hear it: a private PulseAudio
# server with a null sink, no other MIDI output and no JACK server, so velorin chooses its synthesizer
# by itself and plays into the sink. parec on the sink's monitor hears note 69 at 440 Hz, and again once
# the silence after it has put the stream to sleep. Killing the server leaves the program working, and
# it closes normally with exit code 0.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"
for tool in pulseaudio parec pactl; do
    command -v $tool >/dev/null || e2e_fail "$tool is not installed (run ./dev test)"
done

PULSE=$E2E_DIR/pulse
mkdir -p "$PULSE/state" && mkdir -m 700 "$PULSE/rt"
cat >"$PULSE/default.pa" <<PA
load-module module-null-sink sink_name=cap rate=48000 channels=2
set-default-sink cap
load-module module-native-protocol-unix socket=$PULSE/native
PA
HOME=$PULSE/state XDG_RUNTIME_DIR=$PULSE/rt pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disable-shm=yes -F "$PULSE/default.pa" >"$PULSE/server.log" 2>&1 9>&- &
PULSE_PID=$!
stop_pulse() { kill -KILL "$PULSE_PID" 2>/dev/null; e2e_wait_gone "$PULSE_PID" 5; }
trap 'status=$?; stop_pulse || true; e2e_teardown $status' EXIT
export PULSE_SERVER=unix:$PULSE/native
e2e_poll 10 pactl info || e2e_fail "the private PulseAudio server did not start"

e2e_start_x
e2e_start_velorin
e2e_poll 10 sh -c 'pactl list short sink-inputs | grep -q .' || e2e_fail "no stream reached the PulseAudio server"

REC=$E2E_DIR/heard.wav
parec -d cap.monitor --rate=48000 --channels=2 --format=s16le --file-format=wav "$REC" 9>&- &
parec=$!
e2e_poll 10 sh -c 'pactl list short source-outputs | grep -q .' || e2e_fail "parec did not start recording"
# The thread that writes to the server, and how often it has waited: hundreds of times a second while
# it writes, not at all while it sleeps.
stream_waits() {
    local task
    for task in /proc/"$VELORIN_PID"/task/*; do
        [ "$(cat "$task/comm" 2>/dev/null)" = velorin-pulse ] || continue
        awk '$1 == "voluntary_ctxt_switches:" { print $2 }' "$task/status"
        return
    done
}
# Each looks at the thread over a short span: still for 0.3 s, or tens of waits in 0.1 s.
stream_sleeps() {
    local before
    before=$(stream_waits)
    sleep 0.3
    [ -n "$before" ] && [ "$(stream_waits)" = "$before" ]
}
stream_writes() {
    local before
    before=$(stream_waits)
    sleep 0.1
    [ -n "$before" ] && [ "$(stream_waits)" -ge $((before + 10)) ]
}
# From rest, so that writing can only come from the note.
e2e_poll 10 stream_sleeps || e2e_fail "the stream to the server wrote before any note"
e2e_click "${A4[@]}"
e2e_poll 5 stream_writes || e2e_fail "the stream to the server did not write while a note sounded"
sleep 0.8 # the note sounds long enough to be measured, as the second one below
e2e_click "${ALL_QUIET[@]}"
# Once the sound has died away the stream stops writing, and the next note must wake it.
e2e_poll 15 stream_sleeps || e2e_fail "the stream to the server went on writing after the sound had stopped"
e2e_click "${A4[@]}"
sleep 0.8
e2e_click "${ALL_QUIET[@]}"
sleep 0.3
kill -INT "$parec"
e2e_wait_gone "$parec" 5 || e2e_fail "parec did not stop"
first=$(WAV=$REC wav_onset 0)
WAV=$REC expect_near "$(WAV=$REC wav_measure "$first" 0.5 fundamental)" 440 0.01 "note 69 heard at the sink"
again=$(WAV=$REC wav_onset "$(awk -v t="$first" 'BEGIN { print t + 2 }')")
WAV=$REC expect_near "$(WAV=$REC wav_measure "$again" 0.5 fundamental)" 440 0.01 "note 69 heard again after a silence"

stop_pulse
sleep 0.5
e2e_click "${MIDDLE_C[@]}"
e2e_click "${ALL_QUIET[@]}"
sleep 0.5
e2e_alive "$VELORIN_PID" || e2e_fail "velorin ended with the PulseAudio server"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code after the PulseAudio server was killed"
[ -s "$E2E_DIR/velorin.err" ] && e2e_log "stderr: $(cat "$E2E_DIR/velorin.err")"
echo "PASS"
