# The built-in synthesizer playing through JACK audio (no PulseAudio) while the JACK server restarts:
# one line says the server has gone; while the server is away the program opens JACK clients less than
# once a second (counted as the connects to the server's socket, by strace); within a second of its
# return the synthesizer's left and right ports are back, connected to the playback ports, one line says
# so, and a key sounds through them.
# Leaving the synthesizer afterwards ("Nothing" in the menu) and choosing it again work, a second
# restart is followed the same way, and a close while the server is away ends the program with exit
# code 0.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"

# No PulseAudio or ALSA device of the machine running the test may answer.
export PULSE_SERVER=unix:$E2E_DIR/no-pulse ALSA_CONFIG_PATH=/dev/null

RECORDER_PID=
trap 'status=$?; e2e_stop_process "$RECORDER_PID"; e2e_teardown $status' EXIT

# How long after the server answers again the synthesizer's ports must be connected: the program's
# promise of a second.
RECONNECT_MS=$((1000 * E2E_TIME_FACTOR))
GONE_LINE='^velorin: the JACK server has gone; the built-in synthesizer is silent until it is back$'
BACK_LINE='^velorin: the JACK server is back; the built-in synthesizer plays through it again$'

# The synthesizer's JACK client: "velorin", or "velorin-01" when the program's MIDI client took the
# name first.
synth_client() { e2e_jack_lsp 2>/dev/null | sed -nE 's/^(velorin(-[0-9]+)?):left$/\1/p' | head -n 1; }
no_synth_ports() { [ -z "$(synth_client)" ]; }
# Left to the first playback port, right to the second.
synth_connected() {
    local client
    client=$(synth_client)
    [ -n "$client" ] &&
        e2e_jack_lsp -c "$client:left" | grep -qx '   system:playback_1' &&
        e2e_jack_lsp -c "$client:right" | grep -qx '   system:playback_2'
}
# lines PATTERN COUNT: velorin's stderr holds exactly COUNT lines matching PATTERN.
lines() { [ "$(grep -c "$1" "$E2E_DIR/velorin.err")" -eq "$2" ]; }

# poll_ms LIMIT COMMAND...: runs COMMAND every 20 ms until it succeeds, at most LIMIT ms from now.
poll_ms() {
    local limit=$(($(e2e_now_ms) + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(e2e_now_ms)" -lt "$limit" ] || return 1
        sleep 0.02
    done
}

menu_shown() { [ "$(xdotool search --onlyvisible --pid "$VELORIN_PID" 2>/dev/null | wc -l)" -ge 2 ]; }
# pick KEY...: the "Play through" menu, opened on the window's background, gone through with the keys.
# It lists the synthesizer and then "Nothing" (the server has no MIDI ports of its own).
pick() {
    e2e_click 600 80 3
    e2e_poll 10 menu_shown || e2e_fail "the Play through menu did not open"
    e2e_key "$@" Return
}

# stop_server COUNT: the server stops under the playing synthesizer; the COUNTth line says it went.
stop_server() {
    kill -TERM "$JACK_PID"
    e2e_wait_gone "$JACK_PID" 5 || e2e_fail "the JACK server did not end"
    e2e_poll 5 lines "$GONE_LINE" "$1" || e2e_fail "no line $1 said the JACK server had gone: $(cat "$E2E_DIR/velorin.err")"
    e2e_alive "$VELORIN_PID" || e2e_fail "velorin ended when the JACK server went"
}

time_reached() { [ "$(e2e_now_ms)" -ge "$1" ]; }

# restart_server COUNT [AWAY_MS]: the server stops and comes back, at once or AWAY_MS later (the JACK
# clients the program opens meanwhile counted); the synthesizer follows it in time.
restart_server() {
    stop_server "$1"
    if [ $# -gt 1 ]; then
        local gone back opens
        gone=$(e2e_now_ms)
        e2e_poll 10 time_reached $((gone + $2)) || e2e_fail "the clock stood still"
        back=$(e2e_now_ms)
        opens=$(e2e_opens_between "$E2E_DIR/connects" "$gone" "$back")
        echo "restart $1: while the server was away for $((back - gone)) ms the program opened $opens JACK clients"
        [ "$opens" -le $(($2 / 1000)) ] ||
            e2e_fail "restart $1: while the server was away for $((back - gone)) ms the program opened $opens JACK clients, more than one a second"
    fi
    e2e_start_jack
    local back=$(e2e_now_ms)
    poll_ms "$RECONNECT_MS" synth_connected ||
        e2e_fail "restart $1: the synthesizer's ports were not connected to the playback ports within $RECONNECT_MS ms: $(e2e_jack_lsp -c | xargs)"
    echo "restart $1: the synthesizer's ports connected $(($(e2e_now_ms) - back)) ms after the server answered"
    e2e_poll 5 lines "$BACK_LINE" "$1" || e2e_fail "no line $1 said the JACK server was back: $(cat "$E2E_DIR/velorin.err")"
}

e2e_start_jack
e2e_start_x
listed=$(timeout 10 "$VELORIN" --list-outputs 2>/dev/null) || e2e_fail "--list-outputs failed"
e2e_expect_eq "$listed" "0  built-in  General MIDI synthesizer" "outputs listed"
e2e_start_traced_velorin "$E2E_DIR/connects" --output synth
e2e_poll 10 synth_connected || e2e_fail "the synthesizer's ports are not connected to the playback ports"

restart_server 1 3000
# A key sounds through the ports on the new server.
client=$(synth_client)
jack_rec -f "$E2E_DIR/after.wav" -d 2 -b 16 "$client:left" "$client:right" >/dev/null 2>&1 9>&- &
RECORDER_PID=$!
recording() { e2e_jack_lsp -c "$client:right" | grep -qx '   jackrec:input2'; }
e2e_poll 5 recording || e2e_fail "jack_rec did not connect to the synthesizer's ports"
e2e_click "${A4[@]}"
e2e_wait_gone "$RECORDER_PID" 10 || e2e_fail "jack_rec did not end"
RECORDER_PID=
e2e_click "${ALL_QUIET[@]}"
WAV=$E2E_DIR/after.wav
expect_near "$(wav_measure "$(wav_onset 0)" 0.5 fundamental)" 440 0.01 "note 69 after the restart"

# Leaving the synthesizer closes its client on the new server; choosing it again opens one there.
pick Down Down
e2e_poll 5 no_synth_ports || e2e_fail "the synthesizer's ports stayed after \"Nothing\" was picked"
e2e_alive "$VELORIN_PID" || e2e_fail "velorin ended when \"Nothing\" was picked after the restart"
pick Down
e2e_poll 5 synth_connected || e2e_fail "the synthesizer picked again is not connected to the playback ports"

restart_server 2

# Away once more; a close meanwhile ends the program cleanly.
stop_server 3
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code after a close while the server was away"
e2e_expect_eq "$(grep -cv "$GONE_LINE\|$BACK_LINE" "$E2E_DIR/velorin.err")" 0 \
    "other lines on stderr ($(cat "$E2E_DIR/velorin.err"))"
lines "$BACK_LINE" 2 || e2e_fail "the lines about the server coming back: $(cat "$E2E_DIR/velorin.err")"
echo "PASS"
