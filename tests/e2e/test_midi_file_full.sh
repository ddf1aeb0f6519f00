# --midi-file on a disk that fills up while playing: a tmpfs of three pages, two of them taken by a filler
# file once the program has created its MIDI file, which can then grow to one page. Scales at the
# fastest tempo fill it. One line on stderr says so; the window and the sound go on (a key still reaches
# the dump), a close ends the program with exit code 0, and the file, read by midicsv, is complete and
# holds the first messages of the dump, in order. The tmpfs is mounted in a namespace of the test's own
# for a user other than root (small_disk.sh); the test exits 77 (skipped) where none can be mounted.
source "$(dirname "$0")/small_disk.sh"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"

FULL=$(mktemp -d /tmp/velorin-full.XXXXXX)
small_disk_mount "$FULL" 12k mode=0700 || { rmdir "$FULL"; exit 77; }
# The program must be gone before the tmpfs can be unmounted.
cleanup() {
    local status=$?
    set +e
    e2e_stop_process "$VELORIN_PID"
    VELORIN_PID=
    small_disk_unmount "$FULL" && rmdir "$FULL"
    (exit $status)
    e2e_teardown
}
trap cleanup EXIT

MID=$FULL/take.mid
e2e_start --midi-file "$MID"
dd if=/dev/zero of="$FULL/filler" bs=1k count=8 2>/dev/null || e2e_fail "could not fill the tmpfs"
dd if=/dev/zero of="$FULL/more" bs=1k count=1 2>/dev/null && e2e_fail "the tmpfs has room beyond the MIDI file's page"

e2e_click "${TEMPO[@]}"
e2e_key End
# The file grows by about 380 bytes a Scale; the program writes it out every half second.
for scale in $(seq 30); do
    [ -s "$E2E_DIR/velorin.err" ] && break
    count=$(e2e_message_count)
    e2e_click "${SCALE[@]}"
    e2e_wait_messages $((count + 94))
    sleep 0.1
done
e2e_poll 2 test -s "$E2E_DIR/velorin.err" || e2e_fail "nothing said that the disk is full after $scale scales"
e2e_expect_eq "$(cat "$E2E_DIR/velorin.err")" \
    "velorin: writing the MIDI file \"$MID\" failed: No space left on device; it keeps what was played until now" \
    "stderr when the disk is full"
e2e_log "the disk was full after $scale scales"

count=$(e2e_message_count)
e2e_click "${KEY_A4[@]}"
e2e_wait_messages $((count + 1))
e2e_expect_eq "$(e2e_messages | tail -n 1)" "90 45 64" "a key after the disk filled"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$(wc -l <"$E2E_DIR/velorin.err")" 1 "lines on stderr"

midi_file_frame "$MID"
kept=$(midi_file_messages "$MID" | cut -d' ' -f2-)
[ "$(wc -l <<<"$kept")" -gt 500 ] || e2e_fail "the full file keeps only $(wc -l <<<"$kept") messages"
e2e_expect_eq "$kept" "$(e2e_messages | head -n "$(wc -l <<<"$kept")")" "the messages the full file keeps"
echo "PASS"
