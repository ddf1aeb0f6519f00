#pragma once

#include "midi/MidiOutput.h"

// Accepts every message and sends it nowhere: the output chosen with "--output none".
class NullOutput final : public MidiOutput {
public:
    bool send(std::span<const std::uint8_t>) override { return true; }
    std::string name() const override { return "none"; }
};
