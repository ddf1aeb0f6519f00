#pragma once

#include "midi/MidiOutput.h"

// How the play routines spend time: a blocking pause, and a pump that handles every pending window
// event (other handlers, other routines among them, run inside it) and returns once none is waiting.
class Pacer {
public:
    virtual void pause(int milliseconds) = 0;
    virtual void pump() = 0;
    // The moment the last pause was due to end, when the step after it is due; none from a pacer
    // that keeps no clock.
    virtual DueTime pauseEnd() const { return std::nullopt; }

protected:
    ~Pacer() = default;
};
