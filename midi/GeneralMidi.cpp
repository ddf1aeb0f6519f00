/*
 * Names a program number, as a drum kit on DrumChannel and as an instrument on other channels.
 */
#include "midi/GeneralMidi.h"

#include <algorithm>

std::string_view generalMidiName(std::int32_t channel, std::int32_t program) {
    if (program < 0 || program >= static_cast<std::int32_t>(GeneralMidiPrograms.size()))
        return {};
    if (channel != DrumChannel)
        return GeneralMidiPrograms[static_cast<std::size_t>(program)];
    // A program without a listed kit gets the general name.
    const auto* kit = std::ranges::find(DrumKits, program, &DrumKit::program);
    return kit != DrumKits.end() ? kit->name : std::string_view("Drum kit");
}
