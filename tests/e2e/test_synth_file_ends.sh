# The WAV file of --audio-file stays readable however the program ends: with the X server killed
# under it, and with the program killed by SIGKILL, the file's header is never more than a second
# behind what was written (sox's soxi reads it; it holds all but at most the last second), and the
# note played is in it.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"
command -v soxi >/dev/null || e2e_fail "soxi (sox) is not installed (run ./dev test)"

# play_then KILL-WHAT: plays note 69 into a fresh file for about 3 s, then kills the X server or the
# program, and checks the file it leaves.
play_then() {
    WAV=$E2E_DIR/take-$1.wav
    # The display number of the server killed before must not be read for the new one's.
    rm -f "$E2E_DIR/display"
    e2e_start_x
    e2e_start_velorin --output synth --audio-file "$WAV"
    wait_for_wav
    sleep 0.3
    local struck
    struck=$(wav_now)
    e2e_click "${A4[@]}"
    sleep 3
    case $1 in
    x) kill -KILL "$XVFB_PID"; e2e_wait_gone "$XVFB_PID" 5 || e2e_fail "Xvfb did not end" ;;
    program) kill -KILL "$VELORIN_PID" ;;
    esac
    e2e_wait_gone "$VELORIN_PID" 10 || e2e_fail "velorin did not end after losing its X server"
    wait "$VELORIN_PID" || true
    VELORIN_PID=
    e2e_stop_process "$XVFB_PID"

    local written in_header
    written=$(wav_now)
    in_header=$(soxi -D "$WAV") || e2e_fail "soxi cannot read the file left after killing the $1"
    e2e_log "killing the $1: ${written}s written, ${in_header}s in the header"
    awk -v w="$written" -v h="$in_header" 'BEGIN { exit !(h <= w && h >= w - 1) }' ||
        e2e_fail "killing the $1: the header holds ${in_header}s of the ${written}s written"
    expect_near "$(wav_measure "$(wav_onset "$struck")" 0.5 fundamental)" 440 0.01 "note 69 (killing the $1)"
}

play_then x
play_then program
echo "PASS"
