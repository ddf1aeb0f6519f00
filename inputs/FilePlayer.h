#pragma once

#include "inputs/PassThrough.h"
#include "midi/MidiEvent.h"

#include <chrono>
#include <functional>
#include <memory>

class DeadlineWorker;
class MidiOutput;

// Plays a MIDI file's messages through the output at their times, as one more source beside the input
// and the window: each message passes through (PassOnFromSource), so it mixes with them and is kept and
// recorded like them, and the notes it holds are its own, lit on the picture through `keyChanged`.
//
// Each message goes out with its moment in the file (MidiOutput::sendAt); the notes it ends on its
// way out have none.
//
// Thread: play() starts one (a DeadlineWorker) that waits for each message's moment on the steady clock,
// so nothing on the window's thread (a routine's pause included) holds it back. It ends when the file
// ends or when stop() (the next play(), All Quiet, the destructor) tells it to, which takes it at most
// one wake-up; stop() waits for it at most stopTime. On its way out it ends every note it holds, lifts
// the pedal on every channel it used (where the window does not hold it down), and puts what it changed
// there back to what the window shows (CurrentWindowSettings): bank and program, volume, modulation, bend.
class FilePlayer {
public:
    // `output` takes what plays (the output switch's handle); `keyChanged` hears of keys held or let go,
    // on the player's thread; `ended` runs there once the file has played to its end (not when stopped).
    FilePlayer(std::unique_ptr<MidiOutput> output, PassThrough::KeyChange keyChanged,
               std::function<void()> ended = {});
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    // Plays `events` from now on, in place of what played before; the file ends at `endUs` (its End of
    // Track), or at its last event when that is later: notes still held sound until then.
    void play(MidiEvents events, std::uint64_t endUs = 0);
    // Ends what plays, its notes included; nothing when nothing plays.
    void stop();
    // True while a file plays.
    bool playing() const;

    static constexpr std::chrono::milliseconds stopTime{250};

private:
    struct Playing;
    std::shared_ptr<Playing> playing_;
    std::unique_ptr<DeadlineWorker> worker_;
    std::shared_ptr<MidiOutput> output_; // shared with the thread, which may outlive an abandoned player
    PassThrough::KeyChange keyChanged_;
    std::function<void()> ended_;
};
