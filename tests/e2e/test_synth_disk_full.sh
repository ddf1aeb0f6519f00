# --audio-file on a disk that fills up while playing: one line on stderr, the window goes on working
# and closes with exit code 0, and the file keeps what fitted, with a header that says so. The disk is
# a 512 KiB tmpfs (about 2.7 s of sound), in a namespace of the test's own for a user other than root
# (small_disk.sh); where mounting is not possible the test is skipped, saying why.
source "$(dirname "$0")/small_disk.sh"
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/synth.sh"

DISK=$E2E_DIR/small
mkdir "$DISK"
small_disk_mount "$DISK" 512k || exit 77
trap 'status=$?; small_disk_unmount "$DISK" 2>/dev/null || true; e2e_teardown $status' EXIT

WAV=$DISK/take.wav
e2e_start_x
e2e_start_velorin --output synth --audio-file "$WAV"
wait_for_wav
e2e_click "${A4[@]}"
e2e_poll 10 test -s "$E2E_DIR/velorin.err" || e2e_fail "nothing said that the disk is full"
sleep 1
expect_one_line "^velorin: cannot write more to the audio file \"$WAV\" (No space left on device); it keeps the first "

# The window still plays and takes the close.
e2e_click "${MIDDLE_C[@]}"
e2e_click "${ALL_QUIET[@]}"
sleep 0.5
e2e_alive "$VELORIN_PID" || e2e_fail "velorin ended when the disk filled up"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
e2e_expect_eq "$(wc -l <"$E2E_DIR/velorin.err")" 1 "lines on stderr at the end ($(cat "$E2E_DIR/velorin.err"))"
e2e_expect_eq "$("$WAV_PROBE" header "$WAV")" ok "WAV header"
seconds=$(soxi -D "$WAV") || e2e_fail "soxi cannot read the file"
e2e_log "the full disk holds ${seconds}s"
awk -v s="$seconds" 'BEGIN { exit !(s > 2.5 && s < 2.8) }' || e2e_fail "the file holds ${seconds}s, not the 2.7 s that fit"
echo "PASS"
