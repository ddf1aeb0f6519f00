#pragma once

#include "perform/Arpeggiator.h"
#include "perform/Chords.h"
#include "perform/NoteTransforms.h"

#include <optional>
#include <string>
#include <string_view>

// A value read from the command line, or the line that says what is wrong with it.
template <typename T> struct Parsed {
    std::optional<T> value;
    std::string error;
};

struct ArpChoice {
    ArpOrder order = ArpOrder::Up;
    ArpRate rate;
    friend constexpr bool operator==(const ArpChoice&, const ArpChoice&) = default;
};

// The values of --transpose N, --split NOTE:CHANNEL:PROGRAM, --layer CHANNEL:PROGRAM, --chord NAME,
// --arp ORDER[:RATE] and --bpm N. Channels are given 1 to 16 and held 0 to 15; programs are 0 to 127,
// as for --program. --arp without a rate plays eighths.
Parsed<int> parseTranspose(std::string_view text);
Parsed<Split> parseSplit(std::string_view text);
Parsed<Layer> parseLayer(std::string_view text);
Parsed<Chord> parseChord(std::string_view text);
Parsed<ArpChoice> parseArp(std::string_view text);
Parsed<int> parseBpm(std::string_view text);
