# Following the peer while the music goes on: a note is clicked every quarter second (a player who does
# not stop), or Random 2 plays, while the peer is replaced at once, is away for 1.5 s, or the JACK server
# restarts together with it. Each time the new peer gets the instrument first and then the next notes,
# without a pause in the playing. A server restarted while nothing is played is followed too.
source "$(dirname "$0")/harness.sh"

MIDDLE_C=(306 126)
RANDOM2=(218 226)
CLICKER_PID=
# A click on middle C every quarter second, until stop_clicking, which lets the last click end (a
# click killed halfway would leave the button held).
start_clicking() {
    : >"$E2E_DIR/clicking"
    (while [ -e "$E2E_DIR/clicking" ]; do e2e_click "${MIDDLE_C[@]}"; sleep 0.25; done) &
    CLICKER_PID=$!
}
stop_clicking() {
    rm -f "$E2E_DIR/clicking"
    [ -z "$CLICKER_PID" ] || wait "$CLICKER_PID" 2>/dev/null || true
    CLICKER_PID=
}
trap 'status=$?; stop_clicking; e2e_teardown $status' EXIT

peer=0
# A new peer called dump, into a dump file of its own, waited for until its port is there; its port's
# moment lands in PORT_AT.
start_peer() {
    peer=$((peer + 1))
    E2E_DUMP=$E2E_DIR/dump$peer.log
    jack_midi_dump -a dump >"$E2E_DUMP" 2>>"$E2E_DIR/dump.err" 9>&- &
    DUMP_PID=$!
    e2e_poll 10 e2e_port_present dump:input || e2e_fail "peer $peer did not register its port"
    PORT_AT=$(e2e_now_ms)
}
# The peer's first message is the program change, and a note-on came after it.
note_after_program() {
    e2e_messages | awk 'NR == 1 && !/^c0 00$/ { exit 1 } /^9/ { on = 1 } END { exit !on }'
}
# expect_followed WHAT: the new peer got the instrument, then a note; says how long after its port.
expect_followed() {
    e2e_poll 5 note_after_program || e2e_fail "$1: the new peer got no program change and then a note: $(e2e_messages | head -n 3 | xargs)"
    echo "$1: followed after $(($(e2e_now_ms) - PORT_AT)) ms"
}
connected_to_peer() { e2e_jack_lsp -c velorin:out 2>/dev/null | grep -qx '   dump:input'; }

e2e_start_jack
start_peer
e2e_start_x
e2e_start_velorin --output dump:input
start_clicking
e2e_poll 5 e2e_has_messages 2 || e2e_fail "the clicks did not reach the first peer"

# Replaced within 0.15 s, as a service manager restarts a crashed synthesizer.
kill -KILL "$DUMP_PID"
wait "$DUMP_PID" 2>/dev/null || true
start_peer
expect_followed "a peer replaced at once"

# Away for 1.5 s.
e2e_stop_process "$DUMP_PID"
sleep 1.5
start_peer
expect_followed "a peer away for 1.5 s"

# The JACK server stops together with its clients, the peer among them, and comes back.
kill -TERM "$DUMP_PID" "$JACK_PID"
e2e_wait_gone "$DUMP_PID" 5 || e2e_fail "the peer did not end"
e2e_wait_gone "$JACK_PID" 5 || e2e_fail "the JACK server did not end"
e2e_start_jack
start_peer
expect_followed "the JACK server restarted"
e2e_poll 5 e2e_port_present velorin:in || e2e_fail "velorin:in did not come back on the restarted server"
stop_clicking

# The server restarted while nothing is played: the peer gets the instrument by itself, and the next
# click reaches it.
kill -TERM "$DUMP_PID" "$JACK_PID"
e2e_wait_gone "$DUMP_PID" 5 || e2e_fail "the peer did not end"
e2e_wait_gone "$JACK_PID" 5 || e2e_fail "the JACK server did not end"
e2e_start_jack
start_peer
e2e_poll 5 e2e_has_messages 1 || e2e_fail "the peer on the restarted server got nothing while nothing was played"
echo "the JACK server restarted, nothing played: followed after $(($(e2e_now_ms) - PORT_AT)) ms"
e2e_expect_eq "$(e2e_messages)" "c0 00" "what the peer got while nothing was played"
e2e_click "${MIDDLE_C[@]}"
e2e_poll 5 e2e_has_messages 2 || e2e_fail "the click did not reach the peer on the restarted server: $(e2e_messages | xargs)"
e2e_expect_eq "$(e2e_messages)" "$(printf 'c0 00\n90 3c 64')" "the peer on the restarted server"

# The same while Random 2 plays.
e2e_click "${RANDOM2[@]}"
e2e_poll 5 e2e_has_messages 5 || e2e_fail "Random 2 did not reach the peer"
kill -KILL "$DUMP_PID"
wait "$DUMP_PID" 2>/dev/null || true
start_peer
expect_followed "a peer replaced at once while Random 2 plays"
e2e_stop_process "$DUMP_PID"
sleep 1.5
start_peer
expect_followed "a peer away for 1.5 s while Random 2 plays"
# A close asked for while a routine plays takes effect at its end: Random 2's 50 notes take at most 20 s.
e2e_close
e2e_wait_exit 30
e2e_expect_eq "$E2E_EXIT" 0 "exit code after following"
echo "PASS"
