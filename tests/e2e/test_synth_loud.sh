# Many held notes through the real window: in "Move" mode a sweep along row 110 of the picture, left
# to right in about 2 s, holds all 47 notes (the keyboard sends no note-off). With each sustained
# instrument the built-in synthesizer's WAV file stays below full scale: peak at most -0.5 dBFS and no
# run of equal samples at the peak (sox's flat factor 0). Prints one row per instrument: peak, RMS,
# flat factor, and how many samples reach the peak.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"
command -v sox >/dev/null || e2e_fail "sox is not installed (run ./dev test)"

MOVE=(650 128)
# One xdotool run: 105 steps of 5 pixels over the picture's row 110, 19 ms apart.
sweep=()
for x in $(seq 16 5 540); do sweep+=(mousemove "$x" 126 sleep 0.019); done

e2e_start_x
e2e_start_velorin --output synth --audio-file "$WAV"
wait_for_wav
e2e_click "${MOVE[@]}"
sleep 0.3

# sweep_with NAME [TYPED]: chooses the instrument by typing its first letters in the instrument box
# (none: the instrument at start), sweeps, silences; the sweep's span in the file goes to $SPAN.
sweep_with() {
    if [ -n "${2:-}" ]; then
        e2e_click "${ALL_QUIET[@]}"
        e2e_key shift+Tab
        e2e_type "$2"
        sleep 0.5
        e2e_click "${ALL_QUIET[@]}"
        sleep 2
    fi
    local start end
    start=$(wav_now)
    xdotool "${sweep[@]}"
    sleep 0.5
    e2e_click "${ALL_QUIET[@]}"
    sleep 1
    end=$(wav_now)
    SPAN="$start $end"
}

spans=()
sweep_with "Acoustic grand piano" && spans+=("Acoustic grand piano|$SPAN")
sweep_with "String ensemble 1" str && spans+=("String ensemble 1|$SPAN")
sweep_with "Choir Aahs" cho && spans+=("Choir Aahs|$SPAN")
sweep_with "Church organ" chu && spans+=("Church organ|$SPAN")
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$("$WAV_PROBE" header "$WAV")" ok "WAV header"

printf '| %-22s | %10s | %10s | %11s | %15s |\n' instrument "peak dBFS" "RMS dBFS" "flat factor" "samples at peak"
for row in "${spans[@]}"; do
    name=${row%%|*}
    read -r start end <<<"${row#*|}"
    stats=$(sox "$WAV" -n trim "$start" "=$end" stats 2>&1)
    # value NAME: the "Overall" column of sox's line NAME.
    value() { awk -v key="$1" 'index($0, key) == 1 { print $(split(key, words, " ") + 1); exit }' <<<"$stats"; }
    peak=$(value "Pk lev dB") rms=$(value "RMS lev dB") flat=$(value "Flat factor") count=$(value "Pk count")
    printf '| %-22s | %10s | %10s | %11s | %15s |\n' "$name" "$peak" "$rms" "$flat" "$count"
    awk -v p="$peak" 'BEGIN { exit !(p > -30) }' || e2e_fail "$name: the sweep is nearly silent ($peak dBFS)"
    [ "$name" = "Acoustic grand piano" ] && continue
    awk -v p="$peak" 'BEGIN { exit !(p <= -0.5) }' || e2e_fail "$name: peak $peak dBFS, above -0.5 dBFS"
    awk -v f="$flat" 'BEGIN { exit !(f == 0) }' || e2e_fail "$name: flat factor $flat, not 0"
done
echo "PASS"
