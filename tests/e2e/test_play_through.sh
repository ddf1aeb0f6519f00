# The "Play through" menu and following a port that comes back, against two real JACK peers: a
# right-click on the window's background and a pick with the keyboard move the playing to the second
# peer (All Quiet on the first, the current instrument on the second); a peer that quits and comes back
# under the same name is followed by itself, also when another program takes its name at once, and so
# is a JACK server that is restarted; a pick whose port has gone says so in one line. The peer picked
# last is what plays at the next start, once it is there.
source "$(dirname "$0")/harness.sh"

DUMP1=$E2E_DUMP
DUMP2=$E2E_DIR/dump2.log
DUMP2_PID=
messages_of() { E2E_DUMP=$1 e2e_messages; }
# has FILE LINE: the dump FILE holds the message LINE.
has() { messages_of "$1" | grep -qx "$2"; }
# has_count FILE COUNT: the dump FILE holds at least COUNT messages.
has_count() { [ "$(messages_of "$1" | wc -l)" -ge "$2" ]; }
# gone_lines COUNT: velorin said COUNT times that its peer had gone.
gone_lines() { [ "$(grep -c 'has gone' "$E2E_DIR/velorin.err")" -eq "$1" ]; }
stop_dump2() { e2e_stop_process "$DUMP2_PID"; DUMP2_PID=; }
# The "Play through" menu is up: a second window of the program's is mapped beside the main one. It
# opens once the ports are listed, which takes a moment.
menu_shown() { [ "$(xdotool search --onlyvisible --pid "$VELORIN_PID" 2>/dev/null | wc -l)" -ge 2 ]; }
open_menu() {
    e2e_click 600 80 3
    e2e_poll 10 menu_shown || e2e_fail "the Play through menu did not open"
}
trap 'status=$?; stop_dump2; e2e_teardown $status' EXIT

e2e_start_jack
e2e_start_dump
jack_midi_dump -a dump2 >"$DUMP2" 2>/dev/null &
DUMP2_PID=$!
e2e_poll 10 e2e_port_present dump2:input || e2e_fail "the second peer did not start"
e2e_start_x
e2e_start_velorin --output dump:input
e2e_click 306 126 # middle C, on the first peer
e2e_wait_messages 1

# Right-click on the background, then the second port of the list with the keyboard.
open_menu
e2e_key Down Down Return # the first port, the second (the heading is no item)
e2e_poll 10 has "$DUMP2" "c0 00" || e2e_fail "no program change reached the second peer: $(messages_of "$DUMP2")"
expected=$(echo "90 3c 64"; for note in $(seq 35 81); do printf '80 %02x 64\n' "$note"; done)
e2e_expect_eq "$(messages_of "$DUMP1")" "$expected" "the first peer: the note, then All Quiet"
e2e_click 325 126 # D
e2e_poll 5 has "$DUMP2" "90 3e 64" || e2e_fail "the next note did not reach the second peer"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 3e 64')" "the second peer"
e2e_expect_eq "$(messages_of "$DUMP1" | wc -l)" 48 "messages on the first peer after the switch"
echo "switched with the menu"

# The second peer quits: a note goes nowhere and one line says so; it comes back under the same name
# and the next note reaches it, after the instrument.
stop_dump2
e2e_click 363 126
e2e_poll 5 grep -q 'MIDI output "Jack dump2:input" has gone' "$E2E_DIR/velorin.err" ||
    e2e_fail "no line said the peer had gone"
: >"$DUMP2"
jack_midi_dump -a dump2 >"$DUMP2" 2>/dev/null &
DUMP2_PID=$!
returned=$(e2e_now_ms)
e2e_poll 3 has "$DUMP2" "c0 00" || e2e_fail "the returning peer did not get the instrument within 3 s"
echo "the peer came back: followed after $(($(e2e_now_ms) - returned)) ms"
e2e_click 344 126 # E
e2e_poll 5 has "$DUMP2" "90 40 64" || e2e_fail "the next note did not reach the returned peer"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 40 64')" "the returned peer"
e2e_expect_eq "$(grep -c 'has gone' "$E2E_DIR/velorin.err")" 1 "lines about the lost peer"

# The peer is replaced at once, as a service manager restarts a synthesizer: the new one registers
# the same port name within 0.2 s, so the port is listed at every look, but our connection went with
# the old one. The next note reaches the new peer, after the instrument.
kill -TERM "$DUMP2_PID"
wait "$DUMP2_PID" 2>/dev/null || true
: >"$DUMP2"
jack_midi_dump -a dump2 >"$DUMP2" 2>/dev/null &
DUMP2_PID=$!
replaced=$(e2e_now_ms)
e2e_poll 10 e2e_port_present dump2:input || e2e_fail "the replacing peer did not start"
e2e_expect_eq "$(e2e_jack_lsp | grep -c '^dump2')" 1 "dump2 clients after the replacement"
e2e_poll 3 has "$DUMP2" "c0 00" || e2e_fail "the replacing peer did not get the instrument within 3 s"
echo "the peer was replaced: followed after $(($(e2e_now_ms) - replaced)) ms"
e2e_click 306 126 # middle C
e2e_poll 5 has "$DUMP2" "90 3c 64" || e2e_fail "the next note did not reach the replacing peer"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 3c 64')" "the replacing peer"

# The JACK server itself restarts; the program follows its port there too.
stop_dump2
e2e_stop_process "$DUMP_PID"
DUMP_PID=
e2e_poll 5 e2e_port_absent dump:input
e2e_stop_process "$JACK_PID"
JACK_PID=
e2e_click 382 126
# One line for each loss: the peer that quit, the one replaced, and now the server.
e2e_poll 5 gone_lines 3 || e2e_fail "no line said the peer had gone again"
e2e_start_jack
: >"$DUMP2"
jack_midi_dump -a dump2 >"$DUMP2" 2>/dev/null &
DUMP2_PID=$!
returned=$(e2e_now_ms)
e2e_poll 5 has "$DUMP2" "c0 00" || e2e_fail "the peer on the restarted server did not get the instrument within 5 s"
echo "the server came back: followed after $(($(e2e_now_ms) - returned)) ms"
e2e_click 306 126
e2e_poll 5 has "$DUMP2" "90 3c 64" || e2e_fail "the next note did not reach the peer on the restarted server"

# A port that goes away between the menu's list and the pick: one line, and nothing plays; All Quiet
# still reached the output that played.
e2e_start_dump
open_menu
e2e_stop_process "$DUMP_PID"
DUMP_PID=
e2e_poll 5 e2e_port_absent dump:input
before=$(messages_of "$DUMP2" | wc -l)
e2e_key Down Down Return # "1  Jack  dump:input", listed after dump2, which came first
e2e_poll 5 grep -q 'cannot open' "$E2E_DIR/velorin.err" || e2e_fail "no line said the port did not open"
e2e_expect_eq "$(grep 'cannot open' "$E2E_DIR/velorin.err")" \
    'velorin: cannot open MIDI output "Jack dump:input": the port has gone; nothing will sound until another output is chosen' \
    "the line about the port that did not open"
e2e_expect_eq "$(messages_of "$DUMP2" | wc -l)" $((before + 47)) "All Quiet on the output that played"
# A note now goes nowhere. Picking the peer that played before marks the end: its program change comes
# after All Quiet, and the note must not have come in between.
e2e_click 325 126
open_menu
e2e_key Down Return # "0  Jack  dump2:input"
e2e_poll 5 has_count "$DUMP2" $((before + 48)) || e2e_fail "the peer picked again got nothing"
e2e_expect_eq "$(messages_of "$DUMP2" | tail -n +$((before + 48)))" "c0 00" "messages after the failed pick"

stop_dump2
e2e_poll 5 e2e_port_absent dump2:input
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"

# Started again, the program plays through the peer picked last (dump2), which is not there yet: the
# automatic choice plays meanwhile. When the peer comes, the automatic one gets All Notes Off on every
# channel, and the peer the instrument and the next note, through the program's own port.
e2e_start_dump
e2e_start_velorin
e2e_click 306 126
e2e_poll 5 has "$DUMP1" "90 3c 64" || e2e_fail "nothing played while the remembered peer was away"
: >"$DUMP2"
jack_midi_dump -a dump2 >"$DUMP2" 2>/dev/null &
DUMP2_PID=$!
e2e_poll 5 has "$DUMP2" "c0 00" || e2e_fail "the remembered peer did not get the instrument when it came"
e2e_poll 5 has_count "$DUMP1" 17 || e2e_fail "the automatic choice did not get its 16 All Notes Off"
e2e_expect_eq "$(messages_of "$DUMP1")" "$(echo "90 3c 64"; for channel in $(seq 0 15); do printf 'b%x 7b 00\n' "$channel"; done)" \
    "the automatic choice, until the remembered peer came"
e2e_click 325 126
e2e_poll 5 has "$DUMP2" "90 3e 64" || e2e_fail "the next note did not reach the remembered peer"
e2e_expect_eq "$(e2e_jack_lsp -c velorin:out | grep '^   ')" "   dump2:input" "what velorin:out is connected to"
e2e_close
e2e_wait_exit
echo "PASS"
