# The peer's port renamed while Velorin plays to it (as a patchbay does): the connection stays, so
# Velorin says once that it plays on through the port under its new name, never that the output has
# gone, and the notes still arrive.
source "$(dirname "$0")/harness.sh"

e2e_start
e2e_click 306 126
e2e_wait_messages 1
"$PORT_RENAME" dump:input notes || e2e_fail "the peer's port could not be renamed"
e2e_poll 10 e2e_port_present dump:notes || e2e_fail "the port does not go by its new name"
said() { grep -Fq -- "$1" "$E2E_DIR/velorin.err"; }
e2e_poll 10 said 'MIDI output "Jack dump:input" is now called "dump:notes"; Velorin plays on through it' ||
    e2e_fail "the rename was not told: $(cat "$E2E_DIR/velorin.err")"
e2e_click 306 126
e2e_wait_messages 2
e2e_expect_eq "$(e2e_messages)" $'90 3c 64\n90 3c 64' "the notes before and after the rename"
if said "has gone"; then
    e2e_fail "the renamed output was taken for gone: $(cat "$E2E_DIR/velorin.err")"
fi
e2e_expect_eq "$(grep -c . "$E2E_DIR/velorin.err")" 1 "lines on stderr"

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
