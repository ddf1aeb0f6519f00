# Named pipes as --midi-file and --audio-file: nothing ever waits on a pipe. The MIDI file is rewritten
# in place every half second, which a pipe cannot take: with no reader, a reader, or a reader that
# stopped, the program ends at once with exit code 2 and one line that says why and what to do. The
# audio file streams into a pipe: a reader gets a WAV that holds the note played; a pipe no program
# reads is one line and the window keeps working; a reader that stops reading costs sound, with one
# line, and one that goes away ends the stream with one line; and each time the program closes
# within 2 s.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"

READER_PID=
stop_reader() {
    [ -n "$READER_PID" ] || return 0
    kill -CONT "$READER_PID" 2>/dev/null || true
    e2e_stop_process "$READER_PID"
    READER_PID=
}
trap 'status=$?; stop_reader; e2e_teardown $status' EXIT

now_ms() { date +%s%3N; }
err_lines() { grep -c "$1" "$E2E_DIR/velorin.err" || true; }

# start_reader PIPE OUT: a program reading the pipe into OUT, as `cat PIPE > take.wav` would.
start_reader() {
    cat "$1" >"$2" 9>&- &
    READER_PID=$!
}

# close_in_time WHAT: asks the window to close; the program must end within 2 s, with exit code 0.
close_in_time() {
    local asked
    asked=$(now_ms)
    e2e_close
    e2e_wait_exit 5
    local took=$(($(now_ms) - asked))
    e2e_log "$1: closed in $took ms"
    [ "$took" -le 2000 ] || e2e_fail "$1: closing took $took ms"
    e2e_expect_eq "$E2E_EXIT" 0 "$1: exit code"
}

e2e_start_x

# The MIDI file.
refused="velorin: cannot write the MIDI file \"$E2E_DIR/take.mid\": it is a pipe or a terminal, and the MIDI file is rewritten complete every half second, which only a file can take; give the path of a file (other programs can read it while Velorin plays)"
for reader in none reading stopped; do
    rm -f "$E2E_DIR/take.mid"
    mkfifo "$E2E_DIR/take.mid"
    case $reader in
    reading) start_reader "$E2E_DIR/take.mid" "$E2E_DIR/read.mid" ;;
    stopped) start_reader "$E2E_DIR/take.mid" "$E2E_DIR/read.mid"; kill -STOP "$READER_PID" ;;
    esac
    status=0
    timeout -k 1 10 "$VELORIN" --output none --midi-file "$E2E_DIR/take.mid" \
        >"$E2E_DIR/velorin.out" 2>"$E2E_DIR/velorin.err" 9>&- || status=$?
    e2e_expect_eq "$status" 2 "exit code with a MIDI file pipe ($reader)"
    e2e_expect_eq "$(cat "$E2E_DIR/velorin.err")" "$refused" "the line about the MIDI file pipe ($reader)"
    [ ! -s "$E2E_DIR/read.mid" ] || e2e_fail "the MIDI file pipe's reader got bytes ($reader)"
    stop_reader
done
echo "a MIDI file pipe is refused"

# wav_reaches SECONDS: the file read so far holds that much sound.
wav_reaches() { awk -v now="$(wav_now)" -v t="$1" 'BEGIN { exit !(now >= t) }'; }

# The audio file: a pipe no program reads.
PIPE=$E2E_DIR/pipe.wav
mkfifo "$PIPE"
e2e_start_velorin --audio-file "$PIPE"
e2e_poll 10 grep -q 'audio file' "$E2E_DIR/velorin.err" || e2e_fail "no line about the unread audio pipe"
e2e_expect_eq "$(cat "$E2E_DIR/velorin.err")" \
    "velorin: cannot write the audio file \"$PIPE\": it is a pipe that no program reads; start the program that reads it before Velorin" \
    "the line about the unread audio pipe"
close_in_time "an audio pipe no program reads"

# A reader: it gets a WAV stream with the note in it.
WAV=$E2E_DIR/read.wav
start_reader "$PIPE" "$WAV"
e2e_start_velorin --audio-file "$PIPE"
wait_for_wav
struck=$(wav_now)
e2e_click "${A4[@]}"
e2e_poll 5 wav_reaches "$(awk -v t="$struck" 'BEGIN { print t + 1 }')" ||
    e2e_fail "the reader did not get a second of sound after the note"
close_in_time "an audio pipe with a reader"
e2e_wait_gone "$READER_PID" 5 || e2e_fail "the reader did not see the end of the stream"
READER_PID=
[ ! -s "$E2E_DIR/velorin.err" ] || e2e_fail "stderr with a reader: $(cat "$E2E_DIR/velorin.err")"
expect_near "$(wav_measure "$(wav_onset "$struck")" 0.5 fundamental)" 440 0.01 "note 69 read from the pipe"

# A reader that stops reading: the pipe fills, sound is left out with one line, closing is not held up.
WAV=$E2E_DIR/stalled.wav
start_reader "$PIPE" "$WAV"
e2e_start_velorin --audio-file "$PIPE"
wait_for_wav
kill -STOP "$READER_PID"
e2e_poll 10 grep -q 'does not keep up' "$E2E_DIR/velorin.err" || e2e_fail "no line said the reader did not keep up"
e2e_click "${A4[@]}"
close_in_time "an audio pipe whose reader stopped"
e2e_expect_eq "$(err_lines .)" 1 "lines about the stopped reader ($(cat "$E2E_DIR/velorin.err"))"
stop_reader

# A reader that goes away: one line, the window keeps working.
WAV=$E2E_DIR/gone.wav
start_reader "$PIPE" "$WAV"
e2e_start_velorin --audio-file "$PIPE"
wait_for_wav
stop_reader
e2e_poll 10 grep -q 'the program reading the pipe closed it' "$E2E_DIR/velorin.err" ||
    e2e_fail "no line said the reader went away: $(cat "$E2E_DIR/velorin.err")"
e2e_click "${A4[@]}"
close_in_time "an audio pipe whose reader went away"
e2e_expect_eq "$(err_lines .)" 1 "lines about the reader that went away ($(cat "$E2E_DIR/velorin.err"))"
echo "PASS"
