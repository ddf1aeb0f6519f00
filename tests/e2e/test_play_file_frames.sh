# A MIDI file played through JACK keeps its times to the frame, not to the period: at 1024 frames a period
# (21 ms), notes 100 ms (4800 frames) apart reach the port 4800 frames apart, each written at its own
# frame within its period, as midi_frames reads them (jack_midi_event_get's offset), and each note ends
# 2400 frames after it began. A message written at the start of its period would read 4096 or 5120.
E2E_PERIOD=1024
source "$(dirname "$0")/harness.sh"
: "${MIDI_FRAMES:?MIDI_FRAMES must name the midi_frames helper}"
command -v csvmidi >/dev/null || e2e_fail "csvmidi is not installed (run ./dev test)"

FRAMES_PID=
trap 'status=$?; e2e_stop_process "$FRAMES_PID"; e2e_teardown $status' EXIT

# 480 ticks a quarter note at 0.5 s a quarter: 96 ticks are 100 ms. Notes 96 ticks apart, each 48 long.
NOTES=40
{
    echo "0, 0, Header, 0, 1, 480"
    echo "1, 0, Start_track"
    echo "1, 0, Tempo, 500000"
    for i in $(seq 0 $((NOTES - 1))); do
        echo "1, $((96 * i)), Note_on_c, 0, $((48 + i % 24)), 90"
        echo "1, $((96 * i + 48)), Note_off_c, 0, $((48 + i % 24)), 0"
    done
    echo "1, $((96 * NOTES)), End_track"
    echo "0, 0, End_of_file"
} >"$E2E_DIR/notes.csv"
csvmidi "$E2E_DIR/notes.csv" "$E2E_DIR/notes.mid" || e2e_fail "csvmidi could not make the file"

e2e_start_jack
e2e_start_x
"$MIDI_FRAMES" frames >"$E2E_DIR/frames.log" 2>"$E2E_DIR/frames.err" 9>&- &
FRAMES_PID=$!
e2e_poll 10 e2e_port_present frames:input || e2e_fail "midi_frames did not register its port"
e2e_start_velorin --output frames:input "$E2E_DIR/notes.mid"
# The notes, then the pedal lifted on the file's channel.
received() { [ "$(grep -c ' 90 \| 80 ' "$E2E_DIR/frames.log")" -ge $((2 * NOTES)) ]; }
e2e_poll $((10 + NOTES / 10)) received ||
    e2e_fail "the port received $(grep -c ' 90 \| 80 ' "$E2E_DIR/frames.log") of the file's $((2 * NOTES)) notes and ends"

# spread EXPECTED: from "FRAME" lines, the frames between each and the one before, against EXPECTED:
# the median, how many lie within 8 frames, the worst and the standard deviation.
spread() {
    awk -v want="$1" 'NR > 1 { d[++n] = $1 - last } { last = $1 }
        END { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (d[j] < d[i]) { t = d[i]; d[i] = d[j]; d[j] = t }
              for (i = 1; i <= n; i++) { off = d[i] - want; if (off < 0) off = -off
                  if (off <= 8) near++; if (off > worst) worst = off; sum += (d[i] - want) ^ 2 }
              printf "%d %d %d %d %.1f\n", d[int((n + 1) / 2)], near, n, worst, sqrt(sum / n) }'
}
ons=$(awk '$2 == "90"' "$E2E_DIR/frames.log" | spread 4800)
read -r median near count worst sd <<<"$ons"
e2e_log "note-ons: median $median frames apart, $near of $count within 8 frames of 4800, worst off by $worst, sd $sd"
# The dummy driver's frame count falls behind when the server misses a cycle on a busy machine: an
# interval across that reads short, so some may be off. Rounded to the period, none would be near.
[ "$median" -ge 4798 ] && [ "$median" -le 4802 ] && [ $((near * 2)) -gt "$count" ] ||
    e2e_fail "the notes do not keep their 4800 frames: median $median, $near of $count within 8 frames"
lengths=$(awk '$2 == "90" { on = $1 } $2 == "80" { print $1 - on }' "$E2E_DIR/frames.log" | sort -n)
median=$(sed -n "$((($(wc -l <<<"$lengths") + 1) / 2))p" <<<"$lengths")
e2e_log "notes last a median of $median frames (2400 in the file)"
[ "$median" -ge 2398 ] && [ "$median" -le 2402 ] || e2e_fail "the notes last $median frames, not 2400"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
echo "PASS"
