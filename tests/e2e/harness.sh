# End-to-end harness, sourced by the test scripts: a private JACK server with the dummy backend,
# jack_midi_dump as the receiving MIDI port, Xvfb, and the real velorin. See README.md.
set -euo pipefail
trap '' PIPE

: "${VELORIN:?VELORIN must name the velorin executable}"
: "${XCLOSE:?XCLOSE must name the xclose helper}"

E2E_SERVER=${E2E_SERVER:-velorin-e2e}
# One run at a time on this machine, across build folders and checkouts: they share the server name.
# The processes the harness starts do not inherit the lock (9>&-): one that outlived its test would
# hold every later run up.
exec 9>"/tmp/$E2E_SERVER.lock"
flock -w 900 9 || { echo "FAIL: another end-to-end run held the lock for 15 minutes" >&2; exit 1; }
E2E_DIR=$(mktemp -d /tmp/velorin-e2e.XXXXXX)
E2E_DUMP=$E2E_DIR/dump.log
E2E_FAILED=0
export JACK_DEFAULT_SERVER=$E2E_SERVER JACK_NO_START_SERVER=1
export XDG_RUNTIME_DIR=$E2E_DIR/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
# What a run picks in the menus is remembered here, for that run alone.
export XDG_CONFIG_HOME=$E2E_DIR/config
unset DISPLAY
JACK_PID= DUMP_PID= XVFB_PID= VELORIN_PID= WID= E2E_EXIT=

source "$(dirname "${BASH_SOURCE[0]}")/user_path.sh"
for tool in jackd jack_lsp jack_midi_dump Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (run ./dev test)" >&2; exit 1; }
done

e2e_log() { printf '[%s] %s\n' "$(date +%T.%3N)" "$*" >&2; }

e2e_fail() {
    E2E_FAILED=1
    echo "FAIL: $*" >&2
    exit 1
}

# Frames in one period of the JACK server.
E2E_PERIOD=${E2E_PERIOD:-128}

# Every time limit of the harness is multiplied by E2E_TIME_FACTOR: an emulated machine needs more.
E2E_TIME_FACTOR=${E2E_TIME_FACTOR:-1}

# e2e_poll TIMEOUT-SECONDS COMMAND...: runs COMMAND every 20 ms until it succeeds.
e2e_poll() {
    local deadline=$((SECONDS + $1 * E2E_TIME_FACTOR)); shift
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.02
    done
}

e2e_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# Waits up to TIMEOUT seconds for PID to end.
e2e_wait_gone() {
    local pid=$1 deadline=$((SECONDS + $2 * E2E_TIME_FACTOR))
    while e2e_alive "$pid"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.02
    done
}

# A JACK client can hang for good (a frozen server, a wedged metadata lock): every call has a limit.
e2e_jack_lsp() { timeout -k 1 3 jack_lsp "$@"; }
e2e_port_present() { e2e_jack_lsp 2>/dev/null | grep -qx "$1"; }
e2e_port_absent() { ! e2e_port_present "$1"; }

e2e_start_jack() {
    # A server of our name left over by an interrupted run would take our clients.
    local stale
    for stale in $(pgrep -f "jackd -S -n $E2E_SERVER " || true); do
        kill -KILL "$stale" 2>/dev/null || true
        e2e_wait_gone "$stale" 5 || true
    done
    # libjack keeps its metadata in a database under /dev/shm whose lock stays taken when a client
    # dies holding it; every later client then hangs. With no server running, nothing needs it.
    pgrep -x jackd >/dev/null || rm -rf "/dev/shm/jack_db-$(id -u)"
    jackd -S -n "$E2E_SERVER" -d dummy -r 48000 -p "$E2E_PERIOD" >"$E2E_DIR/jackd.log" 2>&1 9>&- &
    JACK_PID=$!
    e2e_poll 10 e2e_jack_lsp || e2e_fail "the JACK server did not start"
}

e2e_start_dump() {
    jack_midi_dump -a dump >"$E2E_DUMP" 2>"$E2E_DIR/dump.err" 9>&- &
    DUMP_PID=$!
    e2e_poll 10 e2e_port_present dump:input || e2e_fail "jack_midi_dump did not register its port"
}

e2e_start_x() {
    # -noreset: by default the server resets when its last client leaves, and a program started
    # during the reset cannot connect. -fbdir keeps the screen in a file, for e2e_pixels.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -fbdir "$E2E_DIR" \
        3>"$E2E_DIR/display" >/dev/null 2>"$E2E_DIR/xvfb.log" 9>&- &
    XVFB_PID=$!
    e2e_poll 10 test -s "$E2E_DIR/display" || e2e_fail "Xvfb did not start"
    export DISPLAY=:$(head -n 1 "$E2E_DIR/display")
    # The pointer is moved once before any window maps: until it has moved, a bare X server can lose
    # the first click on a window that mapped under it. Parked in the corner, outside the window.
    xdotool mousemove 1023 767 || e2e_fail "xdotool could not move the pointer"
}

e2e_window_shown() {
    WID=$(xdotool search --onlyvisible --name '^ Velorin - ' 2>/dev/null | head -n 1)
    [ -n "$WID" ]
}

# e2e_start_velorin [OPTION...]: starts the program and waits until its window is on screen.
e2e_start_velorin() {
    "$VELORIN" "$@" >"$E2E_DIR/velorin.out" 2>"$E2E_DIR/velorin.err" 9>&- &
    VELORIN_PID=$!
    e2e_poll 20 e2e_window_shown || e2e_fail "the velorin window did not appear"
    # Without a window manager nothing gives the window the keyboard focus.
    xdotool windowfocus "$WID" 2>/dev/null || true
    # The output opens once the window shows: a JACK port named by --output is waited for too, so that a
    # test timing its first notes does not time the opening. One that never connects is the test's to find.
    local argument previous= port=
    for argument in "$@"; do
        [ "$previous" = --output ] && port=$argument
        [[ $argument == --output=* ]] && port=${argument#--output=}
        previous=$argument
    done
    if [[ $port == *:* ]]; then
        e2e_poll 10 e2e_output_connected "$port" || true
    fi
}
e2e_output_connected() { e2e_jack_lsp -c velorin:out 2>/dev/null | grep -qx "   $1"; }

# e2e_start_traced_velorin LOG [OPTION...]: e2e_start_velorin under strace, which logs every connect() with
# its time in LOG. VELORIN_PID is the program itself, so that closing or stopping it ends strace too;
# strace then ends with the program's exit code, which e2e_wait_exit reads.
E2E_TRACER_PID=
e2e_traced_velorin_found() { VELORIN_PID=$(pgrep -P "$E2E_TRACER_PID" -x velorin); [ -n "$VELORIN_PID" ]; }
e2e_start_traced_velorin() {
    command -v strace >/dev/null || e2e_fail "strace is not installed (run ./dev test)"
    local log=$1
    shift
    strace -f -qq --seccomp-bpf -e trace=connect -ttt -o "$log" \
        "$VELORIN" "$@" >"$E2E_DIR/velorin.out" 2>"$E2E_DIR/velorin.err" 9>&- &
    E2E_TRACER_PID=$!
    e2e_poll 10 e2e_traced_velorin_found || e2e_fail "velorin did not start under strace"
    e2e_poll 20 e2e_window_shown || e2e_fail "the velorin window did not appear"
    xdotool windowfocus "$WID" 2>/dev/null || true
}

# e2e_opens_between LOG FROM TO: the connects to this server's socket, that is JACK clients opened or
# tried, logged in LOG (e2e_start_traced_velorin) between the two moments (ms of the epoch).
e2e_opens_between() {
    awk -v from="$2" -v to="$3" -v socket="/jack_${E2E_SERVER}_" '
        index($0, "connect(") && index($0, socket) { t = $2 * 1000; if (t >= from && t < to) n++ }
        END { print n + 0 }' "$1"
}

# e2e_start [OPTION...]: everything, in order, with the velorin options given; without options the
# program plays to the test's own peer, named, whatever other ports the machine has.
e2e_start() {
    [ $# -gt 0 ] || set -- --output dump:input
    e2e_start_jack
    e2e_start_dump
    e2e_start_x
    e2e_start_velorin "$@"
}

# e2e_pixels X Y WIDTH HEIGHT: the screen's pixels there as rrggbb words, one row a line, read from
# Xvfb's frame buffer file: an XWD header (big-endian; its size, the bytes of a row in field 12, the
# colour entries in field 19, 12 bytes each), then rows of 32-bit pixels, blue first.
e2e_pixels() {
    local fb=$E2E_DIR/Xvfb_screen0 header
    read -ra header <<<"$(od -An -v -tu4 --endian=big -N100 "$fb" | tr -s ' \n' ' ')"
    local stride=${header[12]}
    od -An -v -tx1 -w"$stride" -j $((header[0] + header[19] * 12 + $2 * stride + $1 * 4)) \
        -N $((($4 - 1) * stride + $3 * 4)) "$fb" |
        awk -v width="$3" '{ row = ""
            for (i = 0; i < width; i++) row = row (i ? " " : "") $(4 * i + 3) $(4 * i + 2) $(4 * i + 1)
            print row }'
}

# Positions are window-client coordinates; with no window manager the window sits at (0,0).
e2e_click() { xdotool mousemove "$1" "$2" click --delay 0 "${3:-1}"; }
e2e_key() { xdotool key --delay 0 "$@"; }
e2e_type() { xdotool type --delay 20 "$1"; }

# The bytes of each message in the dump, one message a line: "90 3c 64", "c0 3a".
e2e_messages() {
    sed -E 's/^ *[0-9]+: //' "$E2E_DUMP" | awk '{
        line = ""
        for (i = 1; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) line = line (line == "" ? "" : " ") $i
        if (line != "") print line
    }'
}

# Frame number (48 per ms) and bytes of each message: "16960 90 3c 64".
e2e_timed_messages() {
    awk -F': ' '/^ *[0-9]+: / { split($2, b, " "); out = $1 + 0
        for (i = 1; i in b && b[i] ~ /^[0-9a-f][0-9a-f]$/; i++) out = out " " b[i]
        print out }' "$E2E_DUMP"
}

e2e_message_count() { e2e_messages | wc -l; }

e2e_has_messages() { [ "$(e2e_message_count)" -ge "$1" ]; }

# e2e_wait_messages COUNT [TIMEOUT]: waits until the dump holds at least COUNT messages.
e2e_wait_messages() {
    e2e_poll "${2:-10}" e2e_has_messages "$1" ||
        e2e_fail "expected $1 MIDI messages, the dump has $(e2e_message_count)"
}

# Asks the window to close as a window manager would, and waits for the program to end; the exit
# code lands in E2E_EXIT.
e2e_close() {
    "$XCLOSE" "$WID" || e2e_fail "could not send the close request"
}

e2e_wait_exit() {
    e2e_wait_gone "$VELORIN_PID" "${1:-10}" || e2e_fail "velorin did not end"
    E2E_EXIT=0
    wait "${E2E_TRACER_PID:-$VELORIN_PID}" || E2E_EXIT=$?
    VELORIN_PID= E2E_TRACER_PID=
}

e2e_now_ms() { date +%s%3N; }

# e2e_end_within MS: waits for the program to end, at most MS milliseconds after now (a bound the
# program promises, not multiplied by E2E_TIME_FACTOR); the exit code lands in E2E_EXIT.
e2e_end_within() {
    local limit=$(($(e2e_now_ms) + $1))
    while e2e_alive "$VELORIN_PID"; do
        [ "$(e2e_now_ms)" -lt "$limit" ] || e2e_fail "velorin did not end within $1 ms"
        sleep 0.02
    done
    E2E_EXIT=0
    wait "$VELORIN_PID" || E2E_EXIT=$?
    VELORIN_PID=
}

e2e_expect_eq() {
    [ "$1" = "$2" ] || e2e_fail "${3:-value}: expected [$2], got [$1]"
}

e2e_stop_process() {
    local pid=$1
    e2e_alive "$pid" || return 0
    kill -TERM "$pid" 2>/dev/null || true
    e2e_wait_gone "$pid" 5 || { kill -KILL "$pid" 2>/dev/null || true; e2e_wait_gone "$pid" 5 || true; }
}

# Clients first, and only when their ports are gone the server, so no stale JACK state stays.
# A test's own EXIT trap passes the status it saw.
e2e_teardown() {
    local status=${1:-$?}
    set +e
    e2e_stop_process "$VELORIN_PID"
    e2e_stop_process "$DUMP_PID"
    [ -n "$JACK_PID" ] && e2e_poll 5 e2e_port_absent dump:input
    e2e_stop_process "$JACK_PID"
    e2e_stop_process "$XVFB_PID"
    if [ $status -ne 0 ] || [ $E2E_FAILED -ne 0 ]; then
        local log
        for log in velorin.err velorin.out jackd.log dump.err; do
            [ -s "$E2E_DIR/$log" ] && { echo "--- $log"; tail -n 20 "$E2E_DIR/$log"; }
        done >&2
        echo "--- dump (last 20 lines)" >&2
        tail -n 20 "$E2E_DUMP" >&2 2>/dev/null
    fi
    rm -rf "$E2E_DIR"
    exit $status
}
trap e2e_teardown EXIT
