# A flood at the JACK input far past what a MIDI cable carries: 300,000 messages, 2,500 a cycle (about
# 900,000 a second). The input's queue keeps its bound, so some are dropped, and one line on stderr
# says how many, and why, once the flood is over; every message is passed on or counted there, or lost
# to a cycle the server missed (which Velorin never sees).
source "$(dirname "$0")/harness.sh"
: "${MIDI_FLOOD:?MIDI_FLOOD must name the midi_flood helper}"

MID=$E2E_DIR/flood.mid
e2e_start --output dump:input --midi-file "$MID"
e2e_poll 10 e2e_port_present velorin:in || e2e_fail "velorin:in did not appear beside velorin:out"
count=300000
sent=$(timeout 60 "$MIDI_FLOOD" flood velorin:in "$count" 2500) || e2e_fail "midi_flood failed"
e2e_expect_eq "$sent" "sent $count" "what midi_flood sent"
# The output's queue can fill under such a flood too, where the server runs without real-time
# scheduling: its own lines are its own, and only the input's are counted here.
flood_told() { grep -q "MIDI input .* dropped" "$E2E_DIR/velorin.err"; }
e2e_poll 5 flood_told || e2e_fail "nothing was said of the flood: $(cat "$E2E_DIR/velorin.err")"
line=$(grep "MIDI input .* dropped" "$E2E_DIR/velorin.err")
[[ $line =~ ^velorin:\ the\ MIDI\ input\ velorin:in\ dropped\ ([0-9]+)\ messages:\ they\ came\ faster\ than\ it\ could\ pass\ them\ on ]] ||
    e2e_fail "not the line expected: $line"
dropped=${BASH_REMATCH[1]}
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$(grep -c "MIDI input" "$E2E_DIR/velorin.err")" 1 "lines on stderr about the input"
e2e_expect_eq "$(grep -vc "MIDI input\|MIDI output \"Jack dump:input\" does not take messages" "$E2E_DIR/velorin.err")" 0 \
    "other lines on stderr"
command -v midicsv >/dev/null || e2e_fail "midicsv is not installed (run ./dev test)"
passed=$(midicsv "$MID" | grep -c ', Note_')
e2e_log "passed $passed, dropped $dropped of $count"
# When the last message to pass was a note-on, closing ends that note: one note-off more in the file.
(( dropped > 0 && passed >= 4095 && passed + dropped <= count + 1 )) ||
    e2e_fail "passed $passed and dropped $dropped do not add up to at most $count (and a closing note-off)"
