#pragma once

#include "ports/ServiceClient.h"

#include <memory>

// The ALSA sequencer's side of an output: a client of our own with its port "out", subscribed to the
// destination it connects to; `announce` is called when the sequencer announces that clients or ports
// changed. Null when the sequencer does not open.
std::unique_ptr<ServiceClient> connectAlsaOutput(void (*announce)());
