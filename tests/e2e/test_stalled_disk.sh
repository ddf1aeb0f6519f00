# A disk that stops answering while the MIDI file is written (every write to the file blocks for good,
# through the stall_writes preload): the keys still play, and a close request or SIGTERM still ends
# the program within 2 s with exit code 0. One line says how many messages the file may lack, and the
# file keeps, complete, what was written before the disk stopped.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"
: "${STALL_WRITES:?STALL_WRITES must name the stall_writes preload}"

e2e_start_jack
e2e_start_dump
e2e_start_x
MID=$(realpath "$E2E_DIR")/take.mid
export STALL_PATH=$MID STALL_FLAG=$E2E_DIR/stall
# file_holds COUNT: the MIDI file, read as it is now, holds COUNT messages.
file_holds() { [ "$(midi_file_messages "$MID" 2>/dev/null | wc -l)" -eq "$1" ]; }

for ending in close signal; do
    rm -f "$STALL_FLAG" "$MID"
    LD_PRELOAD=$STALL_WRITES e2e_start_velorin --output dump:input --midi-file "$MID"
    before=$(e2e_message_count)
    e2e_click "${KEY_C4[@]}"
    e2e_wait_messages $((before + 1))
    e2e_poll 5 file_holds 1 || e2e_fail "the first note did not reach the file"
    touch "$STALL_FLAG"
    e2e_click "${KEY_A4[@]}"
    e2e_click "${KEY_C4[@]}"
    e2e_wait_messages $((before + 3))
    started=$(e2e_now_ms)
    if [ $ending = signal ]; then kill -TERM "$VELORIN_PID"; else e2e_close; fi
    e2e_end_within 2000
    e2e_expect_eq "$E2E_EXIT" 0 "exit code, $ending"
    echo "disk stalled: ended by $ending after $(($(e2e_now_ms) - started)) ms"
    e2e_expect_eq "$(cat "$E2E_DIR/velorin.err")" \
        "velorin: the MIDI file \"$MID\" could not be completed in time; it may lack the last 2 messages" \
        "stderr, $ending"
    e2e_expect_eq "$(midi_file_messages "$MID")" "0 90 3c 64" "the file, $ending"
done
echo "PASS"
