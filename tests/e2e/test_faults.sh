# Faults from outside while the Scale plays: the MIDI peer killed, then the JACK server killed. The
# program neither crashes nor hangs: no send holds the window up, the routine plays to its end, the
# window keeps answering, and a close ends the program with exit code 0.
source "$(dirname "$0")/harness.sh"

SCALE=(70 194)  # the Scale button, window coordinates
STEP_MS=220     # the pause of a step at the start tempo
scale_ms=$((47 * STEP_MS))

# The peer goes away during the Scale; a second peer connected to the program's port afterwards
# still receives the rest of the scale, so the program went on sending.
e2e_start
e2e_click "${SCALE[@]}"
started=$(e2e_now_ms)
e2e_wait_messages 6
kill -KILL "$DUMP_PID"
wait "$DUMP_PID" 2>/dev/null || true
DUMP_PID=
e2e_poll 5 e2e_port_absent dump:input || e2e_fail "the killed peer's port stayed"
E2E_DUMP=$E2E_DIR/dump2.log
jack_midi_dump -a dump2 >"$E2E_DUMP" 2>/dev/null &
DUMP_PID=$!
e2e_poll 5 e2e_port_present dump2:input || e2e_fail "the second peer did not start"
jack_connect velorin:out dump2:input || e2e_fail "could not connect the program to the second peer"
e2e_wait_messages 4 10
e2e_messages | grep -q '^90 51 64$' && e2e_fail "the scale ended before the second peer joined"
e2e_close
e2e_wait_exit 30
e2e_expect_eq "$E2E_EXIT" 0 "exit code after the peer was killed"
elapsed=$(($(e2e_now_ms) - started))
[ "$(e2e_messages | tail -n 2 | head -n 1)" = "90 51 64" ] || e2e_fail "the scale did not reach note 81: $(e2e_messages | tail -n 3)"
[ $elapsed -lt $((scale_ms + 3000)) ] || e2e_fail "the scale took $elapsed ms, expected about $scale_ms"
echo "peer killed: the scale played on, ended after $elapsed ms, exit code 0"

# The JACK server goes away during the Scale: nothing sends anywhere any more, yet the scale keeps its
# pace to the end, so no send blocks, and the close ends the program at once afterwards.
e2e_stop_process "$DUMP_PID"
DUMP_PID=
E2E_DUMP=$E2E_DIR/dump3.log
e2e_start_dump
e2e_start_velorin --output dump:input
e2e_click "${SCALE[@]}"
started=$(e2e_now_ms)
e2e_wait_messages 4
kill -KILL "$JACK_PID"
e2e_wait_gone "$JACK_PID" 5 || e2e_fail "the JACK server did not die"
JACK_PID=
e2e_close
e2e_wait_exit 30
elapsed=$(($(e2e_now_ms) - started))
e2e_expect_eq "$E2E_EXIT" 0 "exit code after the server was killed"
[ $elapsed -lt $((scale_ms + 3000)) ] || e2e_fail "the scale took $elapsed ms after the server died, expected about $scale_ms"
echo "server killed: the scale ended after $elapsed ms, exit code 0"
echo "PASS"
