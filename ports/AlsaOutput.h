#pragma once

#include "ports/ServiceClient.h"

#include <memory>

// The ALSA sequencer's side of an output: a client of our own with its port "out", subscribed to the
// destination it connects to. Null when there is no sequencer here.
std::unique_ptr<ServiceClient> connectAlsa();
