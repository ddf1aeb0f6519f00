# Runs inside the virtual machine (see run_vm.sh): the real program on a real ALSA sequencer, with
# aseqdump as the receiving client. The output list (and one line, no ALSA ports, from a program
# without the sequencer's module), the default choice, a key click, All Quiet, an instrument pick, a
# Move-mode sweep, aseqdump killed while the Scale plays, and between two aseqdump clients the "Play
# through" menu and following the one played to when it comes back; last, a remembered output that
# comes only after the start.
# The JACK harness serves here too: its lock and tool checks concern only this machine's own /tmp,
# and no JACK server is started.
source "$(dirname "$0")/../e2e/harness.sh"

for tool in aseqdump stdbuf; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is not installed (run ./dev test)"
done
[ -c /dev/snd/seq ] || e2e_fail "the machine has no ALSA sequencer (/dev/snd/seq)"
SEQ_CLIENTS=/proc/asound/seq/clients
[ -r "$SEQ_CLIENTS" ] || e2e_fail "the sequencer does not list its clients in $SEQ_CLIENTS"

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

# The numbers of the clients called NAME, in ascending order. Read from the kernel's own list: a tool
# such as aconnect is a client itself while it runs, and would take the lowest free client number
# from under a client starting at that moment.
alsa_clients() { sed -n "s/^Client *\([0-9]*\) : \"$1\".*/\1/p" "$SEQ_CLIENTS"; }
alsa_client() { alsa_clients "$1" | head -n 1; }
alsa_client_count_is() { [ "$(alsa_clients "$1" | wc -l)" -eq "$2" ]; }
alsa_client_present() { [ -n "$(alsa_client "$1")" ]; }
alsa_client_absent() { ! alsa_client_present "$1"; }

# Waits until aseqdump has seen COUNT subscriptions to its port in all.
subscriptions_at_least() { [ "$(grep -c "Port subscribed" "$E2E_DUMP")" -ge "$1" ]; }
wait_subscriptions() { e2e_poll 10 subscriptions_at_least "$1" || e2e_fail "velorin did not subscribe to aseqdump"; }

# aseqdump [OPTION...] into $E2E_DUMP, waited for until its client is on the sequencer (beside the
# aseqdump clients already there: they all have the same name).
start_aseqdump() {
    local running
    running=$(alsa_clients aseqdump | wc -l)
    stdbuf -oL aseqdump "$@" >"$E2E_DUMP" 2>>"$E2E_DIR/dump.err" &
    DUMP_PID=$!
    e2e_poll 10 alsa_client_count_is aseqdump $((running + 1)) || e2e_fail "aseqdump did not start"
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

# A copy of the program with the sequencer's module out of its reach: one line says so, and the
# sequencer counts as absent.
mkdir "$E2E_DIR/alone"
cp "$VELORIN" "$E2E_DIR/alone/velorin"
list=$("$E2E_DIR/alone/velorin" --list-outputs 2>"$E2E_DIR/alone.err") || e2e_fail "--list-outputs failed without the module"
e2e_expect_eq "$list" "0  built-in  General MIDI synthesizer" "--list-outputs without the sequencer's module"
e2e_expect_eq "$(wc -l <"$E2E_DIR/alone.err")" 1 "lines on stderr without the sequencer's module"
grep -q "^velorin: cannot load the ALSA sequencer's module, its ports are left out: .*velorin_alsa.so: no such file$" \
    "$E2E_DIR/alone.err" || e2e_fail "no line about the missing module: $(cat "$E2E_DIR/alone.err")"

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

# aseqdump goes away while the Scale plays: a second aseqdump, under the same client number, is
# followed while the Scale goes on: it gets the instrument, then the rest of the scale, and a close
# ends the program with exit code 0.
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
start_aseqdump
e2e_wait_messages 4
e2e_messages | grep -q '^90 51 64$' && e2e_fail "the scale ended before the second aseqdump joined"
e2e_close
e2e_wait_exit 15
e2e_expect_eq "$E2E_EXIT" 0 "exit code after aseqdump was killed"
# What the second aseqdump got is the instrument, then the scale's end, from where it joined up to the
# note-off of 81.
e2e_expect_eq "$(e2e_messages | head -n 1)" "c0 00" "the second aseqdump's first message"
received=$(e2e_messages | tail -n +2 | cut -d ' ' -f 1,2)
scale=$(for note in $(seq 35 81); do printf '90 %02x\n80 %02x\n' "$note" "$note"; done)
e2e_expect_eq "$received" "$(tail -n "$(wc -l <<<"$received")" <<<"$scale")" "the scale after aseqdump came back"

# Two aseqdump clients, told apart by their client numbers: the program starts on the first, the
# "Play through" menu moves the playing to the second (All Quiet on the first, the current instrument
# on the second), and the second, killed and started again, is followed by itself.
e2e_log "two aseqdump clients"
e2e_stop_process "$DUMP_PID"
DUMP_PID=
e2e_poll 5 alsa_client_absent aseqdump || e2e_fail "the last aseqdump stayed on the sequencer"
DUMP1=$E2E_DIR/first.log
DUMP2=$E2E_DIR/second.log
DUMP1_PID= DUMP2_PID= HOLDER_PID=
stop_dumps() {
    local status=$1
    e2e_stop_process "$DUMP1_PID"
    e2e_stop_process "$DUMP2_PID"
    e2e_stop_process "$HOLDER_PID"
    [ "$status" -eq 0 ] || tail -n 5 "$DUMP1" "$DUMP2" >&2 2>/dev/null
}
trap 'status=$?; stop_dumps $status; e2e_teardown $status' EXIT
messages_of() { E2E_DUMP=$1 e2e_messages; }
# has FILE LINE: the dump FILE holds the message LINE.
has() { messages_of "$1" | grep -qx "$2"; }
E2E_DUMP=$DUMP1 start_aseqdump
DUMP1_PID=$DUMP_PID
first=$(alsa_client aseqdump)
E2E_DUMP=$DUMP2 start_aseqdump
DUMP2_PID=$DUMP_PID
DUMP_PID=
second=$(alsa_clients aseqdump | grep -vx "$first")
list=$("$VELORIN" --list-outputs) || e2e_fail "--list-outputs failed"
e2e_expect_eq "$list" "0  ALSA  Midi Through:Midi Through Port-0 14:0
1  ALSA  aseqdump:aseqdump $first:0
2  ALSA  aseqdump:aseqdump $second:0
3  built-in  General MIDI synthesizer" "--list-outputs with two aseqdump clients"

e2e_start_velorin
E2E_DUMP=$DUMP1 wait_subscriptions 1
e2e_click $((PICTURE + 290)) $((PICTURE + 110)) # middle C, on the first aseqdump
e2e_poll 5 has "$DUMP1" "90 3c 64" || e2e_fail "the note did not reach the first aseqdump"

# Right-click on the background, wait for the menu's window, then the second aseqdump with the keyboard:
# the title line, Midi Through, the first aseqdump, the second.
e2e_log "Play through the second aseqdump"
menu_shown() { xdotool search --onlyvisible --pid "$VELORIN_PID" 2>/dev/null | grep -qvx "$WID"; }
e2e_click 600 80 3
e2e_poll 10 menu_shown || e2e_fail "the Play through menu did not open"
sleep 1
e2e_key Down Down Down Return # the third port (the heading is no item)
e2e_poll 10 has "$DUMP2" "c0 00" || e2e_fail "no program change reached the second aseqdump: $(messages_of "$DUMP2")"
e2e_expect_eq "$(messages_of "$DUMP1")" "$(echo "90 3c 64"; for note in $(seq 35 81); do printf '80 %02x 64\n' "$note"; done)" \
    "the first aseqdump: the note, then All Quiet"
e2e_click $((PICTURE + 309)) $((PICTURE + 110)) # D
e2e_poll 5 has "$DUMP2" "90 3e 64" || e2e_fail "the next note did not reach the second aseqdump"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 3e 64')" "the second aseqdump"

# The second aseqdump quits: a note goes nowhere and one line says so. A new aseqdump takes the lowest
# free client number, the old one's, so its port has the same name, and the program connects to it by
# itself (nothing subscribes from the receiver's side) and sends the instrument again.
e2e_log "following the second aseqdump"
e2e_stop_process "$DUMP2_PID"
DUMP2_PID=
e2e_poll 5 alsa_client_count_is aseqdump 1 || e2e_fail "the second aseqdump stayed on the sequencer"
e2e_click $((PICTURE + 347)) $((PICTURE + 110)) # G
e2e_poll 5 grep -q 'has gone' "$E2E_DIR/velorin.err" || e2e_fail "no line said the second aseqdump had gone"
e2e_expect_eq "$(grep 'has gone' "$E2E_DIR/velorin.err")" \
    "velorin: MIDI output \"ALSA aseqdump:aseqdump $second:0\" has gone; Velorin plays on silently and reconnects when it comes back" \
    "the line about the lost port"
DUMP2=$E2E_DIR/second-again.log
E2E_DUMP=$DUMP2 start_aseqdump
DUMP2_PID=$DUMP_PID
DUMP_PID=
e2e_expect_eq "$(alsa_clients aseqdump | grep -vx "$first")" "$second" "the returning aseqdump's client number"
now_ms() { date +%s%3N; }
returned=$(now_ms)
# The sequencer announces the new client, and the program looks for its port then.
e2e_poll 3 has "$DUMP2" "c0 00" || e2e_fail "the returning aseqdump did not get the instrument: $(messages_of "$DUMP2")"
echo "the second aseqdump came back: followed after $(($(now_ms) - returned)) ms"
e2e_click $((PICTURE + 328)) $((PICTURE + 110)) # E
e2e_poll 5 has "$DUMP2" "90 40 64" || e2e_fail "the next note did not reach the returned aseqdump"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 40 64')" "the returned aseqdump"
e2e_expect_eq "$(messages_of "$DUMP1" | wc -l)" 48 "messages on the first aseqdump after the switch"
e2e_expect_eq "$(grep -c 'has gone' "$E2E_DIR/velorin.err")" 1 "lines about the lost port"

# Killed and started again at once, as a service manager restarts a synthesizer: the new aseqdump has
# the old one's client number, so its port's name is the same all along, but the subscription went
# with the old client. Its exit and start are two announcements: the program connects again.
e2e_log "the second aseqdump restarted at once"
kill -KILL "$DUMP2_PID"
wait "$DUMP2_PID" 2>/dev/null || true
DUMP2=$E2E_DIR/second-restarted.log
stdbuf -oL aseqdump >"$DUMP2" 2>>"$E2E_DIR/dump.err" &
DUMP2_PID=$!
restarted=$(now_ms)
e2e_poll 10 alsa_client_count_is aseqdump 2 || e2e_fail "the restarted aseqdump did not start"
e2e_expect_eq "$(alsa_clients aseqdump | grep -vx "$first")" "$second" "the restarted aseqdump's client number"
e2e_poll 3 has "$DUMP2" "c0 00" || e2e_fail "the restarted aseqdump did not get the instrument: $(messages_of "$DUMP2")"
echo "the second aseqdump restarted at once: followed after $(($(now_ms) - restarted)) ms"
e2e_click $((PICTURE + 309)) $((PICTURE + 110)) # D
e2e_poll 5 has "$DUMP2" "90 3e 64" || e2e_fail "the next note did not reach the restarted aseqdump"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 3e 64')" "the restarted aseqdump"
e2e_expect_eq "$(grep -c 'has gone' "$E2E_DIR/velorin.err")" 2 "lines about the lost port, with the restart"

# Once more, while another client takes the old client number: the returning aseqdump gets a new one,
# and the program still takes it for its port, not the first aseqdump, whose name is the same.
e2e_log "following the second aseqdump under a new client number"
e2e_stop_process "$DUMP2_PID"
DUMP2_PID=
e2e_poll 5 alsa_client_count_is aseqdump 1 || e2e_fail "the second aseqdump stayed on the sequencer"
lost_again() { [ "$(grep -c 'has gone' "$E2E_DIR/velorin.err")" -eq 3 ]; }
e2e_poll 5 lost_again || e2e_fail "no line said the second aseqdump had gone again"
arecordmidi -p 14:0 "$E2E_DIR/holder.mid" 2>>"$E2E_DIR/dump.err" &
HOLDER_PID=$!
e2e_poll 10 alsa_client_present arecordmidi || e2e_fail "arecordmidi did not start"
e2e_expect_eq "$(alsa_client arecordmidi)" "$second" "the client number arecordmidi took"
DUMP2=$E2E_DIR/second-renumbered.log
E2E_DUMP=$DUMP2 start_aseqdump
DUMP2_PID=$DUMP_PID
DUMP_PID=
renumbered=$(alsa_clients aseqdump | grep -vx "$first")
[ "$renumbered" != "$second" ] || e2e_fail "the returning aseqdump got its old client number $second again"
e2e_poll 3 has "$DUMP2" "c0 00" || e2e_fail "the aseqdump back as client $renumbered did not get the instrument"
e2e_click $((PICTURE + 366)) $((PICTURE + 110)) # A
e2e_poll 5 has "$DUMP2" "90 45 64" || e2e_fail "the next note did not reach the aseqdump back as client $renumbered"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 45 64')" "the aseqdump back under a new number"
e2e_expect_eq "$(messages_of "$DUMP1" | wc -l)" 48 "messages on the first aseqdump after the second came back"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code after following"

# The remembered output is not there at start: the automatic choice plays meanwhile (Midi Through is
# left out, so the built-in synthesizer), and when aseqdump comes, the sequencer's announcement of it
# has the program connect at once. The safety look alone would find it up to 5 s later. aseqdump starts
# once the program holds its client for the output it waits for, a client without a port (the port is
# made on connecting) that stays: the listing's and the input's are without one only for a moment.
# Without the announcement that client is made at the first safety look, and the next comes 5 s later.
e2e_log "a remembered output that comes after the start"
for pid in "$DUMP1_PID" "$DUMP2_PID" "$HOLDER_PID"; do
    e2e_stop_process "$pid"
done
DUMP1_PID= DUMP2_PID= HOLDER_PID=
e2e_poll 5 alsa_client_absent aseqdump || e2e_fail "the aseqdump clients stayed on the sequencer"
mkdir -p "$XDG_CONFIG_HOME/velorin"
printf '[output]\nkind=port\napi=ALSA\nname=aseqdump:aseqdump 140:0\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
portless_velorin() {
    awk 'function check() { if (name == "\"velorin\"" && !ports) print number }
        /^Client/ { check(); number = $2; name = $4; ports = 0 }
        /^  Port/ { ports++ }
        END { check() }' "$SEQ_CLIENTS" | head -n 1
}
waiting_client= waiting_since=
waiting_client_stays() {
    local client now
    client=$(portless_velorin)
    now=$(now_ms)
    [ "$client" = "$waiting_client" ] || { waiting_client=$client waiting_since=$now; }
    [ -n "$waiting_client" ] && [ $((now - waiting_since)) -ge 500 ]
}
"$VELORIN" >"$E2E_DIR/velorin.out" 2>"$E2E_DIR/velorin.err" 9>&- &
VELORIN_PID=$!
e2e_poll 20 waiting_client_stays || e2e_fail "velorin made no client for the output it waits for: $(cat "$SEQ_CLIENTS")"
DUMP2=$E2E_DIR/late.log
E2E_DUMP=$DUMP2 start_aseqdump
DUMP2_PID=$DUMP_PID
DUMP_PID=
appeared=$(now_ms)
e2e_poll 10 has "$DUMP2" "c0 00" || e2e_fail "the late aseqdump did not get the instrument: $(messages_of "$DUMP2")"
followed=$(($(now_ms) - appeared))
echo "the remembered aseqdump came after the start: followed after $followed ms"
# Well below the safety look's 5 s, with room for the emulated machine's load.
[ "$followed" -lt 2500 ] ||
    e2e_fail "the late aseqdump was followed after $followed ms, by the safety look rather than the announcement"
e2e_poll 20 e2e_window_shown || e2e_fail "the velorin window did not appear"
xdotool windowfocus "$WID" 2>/dev/null || true
e2e_click $((PICTURE + 290)) $((PICTURE + 110)) # middle C
e2e_poll 5 has "$DUMP2" "90 3c 64" || e2e_fail "the note did not reach the late aseqdump"
e2e_expect_eq "$(messages_of "$DUMP2")" "$(printf 'c0 00\n90 3c 64')" "the late aseqdump"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code after the late output"
echo "PASS"
