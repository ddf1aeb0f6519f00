# The computer keyboard played with real key events through the X server: a chord, a key held with the
# server's auto-repeat on, keys by place under a French layout, a held key whose window loses the
# focus to another window, typing in the instrument box, and Space on a play button.
source "$(dirname "$0")/harness.sh"

for tool in xset setxkbmap; do
    command -v "$tool" >/dev/null || e2e_fail "$tool is not installed (run ./dev test)"
done

note_on() { printf '90 %02x 64\n' "$@"; }
note_off() { printf '80 %02x 64\n' "$@"; }
# The messages after the first N.
messages_after() { e2e_messages | tail -n +$(($1 + 1)); }

e2e_start
setxkbmap -layout us

# The focus is on the loudness slider from the start: Z, C and B held together are a C major chord
# from C3, and each release ends its own note.
xdotool keydown --delay 0 z c b
e2e_wait_messages 3
xdotool keyup --delay 0 z c b
e2e_wait_messages 6
sleep 0.2
e2e_expect_eq "$(e2e_messages)" "$(note_on 48 52 55; note_off 48 52 55)" "chord"

# A key held for a second with the server's auto-repeat on strikes once.
xset r on
xset r rate 250 30
xset q | grep -q 'auto repeat:  on' || e2e_fail "the server's auto-repeat did not come on"
xdotool keydown x
e2e_wait_messages 7
sleep 1
xdotool keyup x
e2e_wait_messages 8
sleep 0.3
e2e_expect_eq "$(messages_after 6)" "$(note_on 50; note_off 50)" "held key with auto-repeat"

# On a French keyboard the key labelled W is where Z is on a US one, A where Q is: the same places play
# the same notes.
setxkbmap -layout fr
xdotool key w
e2e_wait_messages 10
xdotool key a
e2e_wait_messages 12
setxkbmap -layout us
sleep 0.2
e2e_expect_eq "$(messages_after 8)" "$(note_on 48; note_off 48; note_on 60; note_off 60)" "French layout"

# Another window takes the focus while V is held and repeating (the server's repeat starts at once
# here): its note ends without a key release, and its first press once the focus is back strikes.
"$VELORIN" --output none >"$E2E_DIR/other.out" 2>&1 9>&- &
OTHER_PID=$!
other_window() {
    OTHER_WID=$(xdotool search --onlyvisible --name '^ Velorin - ' 2>/dev/null | grep -vx "$WID" | head -n 1)
    [ -n "$OTHER_WID" ]
}
e2e_poll 20 other_window || e2e_fail "the second window did not appear"
xdotool windowfocus "$WID"
sleep 0.2
xset r rate 1 100
xdotool keydown v
e2e_wait_messages 13
xdotool windowfocus "$OTHER_WID"
e2e_wait_messages 14
xdotool keyup v
xset r rate 250 30
e2e_stop_process "$OTHER_PID"
sleep 0.3
e2e_expect_eq "$(messages_after 12)" "$(note_on 53; note_off 53)" "focus lost while held"
xdotool windowfocus "$WID"
e2e_key v
e2e_wait_messages 16
e2e_expect_eq "$(messages_after 14)" "$(note_on 53; note_off 53)" "the first press after the focus came back"

# In the instrument box (Tab from the slider past Key Strike) every key types: "str" plays no note of
# its own; type-ahead chooses Steel guitar at "s" and String ensemble 1 at "str", each with its
# program change and the middle C preview.
sleep 0.3
e2e_key Tab Tab
e2e_type str
e2e_wait_messages 20
sleep 0.3
e2e_expect_eq "$(messages_after 16)" $'c0 19\n90 3c 64\nc0 30\n90 3c 64' "typing in the instrument box"

# Space on the focused Scale button (Tab from the instrument box: All Quiet, the tempo slider,
# Random 2, Scale) starts the scale.
e2e_key Tab Tab Tab Tab space
e2e_wait_messages 21
e2e_expect_eq "$(messages_after 20 | head -n 1)" "$(note_on 35)" "Space on Scale"
echo "PASS"
