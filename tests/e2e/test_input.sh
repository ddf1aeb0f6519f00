# Playing from a MIDI keyboard through JACK: a sender (midi_send) connected to velorin:in while the
# program plays to the dump. Its channel messages arrive unchanged on their channels, also while a
# Tune pauses a second between notes; a sender killed with notes held, All Quiet and the end of the
# program give those notes their note-offs; the MIDI file holds what the dump got, in its order.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"
source "$(dirname "$0")/midi_send.sh"

# The sender, connected to velorin:in from outside, as a patchbay would.
start_connected_sender() {
    start_sender
    timeout 10 jack_connect keys:out velorin:in || e2e_fail "could not connect the sender to velorin:in"
}
# The dump's messages from number FIRST on.
messages_from() { e2e_messages | tail -n +"$1"; }
# The dump's messages whose status bytes match, e.g. "8[34]|9[34]".
on_channels() { e2e_messages | grep -E "^($1) " || true; }

MID=$E2E_DIR/played.mid
e2e_start --output dump:input --midi-file "$MID"
e2e_poll 10 e2e_port_present velorin:in || e2e_fail "velorin:in did not appear beside velorin:out"
start_connected_sender

e2e_log "channel messages pass through unchanged"
sent=("91 3c 64" "b1 07 50" "e1 00 50" "d1 30" "a1 3c 20" "c1 0e" "81 3c 40" "99 26 7f" "89 26 00")
send "${sent[@]}" "f8" "fe"
e2e_wait_messages ${#sent[@]}
sleep 0.1 # the real-time messages sent last would have come by now
e2e_expect_eq "$(e2e_messages)" "$(printf '%s\n' "${sent[@]}")" "messages from the sender"

e2e_log "a note held from the input lights its key, and its note-off puts it out"
# Keys 60 and 61 of the picture, which sits at (16, 16) in the window: columns 281 to 301, rows 60 to 125.
keys_area() { e2e_pixels $((16 + 281)) $((16 + 60)) 21 66; }
keys_area_is() { [ "$(keys_area)" = "$1" ]; }
# picture_pixel_is X Y RRGGBB
picture_pixel_is() { [ "$(e2e_pixels $((16 + $1)) $((16 + $2)) 1 1)" = "$3" ]; }
# Unlit first: the note-off of 60 above may not have reached the picture yet.
e2e_poll 5 picture_pixel_is 288 90 ffffff || e2e_fail "key 60 is not drawn white before the input plays it"
start=$(keys_area)
# Note, a pixel of its key, and that pixel lit: white multiplied by light blue, black screened with mid blue.
for key in "60 288 90 96c8ff" "61 297 80 2864d2"; do
    set -- $key
    send "$(printf '90 %02x 64' "$1")"
    e2e_poll 5 picture_pixel_is "$2" "$3" "$4" || e2e_fail "key $1 held from the input is not lit" \
        "(its pixel reads $(e2e_pixels $((16 + $2)) $((16 + $3)) 1 1), not $4)"
    send "$(printf '80 %02x 40' "$1")"
    e2e_poll 5 keys_area_is "$start" || e2e_fail "after the note-off of $1 the keys do not look as before"
done

e2e_log "input while a Tune pauses a second between notes"
e2e_click 206 281 # the tempo slider, for the keys
e2e_key Home      # position 0: a pause of 1000 ms
before=$(e2e_message_count)
e2e_click 144 194 # Tune
e2e_wait_messages $((before + 1)) 5
tune_start=$(e2e_message_count)
send "92 40 64" "b2 0a 20" "e2 7f 7f" "82 40 40"
e2e_wait_messages $((tune_start + 4)) 5
e2e_expect_eq "$(messages_from $((tune_start + 1)) | head -n 4)" \
    "$(printf '%s\n' "92 40 64" "b2 0a 20" "e2 7f 7f" "82 40 40")" "input between two notes of the Tune"

e2e_log "a sender killed with notes held"
send "93 45 64" "94 47 64"
e2e_poll 5 has_line "94 47 64" || e2e_fail "the held notes did not pass through"
kill_sender
e2e_poll 5 has_line "84 47 40" || e2e_fail "no note-off for the notes of the sender that went away"
e2e_expect_eq "$(on_channels '8[34]|9[34]')" "$(printf '%s\n' "93 45 64" "94 47 64" "83 45 40" "84 47 40")" \
    "notes of the sender that went away"

e2e_log "All Quiet, then the end of the program"
start_connected_sender
send "95 48 64"
e2e_poll 5 has_line "95 48 64" || e2e_fail "the note for All Quiet did not pass through"
e2e_click 640 212 # All Quiet
e2e_poll 5 has_line "85 48 40" || e2e_fail "All Quiet gave no note-off for the note held from the input"
# Its 47 note-offs on channel 1 (the Tune's own messages may come before or after), then the input's.
quiet="$(for note in $(seq 35 81); do printf '80 %02x 64,' "$note"; done)85 48 40,"
[[ "$(e2e_messages | tr '\n' ',')" == *"$quiet"* ]] ||
    e2e_fail "All Quiet's note-offs and then the input's were not sent back to back"

send "96 4a 64"
e2e_poll 5 has_line "96 4a 64" || e2e_fail "the note held at the end did not pass through"
e2e_click 206 281
e2e_key End # no pause: the Tune ends at once
e2e_close
e2e_wait_exit 20
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_poll 5 has_line "86 4a 40" || e2e_fail "no note-off for the note held when the program ended"
midi_file_frame "$MID"
e2e_expect_eq "$(midi_file_messages "$MID" | cut -d' ' -f2-)" "$(e2e_messages)" "messages of the MIDI file"
echo "PASS"
