#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The moment a message is due, for a message with a time (a file's event, a routine's step); none for
// one that goes out as soon as it can (a click).
using DueTime = std::optional<std::chrono::steady_clock::time_point>;

// One destination for MIDI short messages: a hardware or software port, the built-in synthesizer,
// a recorder for tests. Implementations hand the bytes on at once, with no queue of their own.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;

    // Sends one complete short message (status byte plus one or two data bytes).
    // Returns false when the message could not be delivered; never throws.
    virtual bool send(std::span<const std::uint8_t> message) = 0;
    // Sends a message that was due at `due`, a moment now or just past. An output that places messages
    // in time (JACK) plays it a fixed delay after that moment, so that timed messages keep their
    // spacing; the others send it at once.
    virtual bool sendAt(std::span<const std::uint8_t> message,
                        std::chrono::steady_clock::time_point /*due*/) {
        return send(message);
    }

    // A human-readable name, for messages and the output list.
    virtual std::string name() const = 0;

    // Looks whether the destination is still there, from the thread that sends, between sends:
    // Lost when it has gone (its program quit, its server stopped), Regained when it came back and
    // the output is connected to it again. An output with nothing to watch stays Unchanged.
    enum class Presence { Unchanged, Lost, Regained };
    virtual Presence watch() { return Presence::Unchanged; }
};

// sendAt() for a message with a time, send() for one without.
inline bool sendDue(MidiOutput& output, std::span<const std::uint8_t> message, DueTime due) {
    return due ? output.sendAt(message, *due) : output.send(message);
}
