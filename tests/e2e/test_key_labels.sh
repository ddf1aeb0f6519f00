# The computer keys' labels under a real X server: with --key-labels the keys carry what the server's
# layout prints, heard by a screen reader as the picture's description and drawn on the keys; a switch
# of layout while Velorin runs (setxkbmap fr) relabels note 60's key from Q to A and leaves the key in
# E's place as it is; the keypad's + moves the labels an octave up; with two layouts configured, a
# desktop's switch to the second relabels the keys too. --key-labels is for one start; a remembered
# choice turns them on at the next.
if [ -z "${VELORIN_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is not installed (run ./dev test)" >&2; exit 1; }
    VELORIN_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/harness.sh"

command -v setxkbmap >/dev/null || e2e_fail "setxkbmap is not installed (run ./dev test)"
# Debian's python3: another one earlier on PATH has no pyatspi.
PYTHON=/usr/bin/python3
TREE_SCRIPT=$(dirname "$0")/a11y_tree.py
BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ -x "$BUS_LAUNCHER" ] || e2e_fail "at-spi2-core is not installed (run ./dev test)"
"$PYTHON" -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is not installed (run ./dev test)"

"$BUS_LAUNCHER" --launch-immediately >"$E2E_DIR/at-spi.log" 2>&1 9>&- &
BUS_PID=$!
trap 'status=$?; e2e_stop_process "$BUS_PID"; e2e_teardown $status' EXIT
bus_ready() {
    dbus-send --session --print-reply --reply-timeout=1000 --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'
}
e2e_poll 10 bus_ready || e2e_fail "the AT-SPI bus did not start"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_start_jack
e2e_start_dump
e2e_start_x
setxkbmap -layout us
e2e_start_velorin --output dump:input --key-labels

TREE=$E2E_DIR/tree.txt
# The picture's description, once the window is in the tree.
description() {
    timeout 20 "$PYTHON" "$TREE_SCRIPT" "$VELORIN_PID" >"$TREE" || return 1
    sed -n 's/^  image "Piano keyboard, notes 35 to 81" .*description="\(.*\)".*$/\1/p' "$TREE"
}
describes() { description | grep -Fq -- "$1"; }
expect_described() {
    local words
    for words in "$@"; do
        describes "$words" || { cat "$TREE" >&2; e2e_fail "the picture's description lacks [$words]"; }
    done
}

# Label areas in the window (the picture sits at 16, 16): note 60's key and the key in E's place (64).
label_60() { e2e_pixels $((16 + 281)) $((16 + 106)) 16 8; }
label_64() { e2e_pixels $((16 + 315)) $((16 + 106)) 15 8; }
label_72() { e2e_pixels $((16 + 397)) $((16 + 106)) 16 8; }

e2e_poll 20 describes "Q plays 60" || { cat "$TREE" >&2; e2e_fail "the keys are not labelled"; }
expect_described "Computer keys: Z plays 48, " ", E plays 64, " ", ] plays 79"
# Something other than the white key's white there: the label, once painted.
inked() { "$1" | tr ' ' '\n' | grep -qvx ffffff; }
e2e_poll 10 inked label_60 || e2e_fail "nothing is drawn in note 60's label area"
US_60=$(label_60)
US_64=$(label_64)
US_72=$(label_72)

# The layout changes while Velorin runs.
started=$(e2e_now_ms)
setxkbmap -layout fr
e2e_poll 20 describes "A plays 60" || { cat "$TREE" >&2; e2e_fail "the labels did not follow setxkbmap fr"; }
relabelled=$(e2e_now_ms)
label_60_changed() { [ "$(label_60)" != "$US_60" ]; }
e2e_poll 10 label_60_changed || e2e_fail "note 60's label is drawn as before"
painted=$(e2e_now_ms)
e2e_log "labels relabelled $((relabelled - started)) ms and repainted $((painted - started)) ms after setxkbmap (polled)"
expect_described ", E plays 64, " "Computer keys: W plays 48, "
e2e_expect_eq "$(label_64)" "$US_64" "the label of the key in E's place"

# The keypad's + shifts the keys and their labels an octave up: A plays 72 now, drawn where 60's was.
xdotool windowfocus "$WID"
e2e_key KP_Add
e2e_poll 10 describes "A plays 72" || { cat "$TREE" >&2; e2e_fail "the labels did not move with the octave shift"; }
[ "$(label_72)" != "$US_72" ] || e2e_fail "note 72's label area is as before the shift"
expect_described "Computer keys: W plays 60, "

# US and French as a desktop configures them, switched from one to the other as its layout switch does.
setxkbmap -layout us,fr
e2e_poll 20 describes "Q plays 72" || { cat "$TREE" >&2; e2e_fail "the labels did not follow setxkbmap us,fr"; }
"$XKB_GROUP" 1 || e2e_fail "the layout could not be switched"
e2e_poll 20 describes "A plays 72" || { cat "$TREE" >&2; e2e_fail "the labels did not follow the switch to French"; }
"$XKB_GROUP" 0 || e2e_fail "the layout could not be switched back"
e2e_poll 20 describes "Q plays 72" || { cat "$TREE" >&2; e2e_fail "the labels did not follow the switch back"; }

e2e_close
e2e_wait_exit 10
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
if grep -qs keyLabels "$XDG_CONFIG_HOME/velorin/choices.conf"; then
    e2e_fail "--key-labels was remembered"
fi

mkdir -p "$XDG_CONFIG_HOME/velorin"
printf '[show]\nkeyLabels=true\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
e2e_start_velorin --output dump:input
e2e_poll 20 describes "Q plays 60" || { cat "$TREE" >&2; e2e_fail "the remembered labels are not shown"; }
e2e_close
e2e_wait_exit 10
