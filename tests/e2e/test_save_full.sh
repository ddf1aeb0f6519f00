# Saving what was played onto a full disk: a tmpfs of 1 MiB as the music folder (in a namespace of the
# test's own for a user other than root, small_disk.sh). A few keys are saved as take.mid; then, the disk
# filled up, a take of more than a page is saved over it, the dialog's "replace" confirmed: an error box
# comes, and take.mid is the good take it was, byte for byte, with nothing beside it. Then, the disk
# emptied but for take.mid, the whole take (longer than the 5.5 s of sound the disk holds) is rendered as
# take.wav: an error box comes, and no take.wav, nor any part of one, is left.
source "$(dirname "$0")/small_disk.sh"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"
command -v soxi >/dev/null || e2e_fail "soxi (sox) is not installed (run ./dev test)"

DISK=$E2E_DIR/disk
mkdir "$DISK"
small_disk_mount "$DISK" 1m || exit 77
# The program must be gone before the tmpfs can be unmounted.
cleanup() {
    local status=$?
    set +e
    e2e_stop_process "$VELORIN_PID"
    VELORIN_PID=
    small_disk_unmount "$DISK"
    (exit $status)
    stop_stamp_first
}
trap cleanup EXIT
export XDG_MUSIC_DIR=$DISK

dialog_shown() { xdotool search --onlyvisible --name '^Save what was played$' >/dev/null; }
error_shown() { xdotool search --onlyvisible --name '^Velorin$' >/dev/null; }

# save_as NAME: Ctrl+S, the name typed into the dialog, Return.
save_as() {
    xdotool windowfocus "$WID"
    e2e_key ctrl+s
    e2e_poll 10 dialog_shown || e2e_fail "Ctrl+S opened no dialog"
    DIALOG=$(xdotool search --onlyvisible --name '^Save what was played$' | head -n 1)
    xdotool windowfocus "$DIALOG"
    e2e_key ctrl+a
    e2e_type "$DISK/$1"
    e2e_key Return
}

# expect_error WHAT: the save fails with an error box, which Return closes.
expect_error() {
    e2e_poll 30 error_shown || e2e_fail "$1: no error box; the folder holds $(ls -la "$DISK")"
    xdotool windowfocus "$(xdotool search --onlyvisible --name '^Velorin$' | head -n 1)"
    e2e_key Return
    e2e_poll 10 bash -c "! xdotool search --onlyvisible --name '^Velorin\$'" || e2e_fail "the error box stayed"
}

e2e_start
e2e_click "${KEY_C4[@]}"
e2e_click "${KEY_A4[@]}"
e2e_wait_messages 2
save_as take.mid
e2e_poll 10 midicsv "$DISK/take.mid" || e2e_fail "the first take was not saved: $(ls -la "$DISK")"
cp "$DISK/take.mid" "$E2E_DIR/good.mid"

# More than a page of file (about 380 bytes a Scale), and more than 5.5 s from the first key to the last.
e2e_click "${TEMPO[@]}"
e2e_key End $(printf 'Prior %.0s' $(seq 10))
take_seconds() { e2e_timed_messages | awk 'NR == 1 { first = $1 } END { printf "%.1f\n", ($1 - first) / 48000 }'; }
long_enough() { awk -v s="$(take_seconds)" -v n="$(e2e_message_count)" 'BEGIN { exit !(s >= 6.5 && n >= 1200) }'; }
for scale in $(seq 40); do
    long_enough && break
    count=$(e2e_message_count)
    e2e_click "${SCALE[@]}"
    e2e_wait_messages $((count + 94))
done
long_enough || e2e_fail "the take is $(take_seconds) s, $(e2e_message_count) messages, after $scale Scales"
e2e_log "the take: $(take_seconds) s, $(e2e_message_count) messages"

dd if=/dev/zero of="$DISK/filler" bs=4k 2>/dev/null || true # until the disk is full
dd if=/dev/zero of="$DISK/more" bs=4k count=1 2>/dev/null && e2e_fail "the disk has room after the filler"
rm -f "$DISK/more"
save_as take.mid
# The dialog asks before it replaces a file: Yes.
replace_asked() { [ "$(xdotool search --onlyvisible --name '^Save what was played$' | wc -l)" -ge 2 ]; }
e2e_poll 10 replace_asked || e2e_fail "the dialog did not ask to replace take.mid"
xdotool windowfocus "$(xdotool search --onlyvisible --name '^Save what was played$' | grep -vx "$DIALOG" | head -n 1)"
e2e_key alt+y
expect_error "saving over take.mid on the full disk"
cmp -s "$DISK/take.mid" "$E2E_DIR/good.mid" ||
    e2e_fail "take.mid is no longer the good take: $(stat -c %s "$DISK/take.mid") bytes, $(midicsv "$DISK/take.mid" 2>&1 | tail -n 1)"
e2e_expect_eq "$(ls -A "$DISK" | tr '\n' ' ')" "filler take.mid " "the full disk's files after the failed save"

rm "$DISK/filler"
save_as take.wav
expect_error "rendering take.wav onto the 1 MiB disk"
[ -e "$DISK/take.wav" ] && e2e_fail "take.wav is left, $(stat -c %s "$DISK/take.wav") bytes, $(soxi -D "$DISK/take.wav" 2>&1) s by its header"
e2e_expect_eq "$(ls -A "$DISK" | tr '\n' ' ')" "take.mid " "the disk's files after the failed render"
cmp -s "$DISK/take.mid" "$E2E_DIR/good.mid" || e2e_fail "take.mid changed with the render"

xdotool windowfocus "$WID"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
[ -s "$E2E_DIR/velorin.err" ] && e2e_fail "stderr: $(cat "$E2E_DIR/velorin.err")"
echo "PASS"
