# What was played, saved without preparation: a few keys and a Scale through a JACK port, Ctrl+S and
# Return save the take into the music folder under the default name; the file, read by midicsv, holds the
# messages the port received, at the intervals a receiver timed by the monotonic clock saw (within a JACK
# period and the millisecond's rounding). Then Ctrl+S, a name ending in .wav and Return: the built-in
# synthesizer renders the same take, which sox measures as sound as long as the take.
source "$(dirname "$0")/harness.sh"
source "$(dirname "$0")/midi_file.sh"
: "${MIDI_STAMP:?MIDI_STAMP must name the midi_stamp helper}"
command -v sox >/dev/null || e2e_fail "sox is not installed (run ./dev test)"


export XDG_MUSIC_DIR=$E2E_DIR/music
e2e_start_jack
e2e_start_x
"$MIDI_STAMP" stamp >"$E2E_DIR/stamp.log" 2>"$E2E_DIR/stamp.err" 9>&- &
STAMP_PID=$!
e2e_poll 10 e2e_port_present stamp:input || e2e_fail "midi_stamp did not register its port"
e2e_start_velorin --output stamp:input

stamped() { [ "$(wc -l <"$E2E_DIR/stamp.log")" -ge "$1" ]; }
e2e_click "${KEY_C4[@]}"
e2e_poll 10 stamped 1 || e2e_fail "the first key did not reach the port"
e2e_click "${KEY_A4[@]}"
e2e_poll 10 stamped 2 || e2e_fail "the second key did not reach the port"
e2e_click "${TEMPO[@]}"
e2e_key End $(printf 'Prior %.0s' $(seq 20)) # 40 ms a step
e2e_click "${SCALE[@]}"
# 47 notes, each ended after its step.
e2e_poll 20 stamped 96 || e2e_fail "the Scale did not reach the port"
e2e_click "${ALL_QUIET[@]}"
e2e_poll 10 stamped 143 || e2e_fail "All Quiet did not reach the port"
sent=143

e2e_key ctrl+s
e2e_poll 10 xdotool search --onlyvisible --name '^Save what was played' || e2e_fail "Ctrl+S opened no dialog"
DIALOG=$(xdotool search --onlyvisible --name '^Save what was played' | head -n 1)
xdotool windowfocus "$DIALOG"
e2e_key Return
saved() { compgen -G "$XDG_MUSIC_DIR/Velorin [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]-[0-9][0-9].mid" >/dev/null; }
e2e_poll 10 saved || e2e_fail "no file in the music folder: $(ls -la "$XDG_MUSIC_DIR" 2>&1)"
MID=$(compgen -G "$XDG_MUSIC_DIR/Velorin *.mid" | head -n 1)
e2e_poll 5 midicsv "$MID" >/dev/null || e2e_fail "midicsv cannot read $MID"
midi_file_frame "$MID"
e2e_expect_eq "$(midi_file_messages "$MID" | cut -d' ' -f2-)" "$(head -n "$sent" "$E2E_DIR/stamp.log" | cut -d' ' -f3-)" \
    "messages of the saved take"
# Interval by interval, the file's against the port's: each message reached the port in the cycle after
# its sending, so the spans' starts are its sending time to within a period (2.67 ms); the file rounds
# to the millisecond. A machine under load may wake the output's thread a cycle late now and then: one
# interval in ten may be off by up to 20 ms.
result=$(paste -d' ' <(midi_file_messages "$MID" | cut -d' ' -f1) <(head -n "$sent" "$E2E_DIR/stamp.log") | awk '
    NR > 1 { d = ($1 - t) - ($2 - s) / 1e6; if (d < 0) d = -d
             if (d > 3.7) { n++; if (d > worst) worst = d } else if (d > bulk) bulk = d }
    { t = $1; s = $2 }
    END { printf "%.2f %d %.2f %d\n", bulk, n, worst, NR }')
read -r bulk off worst count <<<"$result"
e2e_log "saved take: $count messages, intervals within $bulk ms of the port's; $off off, by up to $worst ms"
awk -v b="$bulk" -v n="$off" -v w="$worst" -v c="$count" 'BEGIN { exit !(c == 143 && b <= 3.7 && n * 10 <= c && w <= 20) }' ||
    e2e_fail "the saved take's intervals do not match the port's: $result"

e2e_log "the same take as audio"
# The closed dialog had the keyboard; nothing gives it back without a window manager.
xdotool windowfocus "$WID"
e2e_key ctrl+s
e2e_poll 10 xdotool search --onlyvisible --name '^Save what was played' || e2e_fail "Ctrl+S opened no dialog"
DIALOG=$(xdotool search --onlyvisible --name '^Save what was played' | head -n 1)
xdotool windowfocus "$DIALOG"
e2e_key ctrl+a
e2e_type "$XDG_MUSIC_DIR/take.wav"
e2e_key Return
WAV=$XDG_MUSIC_DIR/take.wav
# Complete once its header says how long it is.
wav_done() { [ "$(soxi -D "$WAV" 2>/dev/null || echo 0)" != 0 ] && [ "$(soxi -D "$WAV")" != "0.000000" ]; }
e2e_poll 30 wav_done || e2e_fail "no audio file was written"
span=$(midi_file_messages "$MID" | tail -n 1 | cut -d' ' -f1)
length=$(soxi -D "$WAV")
rms=$(sox "$WAV" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
e2e_log "take.wav: $length s for a span of $span ms, RMS $rms"
awk -v l="$length" -v s="$span" 'BEGIN { d = l - s / 1000 - 1; exit !(d > -0.05 && d < 0.05) }' ||
    e2e_fail "take.wav lasts $length s, not the span of $span ms and a second"
awk -v r="$rms" 'BEGIN { exit !(r > 0.003) }' || e2e_fail "take.wav is silent (RMS $rms)"
[ -s "$E2E_DIR/velorin.err" ] && e2e_fail "stderr: $(cat "$E2E_DIR/velorin.err")"
e2e_close
e2e_wait_exit
e2e_expect_eq "$E2E_EXIT" 0 "exit code"
echo "PASS"
