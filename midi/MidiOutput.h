#pragma once

#include <cstdint>
#include <span>
#include <string>

// One destination for MIDI short messages: a hardware or software port, the built-in synthesizer,
// a recorder for tests. Implementations hand the bytes on at once, with no queue of their own.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;

    // Sends one complete short message (status byte plus one or two data bytes).
    // Returns false when the message could not be delivered; never throws.
    virtual bool send(std::span<const std::uint8_t> message) = 0;

    // A human-readable name, for messages and the output list.
    virtual std::string name() const = 0;

    // Looks whether the destination is still there, from the thread that sends, between sends:
    // Lost when it has gone (its program quit, its server stopped), Regained when it came back and
    // the output is connected to it again. An output with nothing to watch stays Unchanged.
    enum class Presence { Unchanged, Lost, Regained };
    virtual Presence watch() { return Presence::Unchanged; }
};
