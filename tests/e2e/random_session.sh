# A seeded random session against the real program: clicks, double clicks, drags on and off the
# picture, every mouse button, moves in both strike modes, slider keys and drags, Tab and arrows,
# typing in the instrument box and the edit boxes, routines started inside routines, All Quiet; then
# a final All Quiet and a close. Passes when the program exits with 0 (sanitizers included, when the
# program was built with them), every byte on the wire is valid, every message is one the program may
# send, and no note is left sounding.
#
# Usage (from CTest, or by hand with VELORIN and XCLOSE set):
#   SEED=12345 EVENTS=20000 bash tests/e2e/random_session.sh
# Without SEED a fresh seed is drawn; the seed is printed either way. Keep a failing seed in
# random_seeds.txt so CI replays it.
source "$(dirname "$0")/harness.sh"

SEED=${SEED:-$(( $(date +%s%N) % 1000000 ))}
EVENTS=${EVENTS:-20000}
echo "random session: seed $SEED, $EVENTS events"
RANDOM=$SEED

# pick LOW HIGH: a number from LOW to HIGH into $n.
pick() { n=$(( $1 + RANDOM % ($2 - $1 + 1) )); }

script=$E2E_DIR/session.xdo
routines=0
random2=0
{
    # A fast tempo keeps the routines short: Tune puts the slider back to 780 at its end, so the
    # session sets it back to its maximum now and then.
    echo "mousemove 140 282"; echo "click --delay 0 1"; echo "key --delay 0 End"
    count=0
    while [ $count -lt "$EVENTS" ]; do
        pick 0 99
        case $n in
        [0-9] | 1[0-9] | 2[0-4]) # pointer moves over the picture, any strike mode
            pick 0 540; x=$n; pick 0 160; echo "mousemove $x $n"; count=$((count + 1)) ;;
        2[5-9] | 3[0-4]) # clicks on the picture with any button, double clicks too
            pick 16 540; x=$n; pick 16 155; y=$n; pick 1 5; b=$n
            echo "mousemove $x $y"; pick 0 3
            if [ $n -eq 0 ]; then echo "click --delay 0 --repeat 2 $b"; else echo "click --delay 0 $b"; fi
            count=$((count + 2)) ;;
        3[5-9]) # drags from the picture out of it and back
            pick 16 540; x=$n; pick 16 155; y=$n; pick 1 3; b=$n
            echo "mousemove $x $y"; echo "mousedown $b"
            # The window sits at the screen's corner: off the picture to the left and above is 0..15.
            for _ in 1 2 3 4; do pick 0 760; x=$n; pick 0 400; y=$n; echo "mousemove $x $y"; done
            echo "mouseup $b"; count=$((count + 6)) ;;
        4[0-3]) # strike mode
            pick 0 1; echo "mousemove $((590 + 60 * n)) 128"; echo "click --delay 0 1"; count=$((count + 2)) ;;
        4[4-6]) # Key Sustain
            pick 0 1; echo "mousemove $((58 + 60 * n)) 226"; echo "click --delay 0 1"; count=$((count + 2)) ;;
        4[7-9]) # a play routine, nested in whatever plays
            if [ $routines -lt 40 ]; then
                pick 0 3
                case $n in
                0) echo "mousemove 70 194" ;;
                1) echo "mousemove 144 194" ;;
                2) echo "mousemove 218 194" ;;
                3) if [ $random2 -lt 3 ]; then random2=$((random2 + 1)); echo "mousemove 218 226"; else echo "mousemove 70 194"; fi ;;
                esac
                echo "click --delay 0 1"; routines=$((routines + 1))
                echo "mousemove 140 282"; echo "click --delay 0 1"; echo "key --delay 0 End"
                count=$((count + 5))
            fi ;;
        5[0-4]) # loudness slider: clicks, keys and drags
            pick 300 536; x=$n; echo "mousemove $x 282"; pick 0 2
            case $n in
            0) echo "click --delay 0 1" ;;
            1) pick 300 536; echo "mousedown 1"; echo "mousemove $n 285"; echo "mouseup 1" ;;
            2) echo "click --delay 0 1"; for _ in 1 2 3; do pick 0 7; keys=(Left Right Up Down Prior Next Home End); echo "key --delay 0 ${keys[$n]}"; done ;;
            esac
            count=$((count + 4)) ;;
        5[5-7]) # tempo slider, kept in its fast half
            pick 200 256; echo "mousemove $n 282"; echo "click --delay 0 1"
            pick 0 3; keys=(Left Right Next End); echo "key --delay 0 ${keys[$n]}"; count=$((count + 3)) ;;
        5[8-9] | 6[0-4]) # Tab, Shift+Tab and the arrow keys wherever the focus is
            pick 0 6; keys=(Tab shift+Tab Left Right Up Down space); echo "key --delay 0 ${keys[$n]}"; count=$((count + 1)) ;;
        6[5-9]) # typing in the instrument box, Backspace, Enter, Escape
            echo "mousemove 620 26"; echo "click --delay 0 1"
            pick 0 25; letters=abcdefghijklmnopqrstuvwxyz; word=${letters:$n:1}; pick 0 25; word+=${letters:$n:1}
            echo "type --delay 0 $word"; pick 0 3; keys=(BackSpace Return Escape Down); echo "key --delay 0 ${keys[$n]}"
            count=$((count + 5)) ;;
        7[0-2]) # the instrument list opened with the mouse, a pick with the mouse or the keys
            echo "mousemove 705 26"; echo "click --delay 0 1"; pick 0 1
            if [ $n -eq 0 ]; then pick 40 300; echo "mousemove 620 $n"; echo "click --delay 0 1"; else echo "key --delay 0 Down Down Return"; fi
            count=$((count + 4)) ;;
        7[3-6]) # the edit boxes take typing that changes nothing else
            pick 0 3; xs=(390 390 495 495); ys=(198 230 198 230); echo "mousemove ${xs[$n]} ${ys[$n]}"
            echo "click --delay 0 1"; pick 0 999; echo "type --delay 0 x$n"; count=$((count + 3)) ;;
        7[7-9]) # All Quiet
            echo "mousemove 640 212"; echo "click --delay 0 1"; count=$((count + 2)) ;;
        *) # elsewhere: the background, the group frames; not the right button, which opens the
           # output menu (a pick there would send the rest of the session elsewhere)
            pick 0 725; x=$n; pick 0 316; y=$n; pick 1 2; echo "mousemove $x $y"; echo "click --delay 0 $n"; count=$((count + 2)) ;;
        esac
        [ $((RANDOM % 50)) -eq 0 ] && echo "sleep 0.01"
    done
} >"$script"

e2e_start
# Give the mouse pointer a place to start that is not already the first target.
xdotool mousemove 720 310
start=$SECONDS
xdotool "$script" || e2e_fail "xdotool stopped in the script"
echo "events sent in $((SECONDS - start)) s; $(grep -c . "$script") xdotool commands, $routines routines"

# Whatever still plays plays to its end; then the final All Quiet. A Tune that ends puts the tempo
# back to 780, so the wait keeps setting it to its fastest.
settled() {
    local before
    before=$(e2e_message_count)
    xdotool mousemove 140 282 click --delay 0 1 key --delay 0 End
    sleep 2
    [ "$(e2e_message_count)" -eq "$before" ]
}
e2e_poll 600 settled || e2e_fail "the program never fell silent"
# Escape closes the instrument list should it be open; where no control uses it, it is an All Quiet
# of its own, which is let pass before the final one.
xdotool key --delay 0 Escape
still_for_a_moment() {
    local before
    before=$(e2e_message_count)
    sleep 0.5
    [ "$(e2e_message_count)" -eq "$before" ]
}
e2e_poll 30 still_for_a_moment || e2e_fail "messages went on after Escape"
before=$(e2e_message_count)
e2e_click 640 212
e2e_wait_messages $((before + 47)) 30
sleep 0.5
e2e_close
e2e_wait_exit 600
e2e_expect_eq "$E2E_EXIT" 0 "exit code"

messages=$E2E_DIR/messages
e2e_messages >"$messages"
echo "$(wc -l <"$messages") messages in the dump"
awk -v quiet_from=$((before + 1)) '
    function fail(what) { printf "message %d [%s]: %s\n", NR, $0, what; bad = 1 }
    function hex(byte) { return (index("0123456789abcdef", substr(byte, 1, 1)) - 1) * 16 + index("0123456789abcdef", substr(byte, 2, 1)) - 1 }
    {
        status = $1; note = hex($2); value = NF > 2 ? hex($3) : 0
        for (i = 2; i <= NF; i++) if (hex($i) >= 128) fail("data byte of 0x80 or more")
        if (status == "90") {
            if (NF != 3 || note < 35 || note > 81 || value > 100) fail("not a note-on the program sends")
            if (value > 0) on[note] = 1; else on[note] = 0
        } else if (status == "80") {
            if (NF != 3 || !((note >= 35 && note <= 81) || note <= 2) || value > 100) fail("not a note-off the program sends")
            on[note] = 0
        } else if (status == "c0") {
            if (NF != 2 || (note > 95 && note < 120)) fail("not a program change the program sends")
        } else if (status == "b0") {
            # Space on a slider or a radio button is the sustain pedal: down and up in turn.
            if (NF != 3 || note != 64 || (value != 127 && value != 0)) fail("not a pedal message the program sends")
            else if ((value == 127) == pedal) fail("the pedal went the same way twice")
            pedal = value == 127
        } else {
            fail("unexpected status byte")
        }
        if (NR >= quiet_from) {
            expected = sprintf("80 %02x", NR - quiet_from + 35)
            if (substr($0, 1, 5) != expected) fail("expected the final All Quiet, " expected)
        }
    }
    END {
        if (NR != quiet_from + 46) { printf "%d messages, the final All Quiet should end at %d\n", NR, quiet_from + 46; bad = 1 }
        for (n in on) if (on[n]) { printf "note %d left sounding\n", n; bad = 1 }
        if (pedal) { print "the pedal left down"; bad = 1 }
        exit bad
    }' "$messages" || e2e_fail "invalid messages (seed $SEED)"
echo "PASS (seed $SEED)"
