#pragma once

#include <array>
#include <string_view>

// The instruments offered, in list order.
extern const std::array<std::string_view, 104> InstrumentNames;

// General MIDI program of a list position: 0-95 as they are, 96-103 to 120-127.
constexpr int programForItem(int item) {
    return item > 95 ? item + 24 : item;
}
