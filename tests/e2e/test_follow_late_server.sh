# A JACK server that starts after the program: the peer picked last is remembered, and no server runs at
# start (the automatic choice plays meanwhile); then a server and the peer come. The peer gets its first message (the instrument) within a second of its port,
# three starts in a row: the server's arrival is noticed, not found by the slow safety look. While a
# server that went is away, the program opens JACK clients less than once a second (counted as the
# connects to the server's socket, by strace), and it follows the server when it is back, as fast.
source "$(dirname "$0")/harness.sh"

# The peer picked last is remembered.
start_traced_velorin() {
    mkdir -p "$XDG_CONFIG_HOME/velorin"
    printf '[output]\nkind=port\napi=Jack\nname=dump:input\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
    e2e_start_traced_velorin "$E2E_DIR/connects$1"
}

start_peer() {
    jack_midi_dump -a dump >"$E2E_DUMP" 2>>"$E2E_DIR/dump.err" 9>&- &
    DUMP_PID=$!
    e2e_poll 10 e2e_port_present dump:input || e2e_fail "$1: the peer did not register its port"
    PORT_AT=$(e2e_now_ms)
}

# What the program said and what is connected, for a failure's line.
state() {
    echo "velorin said: $(tr '\n' ' ' <"$E2E_DIR/velorin.err"); connections: $(e2e_jack_lsp -c 2>&1 | tr -s ' \n' ' ')"
}

# expect_found WHAT: the peer's first message, the instrument, came within a second of its port.
expect_found() {
    e2e_poll 10 e2e_has_messages 1 || e2e_fail "$1: the peer got nothing in $((10 * E2E_TIME_FACTOR)) s ($(state))"
    local took=$(($(e2e_now_ms) - PORT_AT))
    e2e_log "$1: the first message $took ms after the peer's port"
    e2e_expect_eq "$(e2e_messages | head -n 1)" "c0 00" "$1: the first message"
    [ "$took" -le $((1000 * E2E_TIME_FACTOR)) ] || e2e_fail "$1: the first message came $took ms after the peer's port, past 1 s"
}

stop_server() {
    kill -TERM "$DUMP_PID" "$JACK_PID"
    e2e_wait_gone "$DUMP_PID" 5 || e2e_fail "$1: the peer did not end"
    e2e_wait_gone "$JACK_PID" 5 || e2e_fail "$1: the JACK server did not end"
    wait "$DUMP_PID" "$JACK_PID" 2>/dev/null || true
    DUMP_PID= JACK_PID=
}

time_reached() { [ "$(e2e_now_ms)" -ge "$1" ]; }

e2e_start_x
for start in 1 2 3; do
    E2E_DUMP=$E2E_DIR/dump$start.log
    start_traced_velorin "$start"
    started=$(e2e_now_ms)
    # The server comes at a different moment after each start.
    e2e_poll 10 time_reached $((started + 300 * start)) || e2e_fail "the clock stood still"
    e2e_start_jack
    start_peer "start $start"
    expect_found "start $start, the server after the program"
    if [ "$start" = 1 ]; then
        # The server goes; for 3 s it is away.
        stop_server "start $start"
        gone=$(e2e_now_ms)
        e2e_poll 10 time_reached $((gone + 3000)) || e2e_fail "the clock stood still"
        back=$(e2e_now_ms)
        opens=$(e2e_opens_between "$E2E_DIR/connects$start" "$gone" "$back")
        e2e_log "while the server was away for $((back - gone)) ms: $opens client opens"
        [ "$opens" -le 3 ] || e2e_fail "while the server was away for $((back - gone)) ms the program opened $opens JACK clients, more than one a second"
        E2E_DUMP=$E2E_DIR/dump-back.log
        e2e_start_jack
        start_peer "the server back"
        expect_found "the server back"
    fi
    e2e_close
    e2e_wait_exit
    e2e_expect_eq "$E2E_EXIT" 0 "start $start: exit code"
    stop_server "start $start"
done
echo "PASS"
