#pragma once

#include "midi/MidiPort.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A client of one MIDI service with one port of ours, which it connects to one destination at a time.
class ServiceClient {
public:
    virtual ~ServiceClient() = default;
    // The destinations listed now; none once the service has gone.
    virtual std::vector<std::string> names() const = 0;
    // Connects our port to the destination called `name` in place of the one before; empty when that
    // worked, else why not.
    virtual std::string connectTo(const std::string& name) = 0;
    virtual bool send(std::span<const std::uint8_t> message) = 0;
    // A message with a time (MidiOutput::sendAt); sent at once where the service cannot place it.
    virtual bool sendAt(std::span<const std::uint8_t> message,
                        std::chrono::steady_clock::time_point /*due*/) {
        return send(message);
    }
    // True while our connection to `name`, the destination connected last, still stands.
    virtual bool reaches(const std::string& name) const { return lists(name); }
    // The name that destination goes by now, when the service lets a port be renamed with its
    // connections kept.
    virtual std::string renamed(const std::string& name) const { return name; }
    // True once the service has shut the client down; it lists nothing from then on.
    virtual bool dead() const { return false; }
    // From now on the service's changes of ports reach PortAnnouncements, before any connection is
    // made: a client that waits for its destination hears of its arrival. connectTo() does this too;
    // a JACK client tells of changes from the start.
    virtual void announceChanges() {}

    bool lists(const std::string& name) const {
        const std::vector<std::string> listed = names();
        return std::find(listed.begin(), listed.end(), name) != listed.end();
    }
};
