#pragma once

#include "midi/MidiPort.h"
#include "ports/ServiceClient.h"

#include <functional>
#include <memory>

class MidiOutput;

// A port of ALSA or JACK, followed: when the port goes away (its program quits, its server stops) the
// output notices it at the next watch() (which the lane calls when the service announces a change)
// and reconnects once a port of the same name is back.

// A client of `service`, or null when the service is not available here (or is not a service of ports).
std::unique_ptr<ServiceClient> connectToService(PortService service);

// Opens `port` in this process; null, with one line on stderr, when it cannot be opened.
std::unique_ptr<MidiOutput> openSystemPort(const OutputPort& port);

// Opens `port` with `client`, a client of the port's service (none when the service is not
// available); null, with one line on stderr, when that fails.
std::unique_ptr<MidiOutput> openWith(std::unique_ptr<ServiceClient> client, const OutputPort& port);

// An output for `port`, which is not there now: it connects once the port is there, as a lost port's
// output reconnects, calling `beforeConnecting` just before. Null for a service this program does
// not know.
std::unique_ptr<MidiOutput> awaitSystemPort(const OutputPort& port, std::function<void()> beforeConnecting);
