# The computer keys by the map --key-map names. "one-row" plays the A row's keys white from C4 and the
# Q row's black, by place: on a US keyboard A plays 60 and W 61; on a French one the keys at those
# places, labelled Q and Z, play the same. A map file with a bad line is one line naming the file and
# the line, and the keys play the two rows (Z plays 48).
source "$(dirname "$0")/harness.sh"

command -v setxkbmap >/dev/null || e2e_fail "setxkbmap is not installed (run ./dev test)"

note_on() { printf '90 %02x 64\n' "$@"; }
note_off() { printf '80 %02x 64\n' "$@"; }
messages_after() { e2e_messages | tail -n +$(($1 + 1)); }

e2e_start --output dump:input --key-map one-row
setxkbmap -layout us
xdotool key a
e2e_wait_messages 2
xdotool key w
e2e_wait_messages 4
e2e_expect_eq "$(e2e_messages)" "$(note_on 60; note_off 60; note_on 61; note_off 61)" "one row on a US layout"

setxkbmap -layout fr
xdotool key q
e2e_wait_messages 6
xdotool key z
e2e_wait_messages 8
setxkbmap -layout us
e2e_expect_eq "$(messages_after 4)" "$(note_on 60; note_off 60; note_on 61; note_off 61)" \
    "one row on a French layout"
e2e_close
e2e_wait_exit 10 || e2e_fail "velorin did not end"

printf '# one key, then a line that is not one\nAC01 60\nAC02 sixty\n' >"$E2E_DIR/bad.keymap"
e2e_start_velorin --output dump:input --key-map "$E2E_DIR/bad.keymap"
e2e_expect_eq "$(grep -c "bad.keymap, line 3" "$E2E_DIR/velorin.err")" 1 "lines naming the bad line"
xdotool key z
e2e_wait_messages 10
e2e_expect_eq "$(messages_after 8)" "$(note_on 48; note_off 48)" "the two rows after a bad map"
e2e_close
e2e_wait_exit 10 || e2e_fail "velorin did not end"
echo "PASS"
