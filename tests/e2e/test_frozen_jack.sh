# A JACK server that stops answering (frozen with SIGSTOP, as a wedged server behaves): --list-outputs
# answers within 3 s without its ports; the window comes up; notes sent meanwhile hold nothing up; a
# close request or SIGTERM ends the program within 2 s with exit code 0, and the MIDI file written
# beside it is complete: the frozen output does not take the time the file needs. The server is thawed
# before the harness's own cleanup, which needs it.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"

thaw() { [ -n "$JACK_PID" ] && kill -CONT "$JACK_PID" 2>/dev/null || true; }
trap 'status=$?; thaw; e2e_teardown $status' EXIT

freeze() { kill -STOP "$JACK_PID"; }

e2e_start_jack
e2e_start_dump
e2e_start_x

# --list-outputs: the ports that answered (none here besides JACK's), the synthesizer, one line.
freeze
started=$(e2e_now_ms)
listed=$(timeout 10 "$VELORIN" --list-outputs 2>"$E2E_DIR/list.err") || e2e_fail "--list-outputs failed"
elapsed=$(($(e2e_now_ms) - started))
[ $elapsed -lt 3000 ] || e2e_fail "--list-outputs took $elapsed ms"
e2e_expect_eq "$listed" "0  built-in  General MIDI synthesizer" "outputs listed"
e2e_expect_eq "$(cat "$E2E_DIR/list.err")" \
    "velorin: the Jack MIDI service did not answer within 2000 ms; its ports are left out" "stderr"
echo "--list-outputs with the server frozen: $elapsed ms"

# Frozen at start: the window comes up, a click is taken, a close request ends the program.
e2e_start_velorin
e2e_click 290 126 # middle C
started=$(e2e_now_ms)
e2e_close
e2e_end_within 2000
e2e_expect_eq "$E2E_EXIT" 0 "exit code, frozen at start, closed"
echo "frozen at start: closed after $(($(e2e_now_ms) - started)) ms"
thaw

# Playing to the peer when the server freezes: notes sent meanwhile, then SIGTERM; then the same with
# a close request.
for ending in signal close; do
    e2e_start_velorin --output dump:input --midi-file "$E2E_DIR/$ending.mid"
    before=$(e2e_message_count)
    e2e_click 290 126
    e2e_poll 10 e2e_has_messages $((before + 1)) || e2e_fail "the first note did not arrive"
    freeze
    started=$(e2e_now_ms)
    for x in 300 320 340 360 380; do e2e_click $x 126; done
    sent=$(($(e2e_now_ms) - started))
    started=$(e2e_now_ms)
    if [ $ending = signal ]; then kill -TERM "$VELORIN_PID"; else e2e_close; fi
    e2e_end_within 2000
    e2e_expect_eq "$E2E_EXIT" 0 "exit code, frozen while playing, $ending"
    e2e_expect_eq "$(midi_file_messages "$E2E_DIR/$ending.mid" | wc -l)" 6 "messages in the MIDI file, $ending"
    e2e_expect_eq "$(grep -c 'MIDI file' "$E2E_DIR/velorin.err")" 0 "lines about the MIDI file, $ending"
    echo "frozen while playing: five clicks in $sent ms; ended by $ending after $(($(e2e_now_ms) - started)) ms"
    thaw
done
echo "PASS"
