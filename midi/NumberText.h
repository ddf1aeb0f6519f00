#pragma once

#include <charconv>
#include <optional>
#include <string_view>

// A whole decimal number from `lowest` to `highest`, the whole text and nothing else: what the
// command line's numbers are read with.
inline std::optional<int> numberIn(std::string_view text, int lowest, int highest) {
    int value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}
