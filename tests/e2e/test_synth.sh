# The built-in synthesizer through the real window, recorded with --audio-file: the keys of notes 69
# and 60 sound at 440 Hz and 261.6 Hz, "Violin" chosen in the instrument box sounds unlike the piano,
# All Quiet leaves silence, and the file is complete after the window closes.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"

e2e_start_x
e2e_start_velorin --output synth --audio-file "$WAV"
wait_for_wav
sleep 0.3

piano_a4=$(wav_now)
e2e_click "${A4[@]}"
sleep 0.8
e2e_click "${ALL_QUIET[@]}"
sleep 1

piano_c4=$(wav_now)
e2e_click "${MIDDLE_C[@]}"
sleep 0.8
e2e_click "${ALL_QUIET[@]}"
sleep 1

# All Quiet has the focus; the instrument box comes before it in the tab order. Each step of the
# type-ahead previews middle C; All Quiet ends the last, Violin's.
e2e_key shift+Tab
e2e_type violin
sleep 0.5
e2e_click "${ALL_QUIET[@]}"
sleep 1

violin_a4=$(wav_now)
e2e_click "${A4[@]}"
sleep 0.8
e2e_click "${ALL_QUIET[@]}"
quiet=$(wav_now)
sleep 1.5

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$("$WAV_PROBE" header "$WAV")" ok "WAV header"
[ -s "$E2E_DIR/velorin.err" ] && e2e_fail "unexpected stderr: $(cat "$E2E_DIR/velorin.err")"

onset=$(wav_onset "$piano_a4")
expect_near "$(wav_measure "$onset" 0.5 fundamental)" 440 0.01 "note 69"
piano_share=$(wav_measure "$onset" 0.5 upper_share)

onset=$(wav_onset "$piano_c4")
expect_near "$(wav_measure "$onset" 0.5 fundamental)" 261.63 0.01 "note 60"

onset=$(wav_onset "$violin_a4")
expect_near "$(wav_measure "$onset" 0.5 fundamental)" 440 0.01 "note 69 on the violin"
violin_share=$(wav_measure "$onset" 0.5 upper_share)
e2e_log "upper-harmonic share: piano $piano_share, violin $violin_share"
awk -v p="$piano_share" -v v="$violin_share" 'BEGIN { exit !(v > 2 * p) }' ||
    e2e_fail "the violin's share of upper harmonics ($violin_share) is not above twice the piano's ($piano_share)"

# All Quiet at $quiet, then the release: silence to the end of the file.
expect_below "$(wav_measure "$(awk -v t="$quiet" 'BEGIN { print t + 1 }')" 10 peak_db)" -60 "level after All Quiet"
echo "PASS"
