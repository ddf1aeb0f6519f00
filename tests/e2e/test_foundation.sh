# The real window against a real MIDI peer: All Quiet sends its 47 note-offs, a close request ends
# the program with exit code 0, and nothing is sent at start or at the end.
source "$(dirname "$0")/harness.sh"

e2e_start
sleep 0.3
e2e_expect_eq "$(e2e_message_count)" 0 "messages sent at start"

e2e_click 640 212 # All Quiet
e2e_wait_messages 47
expected=$(for note in $(seq 35 81); do printf '80 %02x 64\n' "$note"; done)
e2e_expect_eq "$(e2e_messages)" "$expected" "All Quiet"

grep -q "no MIDI output" "$E2E_DIR/velorin.err" && e2e_fail "a MIDI output was found, yet the program says none"

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
sleep 0.2
e2e_expect_eq "$(e2e_message_count)" 47 "messages after the close"
echo "PASS"
