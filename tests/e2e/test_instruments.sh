# The instrument box with real keystrokes. Tab from the loudness slider past Key Strike into the box
# and type "tuba": "t" chooses Tubular bells, "u" and "b" keep it and send nothing, "a" chooses Tuba;
# each choice is a program change followed by the middle C preview. Backspace, a letter that matches
# nothing, Enter and leaving the box send nothing; back in the box, Down picks the first item.
source "$(dirname "$0")/harness.sh"

e2e_start
e2e_key Tab Tab
e2e_type tuba
e2e_wait_messages 4
sleep 0.3
e2e_expect_eq "$(e2e_messages)" $'c0 0e\n90 3c 64\nc0 3a\n90 3c 64' "typing tuba"

e2e_key BackSpace
e2e_type q
e2e_key Return Tab
sleep 0.3
e2e_expect_eq "$(e2e_message_count)" 4 "messages after Backspace, no match, Enter and Tab"

e2e_key shift+Tab Down
e2e_wait_messages 6
e2e_expect_eq "$(e2e_messages | tail -n 2)" $'c0 00\n90 3c 64' "Down from no item"

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
echo "PASS"
