# The expression row and the sustain pedal with real key and pointer events: Space held with the
# server's auto-repeat on, --channel 10, --touch at two depths of one key, the bend wheel dragged and let
# go, and a bank and program chosen in the row.
source "$(dirname "$0")/harness.sh"

command -v xset >/dev/null || e2e_fail "xset is not installed (run ./dev test)"

# The messages after the first N.
messages_after() { e2e_messages | tail -n +$(($1 + 1)); }
# Waits for the messages up to a note-on of middle C played as a marker, and prints those after the first N.
until_marker() {
    local from=$1 want=$2
    e2e_wait_messages "$want"
    messages_after "$from"
}
restart() {
    e2e_close
    e2e_wait_exit
    e2e_start_velorin --output dump:input "$@"
}

e2e_start

# Space held for a second with auto-repeat on: the pedal goes down once and up once. The focus is on
# the loudness slider from the start. A click on middle C afterwards marks the end.
xset r on
xset r rate 250 30
xdotool keydown space
e2e_wait_messages 1
sleep 1 # held: the server repeats the key meanwhile
xdotool keyup space
e2e_wait_messages 2
e2e_click 306 126
e2e_expect_eq "$(until_marker 0 3)" $'b0 40 7f\nb0 40 00\n90 3c 64' "Space as the pedal"
xset r off

# --channel 10: the picture plays drums.
restart --channel 10
e2e_click 306 126
e2e_expect_eq "$(until_marker 3 4)" "99 3c 64" "--channel 10"

# --touch: the far end of the key softer, its front edge at the loudness (100).
restart --touch
e2e_click 306 80
e2e_wait_messages 5
e2e_click 306 141
e2e_wait_messages 6
far=$(messages_after 4 | head -n 1) front=$(messages_after 5)
e2e_expect_eq "$front" "90 3c 64" "--touch, front edge"
[[ $far == "90 3c "* ]] || e2e_fail "--touch, far end: $far"
(( 16#${far##* } < 16#64 )) || e2e_fail "the far end is not softer: $far"

# The row, remembered as shown: the window grows below the picture's controls.
e2e_close
e2e_wait_exit
mkdir -p "$XDG_CONFIG_HOME/velorin"
printf '[show]\nexpression=true\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
e2e_start_velorin --output dump:input
height=$(xdotool getwindowgeometry "$WID" | awk '/Geometry/ { split($2, size, "x"); print size[2] }')
e2e_expect_eq "$height" 387 "window height with the row"

# The bend wheel (x 224 to 308 on the row's control line, y 336 to 357) dragged right and let go:
# bends only, at most one a 5 ms, and the last one at the centre.
row=346
xdotool mousemove 266 $row mousedown 1
for x in $(seq 268 4 306); do xdotool mousemove "$x" $row; done
xdotool mouseup 1
bend_back() { [ "$(e2e_messages | tail -n 1)" = "e0 00 40" ]; }
e2e_poll 5 bend_back || e2e_fail "the bend wheel did not spring back: $(e2e_messages | tail -n 3)"
bends=$(messages_after 6)
grep -vq '^e0 ' <<<"$bends" && e2e_fail "not only bends: $bends"
[ "$(wc -l <<<"$bends")" -ge 2 ] || e2e_fail "the drag sent no bend before the centre: $bends"

# A bank and a program typed into the row: each goes out as bank select, then the program change.
count=$(e2e_message_count)
e2e_click 480 $row # the bank's MSB
e2e_key ctrl+a
e2e_type 121
e2e_key Tab
e2e_key ctrl+a
e2e_type 1
e2e_key Tab
e2e_key ctrl+a
e2e_type 40
e2e_key Tab
e2e_wait_messages $((count + 9))
e2e_expect_eq "$(messages_after "$count")" \
    $'b0 00 79\nb0 20 00\nc0 00\nb0 00 79\nb0 20 01\nc0 00\nb0 00 79\nb0 20 01\nc0 28' "bank and program"

# A bank and a program given at start go out once the output is open, on the channel given, bank
# select first; a click then plays there.
count=$(e2e_message_count)
restart --channel 3 --bank 121:1 --program 40
e2e_click 306 126
e2e_wait_messages $((count + 4))
e2e_expect_eq "$(messages_after "$count")" $'b2 00 79\nb2 20 01\nc2 28\n92 3c 64' "--bank and --program"

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
