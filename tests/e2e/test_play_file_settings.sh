# A played file's settings do not stay behind: a file that sets program 19, volume 32 and the bend fully
# down on channel 1 is followed at its end by the window's bank and program, the volume and the bend
# put back, and a click then plays on them; All Quiet after the input left a bend down centres it.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"
source "$(dirname "$0")/midi_send.sh"
command -v csvmidi >/dev/null || e2e_fail "csvmidi is not installed (run ./dev test)"

# Half a second: the settings and a note at the start, its note-off at 0.25 s.
cat >"$E2E_DIR/settings.csv" <<'CSV'
0, 0, Header, 0, 1, 480
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Program_c, 0, 19
1, 0, Control_c, 0, 7, 32
1, 0, Pitch_bend_c, 0, 0
1, 0, Note_on_c, 0, 64, 100
1, 240, Note_off_c, 0, 64, 0
1, 480, End_track
0, 0, End_of_file
CSV
FILE=$E2E_DIR/settings.mid
csvmidi "$E2E_DIR/settings.csv" "$FILE" || e2e_fail "csvmidi could not make the file"

# The row's bank 1 and program 40 ("Violin"), which go out at the start.
e2e_start --output dump:input --bank 1 --program 40 "$FILE"
window=("b0 00 01" "b0 20 00" "c0 28")
file=("c0 13" "b0 07 20" "e0 00 00" "90 40 64" "80 40 00")
put_back=("b0 40 00" "b0 00 01" "b0 20 00" "c0 28" "b0 07 64" "e0 00 40")
expected=("${window[@]}" "${file[@]}" "${put_back[@]}")
e2e_log "the file's end"
e2e_wait_messages ${#expected[@]} 10
e2e_expect_eq "$(e2e_messages)" "$(printf '%s\n' "${expected[@]}")" "the file, then what it changed put back"

# Next comes the click's note, nothing more of the file.
e2e_log "a click after the file"
e2e_click "${KEY_C4[@]}"
e2e_wait_messages $((${#expected[@]} + 1)) 5
e2e_expect_eq "$(e2e_messages)" "$(printf '%s\n' "${expected[@]}" "90 3c 64")" "the click after the file"

e2e_log "All Quiet after the input's bend"
e2e_poll 10 e2e_port_present velorin:in || e2e_fail "velorin:in did not appear beside velorin:out"
start_sender
timeout 10 jack_connect keys:out velorin:in || e2e_fail "could not connect the sender to velorin:in"
send "e1 00 00"
e2e_poll 5 has_line "e1 00 00" || e2e_fail "the input's bend did not pass through"
before=$(e2e_message_count)
e2e_click "${ALL_QUIET[@]}"
quiet=($(for note in $(seq 35 81); do printf '80_%02x_64 ' "$note"; done) "e1_00_40")
e2e_wait_messages $((before + ${#quiet[@]})) 5
e2e_expect_eq "$(e2e_messages | tail -n +$((before + 1)))" "$(printf '%s\n' "${quiet[@]}" | tr _ ' ')" \
    "All Quiet after the input's bend"

# Once the program has ended, nothing else came: no bend centred twice.
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$(e2e_message_count)" $((before + ${#quiet[@]})) "messages after the close"
[ -s "$E2E_DIR/velorin.err" ] && e2e_fail "stderr: $(cat "$E2E_DIR/velorin.err")"
echo "PASS"
