# A configuration folder whose disk stops answering (every write there blocks for good, through the
# stall_writes preload): a pick in the "Play through" menu still switches at once, the window goes on
# answering, a second pick made while the first is still being saved is taken too, and a close request
# or SIGTERM ends the program within 2 s with exit code 0 and one line saying the choices were not saved.
source "$(dirname "$0")/harness.sh"
: "${STALL_WRITES:?STALL_WRITES must name the stall_writes preload}"

DUMP2_PID=
messages_of() { E2E_DUMP=$1 e2e_messages; }
has() { messages_of "$1" | grep -qx "$2"; }
menu_shown() { [ "$(xdotool search --onlyvisible --pid "$VELORIN_PID" 2>/dev/null | wc -l)" -ge 2 ]; }
open_menu() {
    e2e_click 600 80 3
    e2e_poll 10 menu_shown || e2e_fail "the Play through menu did not open"
}
trap 'status=$?; e2e_stop_process "$DUMP2_PID"; e2e_teardown $status' EXIT

e2e_start_jack
e2e_start_x
mkdir -p "$XDG_CONFIG_HOME/velorin"
CHOICES=$XDG_CONFIG_HOME/velorin/choices.conf
export STALL_PATH=$(realpath "$XDG_CONFIG_HOME/velorin")/ STALL_FLAG=$E2E_DIR/stall
touch "$STALL_FLAG"

for ending in close signal; do
    # Fresh peers each round: a dump writes on where it was in its file.
    E2E_DUMP=$E2E_DIR/dump-$ending.log DUMP1=$E2E_DIR/dump-$ending.log DUMP2=$E2E_DIR/dump2-$ending.log
    e2e_start_dump
    jack_midi_dump -a dump2 >"$DUMP2" 2>/dev/null &
    DUMP2_PID=$!
    e2e_poll 10 e2e_port_present dump2:input || e2e_fail "the second peer did not start"
    LD_PRELOAD=$STALL_WRITES e2e_start_velorin --input none
    open_menu
    picked=$(e2e_now_ms)
    e2e_key Down Down Return # "1  Jack  dump2:input"
    e2e_poll 5 has "$DUMP2" "c0 00" || e2e_fail "the pick did not reach the second peer, $ending"
    echo "disk stalled: a pick took effect after $(($(e2e_now_ms) - picked)) ms"
    clicked=$(e2e_now_ms)
    e2e_click 306 126 # middle C
    e2e_poll 5 has "$DUMP2" "90 3c 64" || e2e_fail "the window did not answer after the pick, $ending"
    echo "disk stalled: the next note after $(($(e2e_now_ms) - clicked)) ms"
    # A pick while the first one's write is still held up.
    open_menu
    e2e_key Down Return # "0  Jack  dump:input"
    e2e_poll 5 has "$DUMP1" "c0 00" || e2e_fail "the second pick was lost, $ending"
    started=$(e2e_now_ms)
    if [ $ending = signal ]; then kill -TERM "$VELORIN_PID"; else e2e_close; fi
    e2e_end_within 2000
    e2e_expect_eq "$E2E_EXIT" 0 "exit code, $ending"
    echo "disk stalled: ended by $ending after $(($(e2e_now_ms) - started)) ms"
    e2e_expect_eq "$(cat "$E2E_DIR/velorin.err")" \
        "velorin: the choices could not be saved in $CHOICES in time (the disk does not answer); the next start may not remember the last of them" \
        "stderr, $ending"
    [ ! -e "$CHOICES" ] || e2e_fail "a choices file was left although no write finished, $ending"
    e2e_stop_process "$DUMP_PID"
    e2e_stop_process "$DUMP2_PID"
    DUMP_PID= DUMP2_PID=
    e2e_poll 5 e2e_port_absent dump:input
    e2e_poll 5 e2e_port_absent dump2:input
done
echo "PASS"
