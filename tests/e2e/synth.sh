# Helpers for the end-to-end tests of the built-in synthesizer, sourced after harness.sh. The
# synthesizer plays into a WAV file in real time, so the file's length tells where "now" is in it.
: "${WAV_PROBE:?WAV_PROBE must name the wav_probe helper}"

WAV=$E2E_DIR/take.wav
A4=(388 131)       # picture (372, 115): the white key of note 69
MIDDLE_C=(305 131) # picture (289, 115): note 60
ALL_QUIET=(640 212)

# Seconds of audio in the file so far: 48 kHz, 16-bit stereo after a 44-byte header. Six decimals, as
# soxi gives them: rounded to the millisecond, a header that is up to date read as ahead of the file.
wav_now() {
    awk -v bytes="$(stat -c %s "$WAV")" 'BEGIN { printf "%.6f\n", (bytes - 44) / 192000 }'
}

# wav_measure START DURATION KEY: one figure of `wav_probe measure` (peak_db, fundamental, upper_share).
wav_measure() {
    "$WAV_PROBE" measure "$WAV" "$1" "$2" | awk -v key="$3" '$1 == key { print $2 }'
}

# wav_onset FROM: the first moment after FROM at which the file reaches -40 dBFS.
wav_onset() {
    local onset
    onset=$("$WAV_PROBE" onset "$WAV" "$1" -40)
    awk -v t="$onset" 'BEGIN { exit !(t >= 0) }' || e2e_fail "nothing sounds after ${1}s"
    echo "$onset"
}

# expect_near ACTUAL EXPECTED TOLERANCE-FRACTION WHAT
expect_near() {
    e2e_log "$4: $1"
    awk -v a="$1" -v e="$2" -v f="$3" 'BEGIN { d = a - e; if (d < 0) d = -d; exit !(d <= e * f) }' ||
        e2e_fail "$4: expected $2 within $(awk -v f="$3" 'BEGIN { print f * 100 }')%, got $1"
}

# expect_below ACTUAL LIMIT WHAT
expect_below() {
    e2e_log "$3: $1"
    awk -v a="$1" -v l="$2" 'BEGIN { exit !(a < l) }' || e2e_fail "$3: expected below $2, got $1"
}

# Waits until the synthesizer has started writing its file.
wait_for_wav() {
    e2e_poll 10 test -s "$WAV" || e2e_fail "the built-in synthesizer wrote no audio file"
}

# expect_one_line PATTERN: velorin's stderr is exactly one line, and it matches PATTERN.
expect_one_line() {
    e2e_expect_eq "$(wc -l <"$E2E_DIR/velorin.err")" 1 "lines on stderr ($(cat "$E2E_DIR/velorin.err"))"
    grep -q "$1" "$E2E_DIR/velorin.err" || e2e_fail "stderr does not say \"$1\": $(cat "$E2E_DIR/velorin.err")"
}
