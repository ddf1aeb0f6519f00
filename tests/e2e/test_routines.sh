# Real clicks on Random 1 and Scale against a real MIDI peer: the notes, their pauses read from the
# dump's timestamps, and a close request during Scale that lets the scale finish before the program
# ends with exit code 0.
source "$(dirname "$0")/harness.sh"

pause_ms=30
frames_per_ms=48

# Note-on and note-off lines ("FRAME STATUS NOTE") from message number FIRST on.
notes_from() { e2e_timed_messages | tail -n +"$1" | awk '$2 == "90" || $2 == "80" { print $1, $2, $3 }'; }

# Median of the numbers on stdin, in milliseconds rounded to the nearest one.
median_ms() {
    sort -n | awk -v f=$frames_per_ms '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%d\n", m / f + 0.5 }'
}

# Frames from each note-on to the next note-on, and from each note-on to its note-off.
step_frames() { awk '$2 == "90" { if (on != "") print $1 - on; on = $1 }'; }
hold_frames() { awk '$2 == "90" { on[$3] = $1 } $2 == "80" && ($3 in on) { print $1 - on[$3]; delete on[$3] }'; }

expect_near() {
    local actual=$1 expected=$2 slack=$3 what=$4
    [ "$actual" -ge $((expected - slack)) ] && [ "$actual" -le $((expected + slack)) ] ||
        e2e_fail "$what: expected ${expected} ms (± ${slack}), got ${actual} ms"
}

e2e_start

# Tempo: End puts the slider at 1000 (no pause), each Page Up takes it 2 back.
e2e_click 206 281
e2e_key End $(printf 'Prior %.0s' $(seq $((pause_ms / 2))))
sleep 0.2
e2e_expect_eq "$(e2e_message_count)" 0 "messages before any routine"

e2e_click 218 194 # Random 1
e2e_wait_messages 100 20
random=$(notes_from 1)
e2e_expect_eq "$(awk '$2 == "90" { print $3 }' <<<"$random" | head -n 10 | xargs)" \
    "$(printf '%02x ' 75 56 80 58 78 37 78 46 50 65 | xargs)" "first notes of Random 1"
e2e_expect_eq "$(grep -c ' 90 ' <<<"$random")" 50 "notes of Random 1"
e2e_expect_eq "$(awk '{ print $2 }' <<<"$random" | uniq -c | awk '{ print $1 }' | sort -u)" 1 \
    "note-ons and note-offs alternate"
expect_near "$(hold_frames <<<"$random" | median_ms)" $pause_ms 3 "median note-on to note-off in Random 1"
expect_near "$(step_frames <<<"$random" | median_ms)" $pause_ms 3 "median step of Random 1"

e2e_click 70 194 # Scale
e2e_wait_messages 120 10
e2e_close
sleep 0.2
e2e_window_shown || e2e_fail "the window left the screen while Scale was playing"
e2e_wait_exit 20
e2e_expect_eq "$E2E_EXIT" 0 "exit code"

scale=$(notes_from 101)
expected=$(for note in $(seq 35 81); do printf '90 %02x\n80 %02x\n' "$note" "$note"; done)
e2e_expect_eq "$(awk '{ print $2, $3 }' <<<"$scale")" "$expected" "Scale after the close request"
expect_near "$(hold_frames <<<"$scale" | median_ms)" $pause_ms 3 "median note-on to note-off in Scale"
echo "PASS"
