# Many held notes through the real window: in "Move" mode a sweep along row 110 of the picture, left
# to right in about 2 s, holds all 47 notes (the keyboard sends no note-off). With each sustained
# instrument the built-in synthesizer's WAV file stays below full scale, peak at most -0.5 dBFS, and
# its peaks keep their own levels: at most 8 frames reach the peak. The sound's own top, rounded to
# 16 bits, takes 1 to 3 frames (a low note's top can span 3 equal samples); a clamp at the ceiling
# puts thousands of frames there, a limiter that stops every peak at one level more than a dozen.
# Prints one row per instrument: peak, and how many frames reach it.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"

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

printf '| %-22s | %10s | %14s |\n' instrument "peak dBFS" "frames at peak"
for row in "${spans[@]}"; do
    name=${row%%|*}
    read -r start end <<<"${row#*|}"
    stats=$("$WAV_PROBE" peak "$WAV" "$start" "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')")
    peak=$(awk '$1 == "peak_db" { print $2 }' <<<"$stats")
    frames=$(awk '$1 == "frames_at_peak" { print $2 }' <<<"$stats")
    printf '| %-22s | %10s | %14s |\n' "$name" "$peak" "$frames"
    awk -v p="$peak" 'BEGIN { exit !(p > -30) }' || e2e_fail "$name: the sweep is nearly silent ($peak dBFS)"
    [ "$name" = "Acoustic grand piano" ] && continue
    awk -v p="$peak" 'BEGIN { exit !(p <= -0.5) }' || e2e_fail "$name: peak $peak dBFS, above -0.5 dBFS"
    [ "$frames" -le 8 ] || e2e_fail "$name: $frames frames stand at the peak, more than 8"
done
echo "PASS"
