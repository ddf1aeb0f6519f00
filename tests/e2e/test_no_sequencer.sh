# A machine without an ALSA sequencer (no /dev/snd/seq): neither libasound nor the sequencer's module
# is loaded, not while the program plays to a JACK port, nor once the "Play through" menu has listed
# the outputs and sources, nor with no output at all; and nothing is said about ALSA. Exits 77
# (skipped) on a machine with a sequencer, where the module serves.
source "$(dirname "$0")/harness.sh"

if [ -e /dev/snd/seq ]; then
    echo "SKIP: this machine has an ALSA sequencer (/dev/snd/seq)"
    exit 77
fi

# expect_no_alsa WHEN: the running program's mappings hold neither library; read from a file that
# names Qt, so a wrong or empty reading fails too.
expect_no_alsa() {
    local maps
    maps=$(cat "/proc/$VELORIN_PID/maps") || e2e_fail "cannot read the program's mappings ($1)"
    grep -q 'libQt6Core' <<<"$maps" || e2e_fail "the mappings read name no Qt ($1)"
    ! grep -q 'libasound' <<<"$maps" || e2e_fail "libasound is loaded without a sequencer ($1)"
    ! grep -q 'velorin_alsa' <<<"$maps" || e2e_fail "the sequencer's module is loaded without a sequencer ($1)"
}
# expect_nothing_said WHEN: the program that ended said nothing about ALSA.
expect_nothing_said() {
    ! grep -i 'alsa' "$E2E_DIR/velorin.err" || e2e_fail "a line about ALSA without a sequencer ($1)"
}
menu_shown() { [ "$(xdotool search --onlyvisible --pid "$VELORIN_PID" 2>/dev/null | wc -l)" -ge 2 ]; }
menu_gone() { ! menu_shown; }

e2e_start
e2e_click 306 126 # middle C
e2e_wait_messages 1
expect_no_alsa "playing to a JACK port"

# The menu opens once the outputs and the sources of every service are listed.
e2e_click 600 80 3
e2e_poll 10 menu_shown || e2e_fail "the Play through menu did not open"
e2e_key Escape
e2e_poll 10 menu_gone || e2e_fail "the Play through menu did not close"
expect_no_alsa "after the menu listed the ports"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
expect_nothing_said "playing to a JACK port"

e2e_start_velorin --output none
e2e_click 306 126
expect_no_alsa "with no output"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code (no output)"
expect_nothing_said "with no output"
echo "PASS"
