# Runs inside the virtual machine (see run_vm.sh), started with the snd-virmidi module: its sound card's
# sequencer ports are kernel clients, as a USB keyboard's are, and `amidi -p hw:0,N` makes bytes arrive
# from client 16+N. Velorin, started without --input, listens to them: a note-on and a note-off sent
# with amidi reach aseqdump through it. Then aplaymidi, connected to velorin:in, plays a file that
# ends with a note still on: when it exits, the note-off must reach aseqdump all the same.
source "$(dirname "$0")/../e2e/harness.sh"

for tool in aseqdump stdbuf amidi aplaymidi csvmidi; do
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
# True once client 16 (the first virtual MIDI port) is connected to Velorin's input port.
subscribed() {
    local address
    address=$(alsa_port velorin in)
    [ -n "$address" ] && awk '/^Client +16 /,/^Client +17 /' "$SEQ_CLIENTS" | grep -Eq "Connecting To:.*[ ,]$address([,[ ]|$)"
}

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
echo "PASS"
