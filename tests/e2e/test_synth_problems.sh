# The built-in synthesizer when something is missing: a missing or broken SoundFont (one line, then
# the standard SoundFont plays), no SoundFont anywhere (one line, silence), no audio output at all (one
# line). Each time the window goes on working and a close ends the program with exit code 0. SIGINT and
# SIGTERM end it the same way, with a complete audio file. With a JACK server running and no PulseAudio,
# the synthesizer plays through JACK, connected to the system's playback ports.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"

# No PulseAudio or ALSA device of the machine running the test may answer.
export PULSE_SERVER=unix:$E2E_DIR/no-pulse ALSA_CONFIG_PATH=/dev/null

# play_a4 OPTION...: starts velorin with the options and an audio file, strikes note 69 and silences
# it; the moment of the strike in the file is in $STRUCK.
play_a4() {
    WAV=$E2E_DIR/take$((++takes)).wav
    e2e_start_velorin "$@" --audio-file "$WAV"
    wait_for_wav
    sleep 0.3
    STRUCK=$(wav_now)
    e2e_click "${A4[@]}"
    sleep 0.8
    e2e_click "${ALL_QUIET[@]}"
}

close_cleanly() {
    e2e_close
    e2e_wait_exit
    e2e_expect_eq "$E2E_EXIT" 0 "exit code ($1)"
}

expect_a4_played() {
    e2e_expect_eq "$("$WAV_PROBE" header "$WAV")" ok "WAV header ($1)"
    expect_near "$(wav_measure "$(wav_onset "$STRUCK")" 0.5 fundamental)" 440 0.01 "note 69 ($1)"
}

takes=0
e2e_start_x

echo "not a SoundFont" >"$E2E_DIR/broken.sf2"
for soundFont in missing broken; do
    play_a4 --soundfont "$E2E_DIR/$soundFont.sf2"
    close_cleanly "$soundFont SoundFont"
    expect_one_line "^velorin: cannot use the SoundFont \"$E2E_DIR/$soundFont.sf2\": "
    expect_a4_played "$soundFont SoundFont"
done

mkdir "$E2E_DIR/no-data"
XDG_DATA_HOME=$E2E_DIR/no-data XDG_DATA_DIRS=$E2E_DIR/no-data play_a4
close_cleanly "no SoundFont"
expect_one_line "^velorin: no General MIDI SoundFont found"
e2e_expect_eq "$("$WAV_PROBE" header "$WAV")" ok "WAV header (no SoundFont)"
expect_below "$(wav_measure 0 100 peak_db)" -60 "level without a SoundFont"

# No JACK server runs yet.
e2e_start_velorin --output synth
e2e_click "${A4[@]}"
e2e_click "${ALL_QUIET[@]}"
e2e_poll 10 test -s "$E2E_DIR/velorin.err" || e2e_fail "nothing says that no audio output opened"
close_cleanly "no audio output"
expect_one_line "^velorin: no audio output could be opened"

for signal in INT TERM; do
    play_a4
    kill -s "$signal" "$VELORIN_PID"
    e2e_wait_exit
    e2e_expect_eq "$E2E_EXIT" 0 "exit code after SIG$signal"
    expect_a4_played "SIG$signal"
done

e2e_start_jack
e2e_start_velorin --output synth
connected() {
    jack_lsp -c | awk '/^velorin:/ { port = 1; next } port && /^ +system:playback_/ { n++ } /^[^ ]/ { port = 0 }
        END { exit !(n >= 2) }'
}
e2e_poll 10 connected || e2e_fail "the synthesizer's JACK ports are not connected to the playback ports"
close_cleanly "JACK"
[ -s "$E2E_DIR/velorin.err" ] && e2e_fail "unexpected stderr with JACK: $(cat "$E2E_DIR/velorin.err")"
echo "PASS"
