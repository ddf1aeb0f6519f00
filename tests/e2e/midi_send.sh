# Helpers for the tests of the MIDI input, sourced after harness.sh: a JACK sender named "keys"
# (midi_send) fed through a pipe the test keeps open on descriptor 8, and stopped before the harness's
# own cleanup.
: "${MIDI_SEND:?MIDI_SEND must name the midi_send helper}"

SENDER_PID=
trap 'status=$?; exec 8>&-; e2e_stop_process "$SENDER_PID"; e2e_teardown $status' EXIT

start_sender() {
    rm -f "$E2E_DIR/keys"
    mkfifo "$E2E_DIR/keys"
    "$MIDI_SEND" keys <"$E2E_DIR/keys" >"$E2E_DIR/keys.log" 2>&1 9>&- &
    SENDER_PID=$!
    exec 8>"$E2E_DIR/keys"
    e2e_poll 10 e2e_port_present keys:out || e2e_fail "midi_send did not register its port"
}
# send LINE...: each line, hex bytes such as "90 3c 64", is one message.
send() { printf '%s\n' "$@" >&8; }
# Kills the sender outright, as a pulled cable or a crashed program would go.
kill_sender() {
    kill -KILL "$SENDER_PID"
    wait "$SENDER_PID" 2>/dev/null || true
    SENDER_PID=
    exec 8>&-
}
has_line() { e2e_messages | grep -qx "$1"; }
