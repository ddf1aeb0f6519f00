#include "KeyLabels.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <utility>

namespace {

constexpr std::int32_t Octave = 12;

// The dead keys of the common layouts, which print nothing of their own, by the mark they add.
constexpr std::array<std::pair<xkb_keysym_t, char32_t>, 8> DeadKeyMarks{{
    {XKB_KEY_dead_grave, U'`'},
    {XKB_KEY_dead_acute, U'\u00B4'},
    {XKB_KEY_dead_circumflex, U'^'},
    {XKB_KEY_dead_tilde, U'~'},
    {XKB_KEY_dead_diaeresis, U'\u00A8'},
    {XKB_KEY_dead_cedilla, U'\u00B8'},
    {XKB_KEY_dead_abovering, U'\u00B0'},
    {XKB_KEY_dead_caron, U'\u02C7'},
}};

QString printed(xkb_keysym_t symbol) {
    char32_t character = xkb_keysym_to_utf32(symbol);
    for (const auto& [dead, mark] : DeadKeyMarks) {
        if (symbol == dead)
            character = mark;
    }
    // Control characters (Tab, Return and the like) are no labels.
    if (character < U' ' || character == U'\u007F')
        return {};
    return QString::fromUcs4(&character, 1).toUpper();
}

} // namespace

KeyLabels KeyLabels::us() {
    KeyLabels labels;
    for (std::size_t i = 0; i < ComputerKeyPlaces.size(); ++i)
        labels.labels_[i] = QChar::fromLatin1(ComputerKeyPlaces[i].usLabel);
    return labels;
}

KeyLabels KeyLabels::of(xkb_state* state) {
    KeyLabels labels;
    xkb_keymap* keymap = xkb_state_get_keymap(state);
    for (std::size_t i = 0; i < ComputerKeyPlaces.size(); ++i) {
        const xkb_keycode_t key = ComputerKeyPlaces[i].scanCode;
        const xkb_layout_index_t layout = xkb_state_key_get_layout(state, key);
        const xkb_keysym_t* symbols = nullptr;
        if (layout != XKB_LAYOUT_INVALID &&
            xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &symbols) == 1)
            labels.labels_[i] = printed(symbols[0]);
    }
    return labels;
}

QString KeyLabels::label(std::uint32_t scanCode) const {
    for (std::size_t i = 0; i < ComputerKeyPlaces.size(); ++i) {
        if (ComputerKeyPlaces[i].scanCode == scanCode)
            return labels_[i];
    }
    return {};
}

QString KeyLabels::labelFor(std::int32_t note, int octaveShift) const {
    // The top row comes last in the table.
    for (std::size_t i = ComputerKeyPlaces.size(); i-- > 0;) {
        if (ComputerKeyPlaces[i].note + octaveShift * Octave == note)
            return labels_[i];
    }
    return {};
}
