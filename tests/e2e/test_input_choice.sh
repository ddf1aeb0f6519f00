# Choosing the source: --list-inputs lists a JACK sender (and none of the program's own ports);
# --input with a name that matches nothing is one line and exit code 2; --input with a part of the
# sender's name (case ignored) connects it to velorin:in, and connects it again when it comes back
# after it was killed with a note held, which got its note-off. A source remembered from the menu is
# listened to at the next start, unless --input says otherwise.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_send.sh"

connected() { e2e_jack_lsp -c keys:out 2>/dev/null | grep -qx '   velorin:in'; }

e2e_start_jack
e2e_start_dump
start_sender

e2e_log "--list-inputs"
listed=$(timeout 20 "$VELORIN" --list-inputs 2>"$E2E_DIR/list.err") || e2e_fail "--list-inputs failed"
grep -Eq '^[0-9]+  Jack  keys:out$' <<<"$listed" || e2e_fail "the sender is not listed: [$listed]"
! grep -q 'velorin' <<<"$listed" || e2e_fail "the program's own ports are listed: [$listed]"

e2e_log "--input that matches nothing"
status=0
timeout 20 "$VELORIN" -platform offscreen --input no-such-keyboard >/dev/null 2>"$E2E_DIR/bad.err" || status=$?
e2e_expect_eq "$status" 2 "exit code of a bad --input"
e2e_expect_eq "$(cat "$E2E_DIR/bad.err")" \
    'velorin: no MIDI input matches "no-such-keyboard" (see --list-inputs)' "the bad --input's message"

e2e_log "--input by a part of the name, followed"
e2e_start_x
e2e_start_velorin --output dump:input --input KEYS
e2e_poll 10 connected || e2e_fail "the chosen sender was not connected to velorin:in"
send "90 3c 64"
e2e_poll 5 has_line "90 3c 64" || e2e_fail "the chosen sender's note did not pass through"
kill_sender
e2e_poll 5 has_line "80 3c 40" || e2e_fail "no note-off for the note of the sender that went away"
start_sender
e2e_poll 10 connected || e2e_fail "the sender was not connected again when it came back"
send "91 3e 64"
e2e_poll 5 has_line "91 3e 64" || e2e_fail "the sender that came back does not pass through"
e2e_close
e2e_wait_exit 10

e2e_log "a remembered source, and --input over it"
mkdir -p "$XDG_CONFIG_HOME/velorin"
printf '[input]\nkind=source\napi=Jack\nname=keys:out\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
e2e_start_velorin --output dump:input
e2e_poll 10 connected || e2e_fail "the remembered sender was not connected to velorin:in"
e2e_close
e2e_wait_exit 10
e2e_poll 5 e2e_port_absent velorin:in || e2e_fail "velorin:in stayed after the end"
e2e_start_velorin --output dump:input --input none
e2e_poll 10 e2e_port_present velorin:in || e2e_fail "velorin:in did not appear"
sleep 1 # a follower, looking every 250 ms, would have connected the remembered sender by now
! connected || e2e_fail "--input none did not override the remembered sender"
echo "PASS"
