# Runs inside the virtual machine (see run_vm.sh), started with the snd-virmidi module: its sound card's
# sequencer ports are kernel clients, as a USB keyboard's are, and `amidi -p hw:0,N` makes bytes arrive
# from client 16+N. Velorin, started without --input, listens to them: a note-on and a note-off sent
# with amidi reach aseqdump through it. Then aplaymidi, connected to velorin:in, plays a file that
# ends with a note still on: when it exits, the note-off must reach aseqdump all the same. Last,
# Velorin starts again with a remembered source, "keys:out", that is not there yet: the hardware
# source passes through meanwhile, and once seq_send (a user-space client) brings "keys:out", only
# that passes through, and the note the hardware source held ends. The same again with a remembered
# JACK source, midi_send's "keys:out" on a JACK server of the machine's own. Then floods into velorin:in
# while the program is stopped and plays to seq_dump: a burst that its queue takes in whole, and
# overflows of that queue, in which a source holding a note goes away.
source "$(dirname "$0")/../e2e/harness.sh"
# The senders, built beside xclose: the guest is told of xclose alone.
SEQ_SEND=$(dirname "$XCLOSE")/seq_send
SEQ_DUMP=$(dirname "$XCLOSE")/seq_dump
MIDI_SEND=$(dirname "$XCLOSE")/midi_send
for helper in "$SEQ_SEND" "$SEQ_DUMP" "$MIDI_SEND"; do
    [ -x "$helper" ] || e2e_fail "no helper $helper"
done
SENDER_PID= HARDWARE_DUMP_PID= DUMP_PID=
trap 'status=$?; exec 8>&-; [ -z "$VELORIN_PID" ] || kill -CONT "$VELORIN_PID" 2>/dev/null
    e2e_stop_process "$SENDER_PID"; e2e_stop_process "$HARDWARE_DUMP_PID"; e2e_stop_process "$DUMP_PID"
    e2e_teardown $status' EXIT

for tool in aseqdump stdbuf amidi aplaymidi aconnect csvmidi midicsv; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is not installed (run ./dev test)"
done
[ -c /dev/snd/seq ] || e2e_fail "the machine has no ALSA sequencer (/dev/snd/seq)"
[ -e /dev/snd/midiC0D0 ] || e2e_fail "the machine has no virtual MIDI card (snd-virmidi)"
SEQ_CLIENTS=/proc/asound/seq/clients

# aseqdump's note events as bytes, one message a line like "90 3c 64".
e2e_messages() {
    awk '$1 ~ /^[0-9]+:[0-9]+$/ && $1 !~ /^0:/ {
        rest = substr($0, length($1) + 1)
        if (!match(rest, /[0-9]/)) next
        name = substr(rest, 1, RSTART - 1)
        gsub(/^ +| +$/, "", name)
        split(substr(rest, RSTART), v, /[^0-9]+/)
        if (name == "Note on") printf "%02x %02x %02x\n", 144 + v[1], v[2], v[3]
        else if (name == "Note off") printf "%02x %02x %02x\n", 128 + v[1], v[2], v[3]
    }' "$E2E_DUMP"
}
has_line() { e2e_messages | grep -qx "$1"; }

# The address of the port called PORT of a client called CLIENT, from the kernel's own list.
alsa_port() {
    awk -v client="\"$1\"" -v port="\"$2\"" '
        /^Client/ { number = $2; name = $4 }
        /^  Port/ && name == client && $4 == port { sub(":", "", $2); print number ":" $2; exit }' "$SEQ_CLIENTS"
}
# True once client NUMBER is connected to Velorin's input port.
feeds_velorin() {
    local address
    address=$(alsa_port velorin in)
    [ -n "$address" ] && awk -v client="$1" '/^Client/ { inside = $2 == client } inside' "$SEQ_CLIENTS" |
        grep -Eq "Connecting To:.*[ ,]$address([,[ ]|$)"
}
# Client 16 is the first virtual MIDI port.
subscribed() { feeds_velorin 16; }

stdbuf -oL aseqdump >"$E2E_DUMP" 2>"$E2E_DIR/dump.err" &
DUMP_PID=$!
e2e_poll 10 grep -q '"aseqdump"' "$SEQ_CLIENTS" || e2e_fail "aseqdump did not start"
e2e_start_x
e2e_start_velorin --output aseqdump
e2e_poll 20 subscribed || e2e_fail "velorin did not subscribe to the hardware source: $(cat "$SEQ_CLIENTS")"

e2e_log "a note from the hardware source"
amidi -p hw:0,0 -S '91 3C 64'
e2e_poll 10 has_line "91 3c 64" || e2e_fail "the note-on from the hardware source did not pass through"
amidi -p hw:0,0 -S '81 3C 40'
e2e_poll 10 has_line "81 3c 40" || e2e_fail "the note-off from the hardware source did not pass through"

e2e_log "a source that goes away with a note on"
printf '%s\n' "0, 0, Header, 0, 1, 96" "1, 0, Start_track" "1, 0, Tempo, 500000" \
    "1, 0, Note_on_c, 2, 64, 100" "1, 10, End_track" "0, 0, End_of_file" |
    csvmidi >"$E2E_DIR/held.mid" || e2e_fail "csvmidi could not make the file"
aplaymidi -p "$(alsa_port velorin in)" "$E2E_DIR/held.mid" || e2e_fail "aplaymidi failed"
e2e_poll 10 has_line "92 40 64" || e2e_fail "aplaymidi's note did not pass through"
e2e_poll 10 has_line "82 40 40" || e2e_fail "no note-off for the note of the source that went away"
e2e_expect_eq "$(e2e_messages)" "$(printf '%s\n' "91 3c 64" "81 3c 40" "92 40 64" "82 40 40")" "messages at aseqdump"
e2e_close
e2e_wait_exit 10

e2e_log "a remembered source that is not there at start"
mkdir -p "$XDG_CONFIG_HOME/velorin"
# Remembered under the numbers of another run: it is found by name.
printf '[input]\nkind=source\napi=ALSA\nname=keys:out 140:0\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
# A second listener to the hardware source: once it has a note, so has every subscriber.
stdbuf -oL aseqdump -p 16:0 >"$E2E_DIR/hardware.log" 2>&1 9>&- &
HARDWARE_DUMP_PID=$!
e2e_start_velorin --output aseqdump
e2e_poll 20 subscribed || e2e_fail "velorin did not listen to the hardware source meanwhile"
amidi -p hw:0,0 -S '93 3C 64'
e2e_poll 10 has_line "93 3c 64" || e2e_fail "the hardware source's note did not pass through meanwhile"
mkfifo "$E2E_DIR/keys"
"$SEQ_SEND" keys <"$E2E_DIR/keys" >"$E2E_DIR/keys.log" 2>&1 9>&- &
SENDER_PID=$!
exec 8>"$E2E_DIR/keys"
keys_there() { [ -n "$(alsa_port keys out)" ]; }
e2e_poll 10 keys_there || e2e_fail "seq_send did not make its port"
keys_address=$(alsa_port keys out)
e2e_poll 10 feeds_velorin "${keys_address%:*}" || e2e_fail "the remembered source was not subscribed when it came"
e2e_poll 10 has_line "83 3c 40" || e2e_fail "no note-off for the note the hardware source held"
unsubscribed() { ! subscribed; }
e2e_poll 10 unsubscribed || e2e_fail "the hardware source stayed subscribed beside the remembered one"
amidi -p hw:0,0 -S '94 3E 64'
# hardware_sent CHANNEL: true once the hardware source has sent note 62 on CHANNEL (counted from 0).
hardware_sent() { grep -Eq "Note on +$1, note 62," "$E2E_DIR/hardware.log"; }
e2e_poll 10 hardware_sent 4 || e2e_fail "the hardware source did not send its second note"
# Sent after the hardware source's note was delivered: had that passed through, it would come first.
printf '%s\n' "95 40 64" >&8
e2e_poll 10 has_line "95 40 64" || e2e_fail "the remembered source's note did not pass through"
e2e_expect_eq "$(e2e_messages | tail -n +5)" "$(printf '%s\n' "93 3c 64" "83 3c 40" "95 40 64")" \
    "messages at aseqdump from the second start"
e2e_close
e2e_wait_exit 10
e2e_poll 10 has_line "85 40 40" || e2e_fail "no note-off at the end for the remembered source's note"
exec 8>&-
e2e_wait_gone "$SENDER_PID" 10 || e2e_fail "seq_send did not end with its input"
SENDER_PID=

e2e_log "a remembered JACK source that is not there at start"
e2e_start_jack
printf '[input]\nkind=source\napi=Jack\nname=keys:out\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
e2e_start_velorin --output aseqdump
e2e_poll 20 subscribed || e2e_fail "velorin did not listen to the hardware source meanwhile"
amidi -p hw:0,0 -S '96 3C 64'
e2e_poll 10 has_line "96 3c 64" || e2e_fail "the hardware source's note did not pass through meanwhile"
rm -f "$E2E_DIR/keys"
mkfifo "$E2E_DIR/keys"
"$MIDI_SEND" keys <"$E2E_DIR/keys" >"$E2E_DIR/keys.log" 2>&1 9>&- &
SENDER_PID=$!
exec 8>"$E2E_DIR/keys"
jack_connected() { e2e_jack_lsp -c keys:out 2>/dev/null | grep -qx '   velorin:in'; }
e2e_poll 10 jack_connected || e2e_fail "the remembered JACK source was not connected when it came"
e2e_poll 10 has_line "86 3c 40" || e2e_fail "no note-off for the note the hardware source held"
e2e_poll 10 unsubscribed || e2e_fail "the hardware source stayed subscribed beside the remembered one"
amidi -p hw:0,0 -S '97 3E 64'
e2e_poll 10 hardware_sent 7 || e2e_fail "the hardware source did not send its third note"
printf '%s\n' "98 40 64" >&8
e2e_poll 10 has_line "98 40 64" || e2e_fail "the remembered JACK source's note did not pass through"
e2e_expect_eq "$(e2e_messages | tail -n +9)" "$(printf '%s\n' "96 3c 64" "86 3c 40" "98 40 64")" \
    "messages at aseqdump from the third start"
e2e_close
e2e_wait_exit 10
exec 8>&-
e2e_stop_process "$SENDER_PID"
SENDER_PID=

# Floods, from sources connected to velorin:in by hand (as a patchbay connects them), with every message
# that passes through written to a MIDI file. First a burst of 1,500 messages while the program is
# stopped, as a busy machine holds it up: the input's queue takes them all, and each one passes once
# the program runs again.
# The program plays to seq_dump here: aseqdump's queue holds a few hundred events, and when a queue
# fills, the sequencer empties all of it at the reader's next read, so a slow reader loses the notes
# that follow a burst too. seq_dump has room for all of it.
e2e_log "a burst while the program is held up"
E2E_DUMP=$E2E_DIR/seq_dump.log
"$SEQ_DUMP" >"$E2E_DUMP" 2>&1 9>&- &
DUMP_PID=$!
e2e_poll 10 grep -q '"seq_dump"' "$SEQ_CLIENTS" || e2e_fail "seq_dump did not start"
e2e_start_velorin --output seq_dump --input none --midi-file "$E2E_DIR/flood.mid"
velorin_in_there() { [ -n "$(alsa_port velorin in)" ]; }
e2e_poll 10 velorin_in_there || e2e_fail "velorin has no input port"
BURST=1500
"$SEQ_SEND" flood $BURST >"$E2E_DIR/flood.log" 2>&1 9>&- &
SENDER_PID=$!
flood_there() { [ -n "$(alsa_port flood out)" ]; }
e2e_poll 10 flood_there || e2e_fail "seq_send made no port for the burst"
kill -STOP "$VELORIN_PID"
aconnect "$(alsa_port flood out)" "$(alsa_port velorin in)" || e2e_fail "aconnect could not connect the burst"
e2e_wait_gone "$SENDER_PID" 10 || e2e_fail "the burst did not end"
wait "$SENDER_PID" || e2e_fail "the burst failed: $(cat "$E2E_DIR/flood.log")"
SENDER_PID=
kill -CONT "$VELORIN_PID"
echo "burst: $(cat "$E2E_DIR/flood.log")"
# With room for the whole burst, the reader gets every message of it, and the notes after it.
burst_at_dump() { grep -c "Polyphonic aftertouch 0," "$E2E_DUMP" || true; }
burst_reached_dump() { [ "$(burst_at_dump)" -eq "$BURST" ]; }
e2e_poll 30 burst_reached_dump || e2e_fail "$(burst_at_dump) of the burst's $BURST messages reached seq_dump"

# Then more than the input's queue holds, sent while the program is stopped, by a source that holds a
# note and then goes away: the sequencer drops all it held, the source's departure among it. Once
# running again, the program says once that messages were lost, and looks at the sources afresh: the
# note ends. Twice, so that the second overflow is looked at again but not said again. The first held
# note passing through also shows that the burst has been read.
OVERFLOW_LINE="dropped MIDI messages to Velorin's input"
# held_then_overflow CHANNEL: "keys" holds note 64 on CHANNEL (counted from 0), floods while the program
# is stopped, and ends.
held_then_overflow() {
    rm -f "$E2E_DIR/keys"
    mkfifo "$E2E_DIR/keys"
    "$SEQ_SEND" keys <"$E2E_DIR/keys" >"$E2E_DIR/keys.log" 2>&1 9>&- &
    SENDER_PID=$!
    exec 8>"$E2E_DIR/keys"
    e2e_poll 10 keys_there || e2e_fail "seq_send made no port"
    aconnect "$(alsa_port keys out)" "$(alsa_port velorin in)" || e2e_fail "aconnect could not connect keys"
    printf '9%x 40 64\n' "$1" >&8
    e2e_poll 10 has_line "$(printf '9%x 40 64' "$1")" || e2e_fail "the held note did not pass through"
    kill -STOP "$VELORIN_PID"
    local pressure
    pressure=$(printf 'a%x 40 01' "$1")
    printf "$pressure\\n%.0s" $(seq 3000) >&8
    exec 8>&-
    e2e_wait_gone "$SENDER_PID" 10 || e2e_fail "seq_send did not end with its input"
    SENDER_PID=
    kill -CONT "$VELORIN_PID"
    e2e_poll 10 has_line "$(printf '8%x 40 40' "$1")" ||
        e2e_fail "no note-off for the note of the source that went away in the overflow"
}
e2e_log "an overflow of the input's queue"
held_then_overflow 9
e2e_expect_eq "$(grep -c "$OVERFLOW_LINE" "$E2E_DIR/velorin.err")" 1 "lines about dropped messages after the overflow"
e2e_log "a second overflow"
held_then_overflow 10
e2e_expect_eq "$(grep -c "$OVERFLOW_LINE" "$E2E_DIR/velorin.err")" 1 "lines about dropped messages after two overflows"
e2e_close
e2e_wait_exit 10
# The burst's messages, all there: key pressure on channel 1, which nothing else sends.
passed=$(midicsv "$E2E_DIR/flood.mid" | awk -F', *' '$3 == "Poly_aftertouch_c" && $4 == 0' | wc -l)
echo "burst: $passed of $BURST messages passed through"
e2e_expect_eq "$passed" "$BURST" "messages of the burst that passed through"
echo "PASS"
