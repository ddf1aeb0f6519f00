# Helpers for the tests of --midi-file, sourced after harness.sh. The files are read with midicsv, a
# reader this project did not write: it fails on a malformed file.
command -v midicsv >/dev/null || e2e_fail "midicsv is not installed (run ./dev test)"

# The receiver (midi_stamp) the test starts into STAMP_PID; the harness stops velorin, the dump and
# the server, and the receiver goes before them.
STAMP_PID=
stop_stamp_first() {
    local status=$?
    set +e
    e2e_stop_process "$STAMP_PID"
    (exit $status)
    e2e_teardown
}
trap stop_stamp_first EXIT

KEY_C4=(305 131)  # window positions: the white key of note 60
KEY_A4=(388 131)  # note 69
TEMPO=(206 281)   # the tempo slider
RANDOM1=(218 194)
SCALE=(70 194)
ALL_QUIET=(640 212)

# The file as midicsv reads it; fails the test when midicsv cannot.
midi_csv() {
    local csv=$E2E_DIR/$(basename "$1").csv
    midicsv "$1" >"$csv" 2>"$csv.err" || e2e_fail "midicsv cannot read $1: $(cat "$csv.err")"
    cat "$csv"
}

# The channel messages of a file as "TIME BYTES...", e.g. "120 90 3c 64": the same bytes as the
# dump's lines, channel 1 being 0 in the status byte.
midi_file_messages() {
    midi_csv "$1" | awk -F', *' '
        $3 == "Note_on_c" { printf "%d %02x %02x %02x\n", $2, 144 + $4, $5, $6 }
        $3 == "Note_off_c" { printf "%d %02x %02x %02x\n", $2, 128 + $4, $5, $6 }
        $3 == "Program_c" { printf "%d %02x %02x\n", $2, 192 + $4, $5 }
        $3 == "Poly_aftertouch_c" { printf "%d %02x %02x %02x\n", $2, 160 + $4, $5, $6 }
        $3 == "Control_c" { printf "%d %02x %02x %02x\n", $2, 176 + $4, $5, $6 }
        $3 == "Channel_aftertouch_c" { printf "%d %02x %02x\n", $2, 208 + $4, $5 }
        $3 == "Pitch_bend_c" { printf "%d %02x %02x %02x\n", $2, 224 + $4, $5 % 128, int($5 / 128) }
        $3 ~ /_c$/ && $3 !~ /^(Note_on|Note_off|Program|Poly_aftertouch|Control|Channel_aftertouch|Pitch_bend)_c$/ {
            printf "%d unexpected %s\n", $2, $3 }'
}

# midi_file_frame FILE: checks what every file of the program has around its messages: format 0, one
# track, 500 ticks a quarter note, a tempo of 500000 us a quarter note at time 0, the first message at
# time 0, and an End of Track after the last message.
midi_file_frame() {
    local csv
    csv=$(midi_csv "$1")
    e2e_expect_eq "$(head -n 3 <<<"$csv")" $'0, 0, Header, 0, 1, 500\n1, 0, Start_track\n1, 0, Tempo, 500000' \
        "start of $1"
    e2e_expect_eq "$(tail -n 1 <<<"$csv")" "0, 0, End_of_file" "end of $1"
    local end_line last_time
    end_line=$(tail -n 2 <<<"$csv" | head -n 1)
    [[ $end_line == "1, "*", End_track" ]] || e2e_fail "$1 does not end with End of Track: $end_line"
    [[ $(midi_file_messages "$1" | sed -n 1p) == "0 "* ]] || e2e_fail "the first message of $1 is not at time 0"
    last_time=$(midi_file_messages "$1" | tail -n 1 | cut -d' ' -f1)
    [ "$(cut -d, -f2 <<<"$end_line")" -ge "$last_time" ] || e2e_fail "End of Track of $1 comes before its last message"
}
