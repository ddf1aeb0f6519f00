# What a screen reader finds in the window, read through the real accessibility bridge: a private D-Bus
# session with the AT-SPI registry, the program with Qt's accessibility on, and pyatspi walking the tree.
# Every control is named for a listener, without the blanks that frame the captions: the sliders with
# their value, the radio groups with their items, the edit boxes by their labels, the instrument box by
# its purpose; the keyboard picture is there, and its value follows a click on a key. The "Play through"
# menu's items read as their text, its headings as headings, and it opens from the row's spin boxes by
# the keys.
if [ -z "${VELORIN_PRIVATE_BUS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is not installed (run ./dev test)" >&2; exit 1; }
    VELORIN_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/harness.sh"

# Debian's python3: another one earlier on PATH has no pyatspi.
PYTHON=/usr/bin/python3
TREE_SCRIPT=$(dirname "$0")/a11y_tree.py
BUS_LAUNCHER=/usr/libexec/at-spi-bus-launcher
[ -x "$BUS_LAUNCHER" ] || e2e_fail "at-spi2-core is not installed (run ./dev test)"
"$PYTHON" -c 'import pyatspi' 2>/dev/null || e2e_fail "python3-pyatspi is not installed (run ./dev test)"

"$BUS_LAUNCHER" --launch-immediately >"$E2E_DIR/at-spi.log" 2>&1 9>&- &
BUS_PID=$!
trap 'status=$?; e2e_stop_process "$BUS_PID"; e2e_teardown $status' EXIT
# Asking the bus itself would start a second launcher through D-Bus activation.
bus_ready() {
    dbus-send --session --print-reply --reply-timeout=1000 --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus | grep -q 'boolean true'
}
e2e_poll 10 bus_ready || e2e_fail "the AT-SPI bus did not start"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
e2e_start

TREE=$E2E_DIR/tree.txt
read_tree() { timeout 20 "$PYTHON" "$TREE_SCRIPT" "$VELORIN_PID" >"$TREE"; }
tree_has() { read_tree && grep -Fxq -- "$1" "$TREE"; }
# expect_tree LINE...: every line, indented by depth, is in the tree.
expect_tree() {
    local line
    for line in "$@"; do
        grep -Fxq -- "$line" "$TREE" || { cat "$TREE" >&2; e2e_fail "the screen reader does not find [$line]"; }
    done
}

PICTURE='  image "Piano keyboard, notes 35 to 81"'
e2e_poll 20 tree_has "$PICTURE value=0" || { cat "$TREE" >&2; e2e_fail "the keyboard picture is not in the tree"; }
echo "--- at start"
cat "$TREE"
expect_tree \
    'frame "Velorin - Revised for Windows 7 - 25 January 2011"' \
    '  panel "Volume"' \
    '    slider "Volume" value=100' \
    '  panel "Key Strike"' \
    '    radio button "Click" checked' \
    '    radio button "Move"' \
    '  combo box "Instrument"' \
    '    text "" text="Acoustic grand piano"' \
    '  push button "All Quiet"' \
    '  panel "Tempo"' \
    '    slider "Tempo" value=780' \
    '  panel "Play"' \
    '    push button "Random 2"' \
    '    push button "Scale"' \
    '    push button "Random 1"' \
    '    panel "Key Sustain"' \
    '      radio button "Yes"' \
    '      radio button "No" checked' \
    '    push button "Tune"' \
    '  panel "Data"' \
    '    text "Instrument #" text="0"' \
    '    text "Key #" text=""' \
    '    text "Image X" text=""' \
    '    text "Image Y" text=""'
# No name keeps a framing blank.
if grep -Eq '^ *[a-z ]+ "( [^"]*|[^"]* )"' "$TREE"; then
    cat "$TREE" >&2
    e2e_fail "a name begins or ends with a blank"
fi

# A click on the key of note 60: the picture's value follows, and so do the readouts.
e2e_click 306 126
e2e_poll 10 tree_has "$PICTURE value=60" || { cat "$TREE" >&2; e2e_fail "the picture's value did not become 60"; }
expect_tree '    text "Key #" text="60"' '    text "Image X" text="290"' '    text "Image Y" text="110"'

# The "Play through" menu, opened on the window's background and gone through with the keys: a popup is
# no child of the application, so its items are heard as they take the focus.
FOCUS=$E2E_DIR/focus.txt
"$PYTHON" "$TREE_SCRIPT" --focus 30 >"$FOCUS" 2>"$E2E_DIR/focus.err" 9>&- &
FOCUS_PID=$!
trap 'status=$?; e2e_stop_process "$FOCUS_PID"; e2e_stop_process "$BUS_PID"; e2e_teardown $status' EXIT
e2e_poll 10 grep -q listening "$FOCUS" || e2e_fail "the focus listener did not start"
e2e_click 700 300 3
e2e_poll 10 grep -q '^shown .*menu' "$FOCUS" || { cat "$FOCUS" >&2; e2e_fail "the Play through menu did not appear"; }
heard() { grep -Fq -- "$1" "$FOCUS"; }
# Opened, the menu reads as its lines in order: the headings as headings, the rest as items.
menu_read() { sed -n '/^shown popup menu/,/^[^ ]/p' "$FOCUS" | grep '^  '; }
expected_menu='  heading "Play through"
  menu item "0  Jack  dump:input" checked
  menu item "1  built-in  General MIDI synthesizer"
  menu item "Nothing"
  heading "Listen to"
  menu item "Every MIDI keyboard plugged in" checked
  menu item "Nothing"
  heading "Show"
  menu item "Expression controls"
  menu item "Computer key labels"
  separator "" disabled
  menu item "Save what was played…"
  menu item "Play a MIDI file…"
  separator "" disabled
  menu item "About Velorin"'
# The whole menu is read once its last line is.
e2e_poll 10 heard "$(tail -n 1 <<<"$expected_menu")" || { cat "$FOCUS" >&2; e2e_fail "the menu was not read to its end"; }
e2e_expect_eq "$(menu_read)" "$expected_menu" "the menu as a screen reader finds it"
# The headings are sections, not items: the first Down reaches the first port.
for line in '"0  Jack  dump:input" checked' '"1  built-in  General MIDI synthesizer"' '"Nothing"'; do
    e2e_key Down
    e2e_poll 10 heard "$line" || { cat "$FOCUS" >&2; e2e_fail "the menu item $line was not heard"; }
done
e2e_key Escape
echo "--- heard while going down the Play through menu"
grep -v '^listening\|^shown' "$FOCUS"

# The expression row, remembered as shown, with the built-in synthesizer playing: every control is
# named, and the program's name is the SoundFont's own for its preset, not General MIDI's.
e2e_stop_process "$FOCUS_PID"
e2e_close
e2e_wait_exit
mkdir -p "$XDG_CONFIG_HOME/velorin"
printf '[show]\nexpression=true\n' >"$XDG_CONFIG_HOME/velorin/choices.conf"
e2e_start_velorin --audio-file "$E2E_DIR/synth.wav"
e2e_poll 20 tree_has '    label "Piano 1" description="Piano 1"' || { cat "$TREE" >&2; e2e_fail "the row does not show the SoundFont's name"; }
echo "--- with the expression row"
cat "$TREE"
expect_tree \
    '  filler "Expression controls"' \
    '    combo box "Velocity"' \
    '    push button "Sustain pedal"' \
    '    check box "Latch the sustain pedal"' \
    '    slider "Pitch bend" value=8192' \
    '    slider "Modulation" value=0' \
    '    label "Channel"' \
    '    spin button "Channel" value=1' \
    '    spin button "Bank MSB" value=0' \
    '    spin button "Bank LSB" value=0' \
    '    spin button "Program" value=0 description="Piano 1"' \
    '    check box "Play the input on this channel" description="Play the input on this channel"'

# The row's spin boxes, with real keys: Shift+F10 and the Menu key open the context menu there as on the
# other controls, not the box's own editing menu.
"$PYTHON" "$TREE_SCRIPT" --focus 30 >"$FOCUS" 2>"$E2E_DIR/focus.err" 9>&- &
FOCUS_PID=$!
trap 'status=$?; e2e_stop_process "$FOCUS_PID"; e2e_stop_process "$BUS_PID"; e2e_teardown $status' EXIT
e2e_poll 10 grep -q listening "$FOCUS" || e2e_fail "the focus listener did not start"
e2e_click 596 346 # the Program box
menus_opened() { [ "$(grep -c '^  heading "Play through"' "$FOCUS")" -ge "$1" ]; }
e2e_key shift+F10
e2e_poll 10 menus_opened 1 || { cat "$FOCUS" >&2; e2e_fail "Shift+F10 on the Program box did not open the menu"; }
e2e_key Escape
e2e_key Menu
e2e_poll 10 menus_opened 2 || { cat "$FOCUS" >&2; e2e_fail "the Menu key on the Program box did not open the menu"; }
e2e_key Escape
