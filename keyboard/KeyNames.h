#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// A key that a key map may name: its layout-independent name as xkbcommon's evdev keycodes give it
// ("AC01": the first key of the home row), its X keycode (evdev code + 8), and what it prints on a US
// keyboard, the label where no keyboard map can be read.
struct NamedKey {
    std::string_view name;
    std::uint32_t scanCode;
    char usLabel;
};

// The keys that print a character: the four letter rows, and the keypad's. The key beside Enter is
// BKSL, which the keycodes also call AC12; LSGT is the extra key left of Z on a 105-key keyboard.
inline constexpr std::array<NamedKey, 64> NamedKeys{{
    {"TLDE", 49, '`'},  {"AE01", 10, '1'},  {"AE02", 11, '2'}, {"AE03", 12, '3'},  {"AE04", 13, '4'},
    {"AE05", 14, '5'},  {"AE06", 15, '6'},  {"AE07", 16, '7'}, {"AE08", 17, '8'},  {"AE09", 18, '9'},
    {"AE10", 19, '0'},  {"AE11", 20, '-'},  {"AE12", 21, '='},

    {"AD01", 24, 'Q'},  {"AD02", 25, 'W'},  {"AD03", 26, 'E'}, {"AD04", 27, 'R'},  {"AD05", 28, 'T'},
    {"AD06", 29, 'Y'},  {"AD07", 30, 'U'},  {"AD08", 31, 'I'}, {"AD09", 32, 'O'},  {"AD10", 33, 'P'},
    {"AD11", 34, '['},  {"AD12", 35, ']'},

    {"AC01", 38, 'A'},  {"AC02", 39, 'S'},  {"AC03", 40, 'D'}, {"AC04", 41, 'F'},  {"AC05", 42, 'G'},
    {"AC06", 43, 'H'},  {"AC07", 44, 'J'},  {"AC08", 45, 'K'}, {"AC09", 46, 'L'},  {"AC10", 47, ';'},
    {"AC11", 48, '\''}, {"BKSL", 51, '\\'},

    {"LSGT", 94, '<'},  {"AB01", 52, 'Z'},  {"AB02", 53, 'X'}, {"AB03", 54, 'C'},  {"AB04", 55, 'V'},
    {"AB05", 56, 'B'},  {"AB06", 57, 'N'},  {"AB07", 58, 'M'}, {"AB08", 59, ','},  {"AB09", 60, '.'},
    {"AB10", 61, '/'},  {"SPCE", 65, ' '},

    {"KP7", 79, '7'},   {"KP8", 80, '8'},   {"KP9", 81, '9'},  {"KPSU", 82, '-'},  {"KP4", 83, '4'},
    {"KP5", 84, '5'},   {"KP6", 85, '6'},   {"KPAD", 86, '+'}, {"KP1", 87, '1'},   {"KP2", 88, '2'},
    {"KP3", 89, '3'},   {"KP0", 90, '0'},   {"KPDL", 91, '.'}, {"KPDV", 106, '/'}, {"KPMU", 63, '*'},
}};

constexpr const NamedKey* namedKey(std::string_view name) {
    for (const NamedKey& key : NamedKeys) {
        if (key.name == name)
            return &key;
    }
    return nullptr;
}

constexpr const NamedKey* namedKey(std::uint32_t scanCode) {
    for (const NamedKey& key : NamedKeys) {
        if (key.scanCode == scanCode)
            return &key;
    }
    return nullptr;
}

constexpr std::optional<std::uint32_t> scanCodeNamed(std::string_view name) {
    const NamedKey* key = namedKey(name);
    return key ? std::optional(key->scanCode) : std::nullopt;
}
