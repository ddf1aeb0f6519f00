# --midi-file with every kind of output. Through a JACK port: an instrument chosen by typing (a program
# change and its preview), two keys, a Random 1 at a fast tempo and All Quiet; the file, read by
# midicsv, holds every message of the dump in the same order with the same bytes, and its times match
# the moments of sending. Ended by a close request, and by SIGTERM. Then --output none, ended by a close
# request and by SIGKILL, the built-in synthesizer writing its WAV file, and a path that cannot be written.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"
: "${MIDI_STAMP:?MIDI_STAMP must name the midi_stamp helper}"


# Plays the session and waits for each part to reach the dump; the tempo slider at 20 ms a step.
play_session() {
    e2e_key Tab Tab
    e2e_type t
    e2e_wait_messages 2
    e2e_click "${KEY_C4[@]}"
    e2e_click "${KEY_A4[@]}"
    e2e_wait_messages 4
    e2e_click "${TEMPO[@]}"
    e2e_key End $(printf 'Prior %.0s' $(seq 10))
    e2e_click "${RANDOM1[@]}"
    e2e_wait_messages 104 20
    e2e_click "${ALL_QUIET[@]}"
    e2e_wait_messages 151
    sleep 0.2
}

# The JACK receiver that stamps each message with the span of its sending (see midi_stamp.c),
# connected to the program's port beside the dump.
start_stamp() {
    "$MIDI_STAMP" stamp >"$E2E_DIR/stamp$1.log" 2>"$E2E_DIR/stamp.err" 9>&- &
    STAMP_PID=$!
    e2e_poll 10 e2e_port_present stamp:input || e2e_fail "midi_stamp did not register its port"
    e2e_poll 10 e2e_port_present velorin:out || e2e_fail "velorin's port did not appear"
    timeout 10 jack_connect velorin:out stamp:input || e2e_fail "could not connect velorin to midi_stamp"
}

# check_session FILE STAMPS: the file holds the dump's messages, and its times match the moments of
# sending that the receiver saw (the dump's own frame numbers are quantised to the 2.67 ms period and fall
# behind at every missed cycle, so they are only used for the bytes). The file's time 0 on the monotonic
# clock is placed as late as no message reaching the port before its sending allows; then each message's
# lateness is how far the start of its sending span lies after its time in the file. Rounding to the
# millisecond takes up to 1 ms of it. Every message must be within 2 ms, which is the same as: between any
# two messages the file's interval matches the receiver's within 2 ms. One exception, bounded: the program
# stamps a message as it hands it to its output's thread, and on a loaded machine that thread can be
# woken a few milliseconds late, so the message reaches the port a cycle or two later than its time says
# (seen here: up to 7 of 151 messages, by up to 6 ms). Up to one message in ten may be late by up to
# 20 ms; the log lists them. A clock, unit or scale fault moves most messages, by far more.
check_session() {
    local file=$1 stamps=$2
    midi_file_frame "$file"
    e2e_expect_eq "$(midi_file_messages "$file" | cut -d' ' -f2-)" "$(e2e_messages)" "messages of $file"
    e2e_expect_eq "$(cut -d' ' -f3- "$stamps")" "$(e2e_messages)" "messages seen by midi_stamp"
    local result
    result=$(paste -d' ' <(midi_file_messages "$file" | cut -d' ' -f1) "$stamps" | awk '
        { from[NR] = $2 / 1e6 - $1; to = $3 / 1e6 - $1; if (NR == 1 || to < zero) zero = to
          what[NR] = sprintf("%s %s %s at %d ms", $4, $5, $6, $1) }
        END { for (i = 1; i <= NR; i++) { late = from[i] - zero
                  if (late > 2) { n++; if (late > worst) worst = late; list = list sprintf("; %s: %.1f ms", what[i], late) }
                  else if (late > bulk) bulk = late }
              printf "%.3f %d %.3f %d\n%s\n", bulk, n, worst, NR, list }')
    local bulk late worst count list
    { read -r bulk late worst count; read -r list || true; } <<<"$result"
    e2e_log "$file: $count messages within $bulk ms of their sending; $late late, by up to $worst ms$list"
    awk -v b="$bulk" -v n="$late" -v w="$worst" -v c="$count" 'BEGIN { exit !(b <= 2 && n * 10 <= c && w <= 20) }' ||
        e2e_fail "the times of $file do not match the moments of sending: $count messages within $bulk ms, $late late$list"
}

e2e_start_jack
e2e_start_x
e2e_start_dump
for ending in close TERM; do
    MID=$E2E_DIR/$ending.mid
    e2e_start_velorin --midi-file "$MID"
    start_stamp "$ending"
    play_session
    if [ $ending = close ]; then e2e_close; else kill -TERM "$VELORIN_PID"; fi
    e2e_wait_exit
    e2e_expect_eq "$E2E_EXIT" 0 "exit code after $ending"
    e2e_stop_process "$STAMP_PID"
    STAMP_PID=
    [ -s "$E2E_DIR/velorin.err" ] && e2e_fail "stderr after $ending: $(cat "$E2E_DIR/velorin.err")"
    check_session "$MID" "$E2E_DIR/stamp$ending.log"
    e2e_log "first lines of $MID:"
    midi_csv "$MID" | sed -n 1,8p >&2
    # The next session gets a dump of its own.
    e2e_stop_process "$DUMP_PID"
    e2e_poll 5 e2e_port_absent dump:input
    E2E_DUMP=$E2E_DIR/dump-after-$ending.log
    e2e_start_dump
done

# From here on no JACK server runs: a JACK client killed outright can leave libjack's shared state locked
# for every later client on the machine.
e2e_stop_process "$DUMP_PID"
DUMP_PID=
e2e_poll 5 e2e_port_absent dump:input
e2e_stop_process "$JACK_PID"
JACK_PID=

# No output (closed, and killed with SIGKILL), and the built-in synthesizer into a WAV file: the file
# has the key and All Quiet. SIGKILL gives the program no chance to finish the file: what it wrote at its
# last write, half a second at most before, is a complete file.
expected=$(printf '90 45 64\n'; for note in $(seq 35 81); do printf '80 %02x 64\n' "$note"; done)
for run in none killed synth; do
    MID=$E2E_DIR/$run.mid
    options=(--output "$([ $run = synth ] && echo synth || echo none)" --midi-file "$MID")
    [ $run = synth ] && options+=(--audio-file "$E2E_DIR/take.wav")
    e2e_start_velorin "${options[@]}"
    e2e_click "${KEY_A4[@]}"
    e2e_click "${ALL_QUIET[@]}"
    sleep 0.6
    if [ $run = killed ]; then kill -KILL "$VELORIN_PID"; else e2e_close; fi
    e2e_wait_exit
    e2e_expect_eq "$E2E_EXIT" "$([ $run = killed ] && echo 137 || echo 0)" "exit code ($run)"
    midi_file_frame "$MID"
    e2e_expect_eq "$(midi_file_messages "$MID" | cut -d' ' -f2-)" "$expected" "messages ($run)"
done
[ "$(stat -c %s "$E2E_DIR/take.wav")" -gt 44 ] || e2e_fail "the WAV file beside the MIDI file is empty"

# A folder that does not exist: one line, exit code 2, and no window at any moment.
"$VELORIN" --midi-file "$E2E_DIR/missing/take.mid" >"$E2E_DIR/velorin.out" 2>"$E2E_DIR/velorin.err" 9>&- &
VELORIN_PID=$!
deadline=$((SECONDS + 10))
while e2e_alive "$VELORIN_PID"; do
    e2e_window_shown && e2e_fail "a window showed for a MIDI file that cannot be written"
    sleep 0.02
    [ $SECONDS -lt $deadline ] || e2e_fail "velorin did not end for a MIDI file that cannot be written"
done
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 2 "exit code for a missing folder"
e2e_expect_eq "$(cat "$E2E_DIR/velorin.err")" \
    "velorin: cannot write the MIDI file \"$E2E_DIR/missing/take.mid\": no such folder" "stderr for a missing folder"
[ -e "$E2E_DIR/missing" ] && e2e_fail "the missing folder was created"
echo "PASS"
