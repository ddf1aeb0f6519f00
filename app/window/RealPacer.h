#pragma once

#include "player/Pacer.h"

#include <cstdint>

// The program's own pacer: a blocking sleep on the UI thread, then Qt's pending-event processing.
// Pauses that follow one another keep time like a metronome: each one ends its length after the end
// of the one before, so the work between them (the notes, the "Key #" repaint, the events a pump
// handles, the late wake-up of the last pause) does not stretch the melody. A pause that comes when
// that point has already passed (the first of a routine, or one after a step that took longer than
// the pause) lasts its full length from the call.
// Construct it on the thread that pauses: it takes that thread's timer slack away, so the kernel
// wakes the pause at its deadline rather than up to 50 microseconds later.
class RealPacer final : public Pacer {
public:
    RealPacer();

    void pause(int milliseconds) override;
    void pump() override;
    DueTime pauseEnd() const override;

private:
    std::int64_t deadline_ = 0; // of the last pause, in nanoseconds of the monotonic clock
};
