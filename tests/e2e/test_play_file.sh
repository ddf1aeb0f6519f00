# MIDI files played through a JACK port: `velorin tune.mid` sends the file's messages in order at the
# file's times, its tempo changes included (within a few ms over 10 s, timed by a receiver on the
# monotonic clock), and lights the key of a held note on the picture; at its end, and after Escape while
# it plays, every note it holds ends, the pedal goes up on the channels it used and channel 3 gets the
# window's program back, and nothing of the file follows; a file that is not a MIDI file is one line on
# stderr and exit code 2, with no window.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"
: "${MIDI_STAMP:?MIDI_STAMP must name the midi_stamp helper}"
command -v csvmidi >/dev/null || e2e_fail "csvmidi is not installed (run ./dev test)"


# The tune: 480 ticks a quarter note; 0.5 s a quarter for 2 s, 0.25 s for 1 s, then 1 s. Channel 1 plays
# eighths through the first 3 s, then holds middle C to 10 s; channel 3 plays a note every half second
# from 3.5 s. Its events as "TICK CSV-REST" and their times in ms.
ms_of() { awk -v t="$1" 'BEGIN { if (t <= 1920) print t * 500 / 480; else if (t <= 3840) print 2000 + (t - 1920) * 250 / 480; else print 3000 + (t - 3840) * 1000 / 480 }'; }
{
    for i in $(seq 0 15); do
        t=$((i * 240))
        echo "$t Note_on_c, 0, $((62 + i % 5)), 90"
        echo "$((t + 120)) Note_off_c, 0, $((62 + i % 5)), 0"
    done
    echo "3840 Control_c, 0, 64, 127"
    echo "3840 Note_on_c, 0, 60, 100"
    echo "3840 Program_c, 2, 40"
    for i in $(seq 0 11); do
        t=$((3840 + 240 + i * 240))
        echo "$t Note_on_c, 2, 70, 80"
        echo "$((t + 120)) Note_off_c, 2, 70, 0"
    done
    echo "7200 Note_off_c, 0, 60, 0"
} | sort -s -n -k1,1 >"$E2E_DIR/events"
{
    echo "0, 0, Header, 1, 2, 480"
    echo "1, 0, Start_track"
    echo "1, 0, Tempo, 500000"
    echo "1, 1920, Tempo, 250000"
    echo "1, 3840, Tempo, 1000000"
    echo "1, 3840, End_track"
    echo "2, 0, Start_track"
    while read -r tick rest; do echo "2, $tick, $rest"; done <"$E2E_DIR/events"
    echo "2, 7200, End_track"
    echo "0, 0, End_of_file"
} >"$E2E_DIR/tune.csv"
TUNE=$E2E_DIR/tune.mid
csvmidi "$E2E_DIR/tune.csv" "$TUNE" || e2e_fail "csvmidi could not make the tune"
# The expected messages, "MS BYTES", in the file's order.
expected=$(paste -d' ' <(while read -r tick rest; do ms_of "$tick"; done <"$E2E_DIR/events") \
    <(midi_file_messages "$TUNE" | cut -d' ' -f2-))
count=$(wc -l <<<"$expected")

e2e_start_jack
e2e_start_x
start_stamp() {
    "$MIDI_STAMP" stamp >"$E2E_DIR/stamp$1.log" 2>"$E2E_DIR/stamp.err" 9>&- &
    STAMP_PID=$!
    e2e_poll 10 e2e_port_present stamp:input || e2e_fail "midi_stamp did not register its port"
}
stamped() { [ "$(wc -l <"$E2E_DIR/stamp$1.log")" -ge "$2" ]; }
# picture_pixel_is X Y RRGGBB: a pixel of the picture, which sits at (16, 16) in the window.
picture_pixel_is() { [ "$(e2e_pixels $((16 + $1)) $((16 + $2)) 1 1)" = "$3" ]; }

e2e_log "the whole tune"
start_stamp 1
e2e_start_velorin --output stamp:input "$TUNE"
# Middle C held from 3 s: its key lit (white multiplied by light blue).
e2e_poll 10 picture_pixel_is 288 90 96c8ff || e2e_fail "the held middle C is not lit (its pixel reads $(e2e_pixels 304 106 1 1))"
e2e_poll 20 stamped 1 "$count" || e2e_fail "the port received $(wc -l <"$E2E_DIR/stamp1.log") of the tune's $count messages"
# Then the notes end, the pedal goes up on the two channels the file used, and channel 3 gets the window's
# program back.
e2e_poll 5 stamped 1 $((count + 3)) || e2e_fail "no pedal up and program after the tune"
e2e_poll 5 picture_pixel_is 288 90 ffffff || e2e_fail "middle C stays lit after the tune"
e2e_expect_eq "$(cut -d' ' -f3- "$E2E_DIR/stamp1.log")" \
    "$(cut -d' ' -f2- <<<"$expected"; printf 'b0 40 00\nb2 40 00\nc2 00')" "messages of the tune"
# Each message's lateness against its time in the file, from the first: within a few ms throughout.
result=$(paste -d' ' <(cut -d' ' -f1 <<<"$expected") <(head -n "$count" "$E2E_DIR/stamp1.log") | awk '
    NR == 1 { zero = $2 / 1e6 - $1 }
    { late = $2 / 1e6 - $1 - zero; if (late < 0) late = -late
      if (late > 5) { n++; if (late > worst) worst = late } else if (late > bulk) bulk = late }
    END { printf "%.2f %d %.2f\n", bulk, n, worst }')
read -r bulk off worst <<<"$result"
e2e_log "tune: $count messages within $bulk ms of the file's times; $off off, by up to $worst ms"
awk -v b="$bulk" -v n="$off" -v w="$worst" -v c="$count" 'BEGIN { exit !(b <= 5 && n * 10 <= c && w <= 20) }' ||
    e2e_fail "the tune's times do not match the file's: $result"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code after the tune"
[ -s "$E2E_DIR/velorin.err" ] && e2e_fail "stderr: $(cat "$E2E_DIR/velorin.err")"
e2e_stop_process "$STAMP_PID"
e2e_poll 5 e2e_port_absent stamp:input

e2e_log "Escape while the tune plays"
start_stamp 2
e2e_start_velorin --output stamp:input "$TUNE"
started=$(e2e_now_ms)
e2e_poll 10 picture_pixel_is 288 90 96c8ff || e2e_fail "the held middle C is not lit"
# Channel 3's first note (at 3.25 s), then Escape: middle C and perhaps that note are held.
e2e_poll 10 grep -q '^[0-9]* [0-9]* 92 46 50' "$E2E_DIR/stamp2.log" || e2e_fail "channel 3 did not play"
e2e_key Escape
e2e_poll 5 grep -q ' b2 40 00$' "$E2E_DIR/stamp2.log" || e2e_fail "Escape lifted no pedal"
e2e_poll 5 picture_pixel_is 288 90 ffffff || e2e_fail "middle C stays lit after Escape"
# The file's next notes were due within half a second: by 5 s none may have come.
time_reached() { [ "$(e2e_now_ms)" -ge "$1" ]; }
e2e_poll 10 time_reached $((started + 5000)) || e2e_fail "the clock did not reach 5 s after the start"
e2e_close
e2e_wait_exit
tail_lines=$(awk '/ b0 40 00$/ { found = NR } END { print found }' "$E2E_DIR/stamp2.log")
[ -n "$tail_lines" ] || e2e_fail "Escape lifted no pedal on channel 1"
after=$(sed -n "$((tail_lines - 2)),\$p" "$E2E_DIR/stamp2.log" | cut -d' ' -f3-)
held=$(sed -n "1,$((tail_lines - 1))p" "$E2E_DIR/stamp2.log" | cut -d' ' -f3- | grep -c '^80 3c 40$' || true)
e2e_expect_eq "$held" 1 "note-offs for the held middle C"
grep -q '^92 46 50$' <(sed -n "$((tail_lines + 1)),\$p" "$E2E_DIR/stamp2.log" | cut -d' ' -f3-) &&
    e2e_fail "the file went on playing after Escape"
e2e_expect_eq "$(sed -n "$((tail_lines + 1)),\$p" "$E2E_DIR/stamp2.log" | cut -d' ' -f3-)" $'b2 40 00\nc2 00' \
    "what followed the pedal up on channel 1"
e2e_stop_process "$STAMP_PID"
STAMP_PID=

e2e_log "a file that is not a MIDI file"
echo "not a tune" >"$E2E_DIR/bad.mid"
"$VELORIN" --output none "$E2E_DIR/bad.mid" >"$E2E_DIR/velorin.out" 2>"$E2E_DIR/velorin.err" 9>&- &
VELORIN_PID=$!
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 2 "exit code for a bad file"
e2e_expect_eq "$(cat "$E2E_DIR/velorin.err")" \
    "velorin: cannot play \"$E2E_DIR/bad.mid\": it is not a Standard MIDI File (it does not begin with \"MThd\")" \
    "stderr for a bad file"
echo "PASS"
