# The keyboard played with the real pointer: clicks in Click mode, a sweep in Move mode, and clicks on
# a screen of twice the pixel density, each read back from the MIDI dump.
source "$(dirname "$0")/harness.sh"

# The picture sits at (16, 16) in the window, which sits at the screen's top-left corner.
PICTURE=16
note_ons() { printf '90 %02x 64\n' "$@"; }
picture_click() { e2e_click $((PICTURE + $1)) $((PICTURE + $2)) "${3:-1}"; }

# Moves the pointer to picture position (X, Y) and waits until the program has sent a note for it.
# Qt merges pointer moves that pile up, so a move that must sound is waited for before the next.
picture_move_sounding() {
    local count
    count=$(e2e_message_count)
    xdotool mousemove $((PICTURE + $1)) $((PICTURE + $2))
    e2e_wait_messages $((count + 1))
}
# Moves the pointer to picture position (X, Y) where nothing should sound.
picture_move_silent() {
    xdotool mousemove $((PICTURE + $1)) $((PICTURE + $2))
    sleep 0.1
}

# Each key's leader column, where the line from its label meets the keyboard, right to left: on
# row 80 it lies on the key's own hit area, the black keys included.
LEADERS="488 479 471 463 452 440 429 421 413 402 390 380 372 363 355 347 336 324 313 305 297 286 274 264
    256 247 239 230 220 208 198 190 181 170 158 148 139 131 123 115 104 92 82 73 65 55 42"

e2e_start

# Click mode: left, right and double clicks on key-map edges; the label band finds no key.
picture_click 290 110   # 60
picture_click 65 104    # 37, on the black key's last hit row
picture_click 65 105    # 36, the black key's drawn bottom row
picture_click 136 80 3  # 45, right button on the right column of the wide black key of 44
picture_click 286 30    # the label of 60
xdotool mousemove $((PICTURE + 33)) $((PICTURE + 60)) click --repeat 2 --delay 30 1 # 35 twice
e2e_wait_messages 6
sleep 0.2
e2e_expect_eq "$(e2e_messages)" "$(note_ons 60 37 36 45 35 35)" "Click mode"

# Move mode: the "Move" item of the Key Strike group, then moves onto, within and off the keys,
# and a sweep right to left along row 80 that plays every key once.
e2e_click 668 133
picture_move_sounding 290 110
picture_move_sounding 305 110
picture_move_silent 305 40
picture_move_silent 305 110
picture_move_sounding 321 110
for x in $LEADERS; do picture_move_sounding "$x" 80; done
sleep 0.2
e2e_expect_eq "$(e2e_messages | tail -n +7)" "$(note_ons 60 62 64 $(seq 81 -1 35))" "Move mode"

e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"

# Twice the pixel density: each picture pixel covers 2 x 2 screen pixels, and the pointer on either
# of them still finds the key-map column of that picture pixel.
QT_SCALE_FACTOR=2 e2e_start_velorin --output dump:input
before=$(e2e_message_count)
for spot in "33 60" "32 80" "65 104" "65 105" "127 80" "128 80"; do
    set -- $spot
    xdotool mousemove $((2 * (PICTURE + $1) + 1)) $((2 * (PICTURE + $2) + 1)) click --delay 0 1
done
e2e_wait_messages $((before + 5))
sleep 0.2
e2e_expect_eq "$(e2e_messages | tail -n +$((before + 1)))" "$(note_ons 35 37 36 43 44)" "scaled picture"
echo "PASS"
