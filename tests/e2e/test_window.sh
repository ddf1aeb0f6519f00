# The window's keys, wheel and buttons as real X events against a real MIDI peer. Enter and keypad
# Enter click the focused button once per press, a held key included; the wheel moves only the slider
# that has the focus, one step a notch, and never picks an instrument; a middle click on a slider's
# track does nothing. Then, while Scale plays (started with Return), All Quiet by mouse and by Return,
# the loudness by arrow keys and an instrument by type-ahead all take effect between its notes, and
# Scale plays on to its end.
source "$(dirname "$0")/harness.sh"

# Window positions (the window sits at 0,0).
combo="640 26"
combo_arrow="705 26"
loudness_track="420 282"
loudness_track_start="305 282"
all_quiet="640 212"

wheel() { xdotool mousemove $1 $2 click --repeat "$4" --delay 30 "$3"; }
middle_click() { xdotool mousemove $1 $2 click 2; }

# All Quiet as the dump shows it, at velocity VEL (hex).
all_quiet_bytes() { for note in $(seq 35 81); do printf '80 %02x %s\n' "$note" "$1"; done; }

# The messages from number FIRST on, told apart: "quiet VEL" for a whole All Quiet burst,
# "program N" and "preview VEL" for an instrument pick, "on NOTE VEL" and "off NOTE" otherwise.
summary_from() {
    e2e_messages | tail -n +"$1" | awk '
        { line[NR] = $0; status[NR] = $1; note[NR] = $2; vel[NR] = $3 }
        END {
            for (i = 1; i <= NR; i++) {
                if (status[i] == "80" && note[i] == "23" && i + 46 <= NR) {
                    whole = 1
                    for (k = 1; k <= 46; k++)
                        if (status[i + k] != "80" || note[i + k] != sprintf("%02x", 35 + k) || vel[i + k] != vel[i]) whole = 0
                    if (whole) { print "quiet", vel[i]; i += 46; continue }
                }
                if (status[i] == "c0") {
                    print "program", note[i]
                    if (i < NR && line[i + 1] ~ /^90 3c /) { i++; print "preview", vel[i] }
                    continue
                }
                if (status[i] == "90") print "on", note[i], vel[i]
                else if (status[i] == "80") print "off", note[i]
                else print "other", line[i]
            }
        }'
}

e2e_start

# The wheel over the instrument box, unfocused and then focused, and over the loudness slider and a
# middle click on its track while the focus is elsewhere: nothing changes.
wheel $combo 5 2
wheel $combo_arrow 5 2
e2e_key Tab Tab # Key Strike, then the instrument box
wheel $combo 5 2
wheel $combo_arrow 4 3
wheel $loudness_track 4 3
wheel $loudness_track 5 3
middle_click $loudness_track_start
sleep 0.3
e2e_expect_eq "$(e2e_message_count)" 0 "messages after the wheel and the middle button"

# Return, keypad Enter, and Return held down long enough to repeat: one All Quiet each.
e2e_key Tab # All Quiet
e2e_key Return
e2e_wait_messages 47
e2e_key KP_Enter
e2e_wait_messages 94
xdotool keydown Return
sleep 1
xdotool keyup Return
e2e_wait_messages 141
sleep 0.3
e2e_expect_eq "$(e2e_messages)" "$(for i in 1 2 3; do all_quiet_bytes 64; done)" \
    "All Quiet by Return, keypad Enter and a held Return, at the untouched loudness"

# Back to the loudness slider: now focused, three notches away from the user lower it by 3; a middle
# click on its track still does nothing.
e2e_key shift+Tab shift+Tab shift+Tab
wheel $loudness_track 4 3
middle_click $loudness_track_start
e2e_key Tab Tab Tab Return
e2e_wait_messages 188
sleep 0.3
e2e_expect_eq "$(e2e_messages | tail -n +142)" "$(all_quiet_bytes 61)" "All Quiet after the wheel on the focused slider"

# Tempo 900 (100 ms a step), then Return on Scale.
e2e_key Tab # the tempo slider
e2e_key End $(printf 'Prior %.0s' $(seq 50))
e2e_key Tab Tab # Random 2, then Scale
e2e_key Return
first=189
e2e_wait_messages $((first + 5))
# During Scale: All Quiet by mouse and again by Return; loudness 97 - 4; Tubular bells, then Tuba.
xdotool mousemove $all_quiet click 1
e2e_key Return
e2e_key shift+Tab shift+Tab shift+Tab Left Left Left Left Tab Tab
e2e_type tuba
e2e_wait_messages $((first - 1 + 2 * 47 + 2 * 47 + 4)) 20
sleep 0.5
e2e_expect_eq "$(e2e_message_count)" $((first - 1 + 2 * 47 + 2 * 47 + 4)) "messages after Scale"

summary=$(summary_from $first)
scale=$(grep -E '^(on|off) ' <<<"$summary")
e2e_expect_eq "$(awk '{ print $1, $2 }' <<<"$scale")" \
    "$(for note in $(seq 35 81); do printf 'on %02x\noff %02x\n' "$note" "$note"; done)" "Scale, every note in order"
e2e_expect_eq "$(grep -vE '^(on|off) ' <<<"$summary")" \
    $'quiet 61\nquiet 61\nprogram 0e\npreview 5d\nprogram 3a\npreview 5d' "what happened during Scale"
# All of it between Scale's first and last note, and Scale's notes follow the loudness.
e2e_expect_eq "$(sed -n '1p;$p' <<<"$summary" | awk '{ print $1, $2 }' | xargs)" "on 23 off 51" "Scale around it"
e2e_expect_eq "$(awk '$1 == "on" { print $3 }' <<<"$scale" | sed -n '1p;$p' | xargs)" "61 5d" \
    "loudness of Scale's first and last notes"

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
echo "PASS"
