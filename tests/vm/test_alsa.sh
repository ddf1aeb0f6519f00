# Runs inside the virtual machine (see run_vm.sh): the real program on a real ALSA sequencer, with
# aseqdump as the receiving client. The output list, the default choice, a key click, All Quiet, an
# instrument pick, a Move-mode sweep, and aseqdump killed while the Scale plays.
# The JACK harness serves here too: its lock and tool checks concern only this machine's own /tmp,
# and no JACK server is started.
source "$(dirname "$0")/../e2e/harness.sh"

for tool in aseqdump aconnect stdbuf; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is not installed (run ./dev test)"
done
[ -c /dev/snd/seq ] || e2e_fail "the machine has no ALSA sequencer (/dev/snd/seq)"

# aseqdump's events as the MIDI bytes that were sent, one message a line like "90 3c 64"; the
# sequencer's own notices (from client 0) are left out, any other event shows up as unexpected.
e2e_messages() {
    awk '$1 ~ /^[0-9]+:[0-9]+$/ && $1 !~ /^0:/ {
        rest = substr($0, length($1) + 1)
        if (!match(rest, /[0-9]/)) { print "unexpected:" rest; next }
        name = substr(rest, 1, RSTART - 1)
        gsub(/^ +| +$/, "", name)
        split(substr(rest, RSTART), v, /[^0-9]+/)
        if (name == "Note on") printf "%02x %02x %02x\n", 144 + v[1], v[2], v[3]
        else if (name == "Note off") printf "%02x %02x %02x\n", 128 + v[1], v[2], v[3]
        else if (name == "Program change") printf "%02x %02x\n", 192 + v[1], v[2]
        else if (name == "Control change") printf "%02x %02x %02x\n", 176 + v[1], v[2], v[3]
        else print "unexpected: " name " " substr(rest, RSTART)
    }' "$E2E_DUMP"
}

alsa_client() { aconnect -o 2>/dev/null | sed -n "s/^client \([0-9]*\): '$1'.*/\1/p" | head -n 1; }
alsa_client_present() { [ -n "$(alsa_client "$1")" ]; }
alsa_client_absent() { ! alsa_client_present "$1"; }

# Waits until aseqdump has seen COUNT subscriptions to its port in all.
subscriptions_at_least() { [ "$(grep -c "Port subscribed" "$E2E_DUMP")" -ge "$1" ]; }
wait_subscriptions() { e2e_poll 10 subscriptions_at_least "$1" || e2e_fail "velorin did not subscribe to aseqdump"; }

# aseqdump [OPTION...] into $E2E_DUMP, waited for until its client is on the sequencer.
start_aseqdump() {
    stdbuf -oL aseqdump "$@" >"$E2E_DUMP" 2>"$E2E_DIR/dump.err" &
    DUMP_PID=$!
    e2e_poll 10 alsa_client_present aseqdump || e2e_fail "aseqdump did not start"
}

PICTURE=16                      # the keyboard picture's position in the window
ALL_QUIET=(640 212)
MOVE_MODE=(668 133)
SCALE=(70 194)
note_ons() { printf '90 %02x 64\n' "$@"; }
# The line from each key's label meets the keyboard on row 80 within the key, right to left.
LEADERS="488 479 471 463 452 440 429 421 413 402 390 380 372 363 355 347 336 324 313 305 297 286 274 264
    256 247 239 230 220 208 198 190 181 170 158 148 139 131 123 115 104 92 82 73 65 55 42"

e2e_log "output list"
start_aseqdump
e2e_poll 10 alsa_client_present "Midi Through" || e2e_fail "the sequencer has no Midi Through client"
dump_client=$(alsa_client aseqdump)
list=$("$VELORIN" --list-outputs) || e2e_fail "--list-outputs failed"
e2e_expect_eq "$list" "0  ALSA  Midi Through:Midi Through Port-0 14:0
1  ALSA  aseqdump:aseqdump $dump_client:0
2  built-in  General MIDI synthesizer" "--list-outputs"

# No --output: the first port that is not Midi Through, aseqdump.
e2e_log "default choice"
e2e_start_x
e2e_start_velorin
wait_subscriptions 1

# Tab from the loudness slider, which has the focus at start, past Key Strike into the instrument
# box: "t" chooses Tubular bells, its program change followed by the middle C preview.
e2e_log "instrument, click, All Quiet"
e2e_key Tab Tab
e2e_type t
e2e_wait_messages 2
e2e_expect_eq "$(e2e_messages)" $'c0 0e\n90 3c 64' "choosing Tubular bells"

e2e_click $((PICTURE + 290)) $((PICTURE + 110)) # middle C
e2e_wait_messages 3
e2e_expect_eq "$(e2e_messages | tail -n +3)" "90 3c 64" "a click on middle C"

e2e_click "${ALL_QUIET[@]}"
e2e_wait_messages 50
e2e_expect_eq "$(e2e_messages | tail -n +4)" "$(for note in $(seq 35 81); do printf '80 %02x 64\n' "$note"; done)" \
    "All Quiet"

# Move mode: a sweep right to left along row 80 plays every key once. Qt merges pointer moves that
# pile up, so each move is waited for before the next.
e2e_log "Move-mode sweep"
e2e_click "${MOVE_MODE[@]}"
sleep 0.2
count=$(e2e_message_count)
for x in $LEADERS; do
    xdotool mousemove $((PICTURE + x)) $((PICTURE + 80))
    count=$((count + 1))
    e2e_wait_messages $count
done
sleep 0.2
e2e_expect_eq "$(e2e_messages | tail -n +51)" "$(note_ons $(seq 81 -1 35))" "Move-mode sweep"

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"

# aseqdump goes away while the Scale plays: a second aseqdump subscribed to the program's port
# afterwards still receives the rest of the scale, and a close ends the program with exit code 0.
e2e_log "aseqdump killed during Scale"
e2e_start_velorin
wait_subscriptions 2
before=$(e2e_message_count)
e2e_click "${SCALE[@]}"
e2e_wait_messages $((before + 6))
kill -KILL "$DUMP_PID"
wait "$DUMP_PID" 2>/dev/null || true
DUMP_PID=
e2e_poll 5 alsa_client_absent aseqdump || e2e_fail "the killed aseqdump stayed on the sequencer"
E2E_DUMP=$E2E_DIR/dump2.log
start_aseqdump -p velorin:0
e2e_wait_messages 4
e2e_messages | grep -q '^90 51 64$' && e2e_fail "the scale ended before the second aseqdump joined"
e2e_close
e2e_wait_exit 15
e2e_expect_eq "$E2E_EXIT" 0 "exit code after aseqdump was killed"
# What the second aseqdump got is the scale's end, from where it joined up to the note-off of 81.
received=$(e2e_messages | cut -d ' ' -f 1,2)
scale=$(for note in $(seq 35 81); do printf '90 %02x\n80 %02x\n' "$note" "$note"; done)
e2e_expect_eq "$received" "$(tail -n "$(wc -l <<<"$received")" <<<"$scale")" "the scale after aseqdump came back"
echo "PASS"
