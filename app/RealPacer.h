#pragma once

#include "Pacer.h"

// The program's own pacer: a blocking sleep on the UI thread, then Qt's pending-event processing.
// Construct it on the thread that pauses: it takes that thread's timer slack away, so the kernel
// wakes the pause at its deadline rather than up to 50 microseconds later.
class RealPacer final : public Pacer {
public:
    RealPacer();

    void pause(int milliseconds) override;
    void pump() override;
};
