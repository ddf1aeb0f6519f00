#pragma once

#include "Pacer.h"

// The program's own pacer: a blocking sleep on the UI thread, then Qt's pending-event processing.
class RealPacer final : public Pacer {
public:
    void pause(int milliseconds) override;
    void pump() override;
};
