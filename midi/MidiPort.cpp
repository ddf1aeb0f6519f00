#include "MidiPort.h"

#include <algorithm>
#include <cctype>

bool nameContains(std::string_view name, std::string_view part) {
    const auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    return std::search(name.begin(), name.end(), part.begin(), part.end(), same) != name.end();
}

bool isMidiThrough(const OutputPort& port) {
    return nameContains(port.name, "midi through");
}
