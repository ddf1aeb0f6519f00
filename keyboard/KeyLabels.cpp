#include "keyboard/KeyLabels.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <utility>

namespace {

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

QString character(xkb_keysym_t symbol) {
    char32_t printed = xkb_keysym_to_utf32(symbol);
    for (const auto& [dead, mark] : DeadKeyMarks) {
        if (symbol == dead)
            printed = mark;
    }
    // Control characters (Tab, Return and the like) are no labels.
    if (printed < U' ' || printed == U'\u007F')
        return {};
    return QString::fromUcs4(&printed, 1);
}

// As the key's cap prints it: a letter whose Shift level is its capital in upper case, as on every
// letter key; otherwise as it comes, like the é that the French 2 key types, with 2 on Shift.
QString printed(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout) {
    const xkb_keysym_t* symbols = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &symbols) != 1)
        return {};
    const QString base = character(symbols[0]);
    const xkb_keysym_t* shifted = nullptr;
    const bool hasShifted = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 1, &shifted) == 1;
    // The keypad's digits print on their second level, with NumLock on.
    if (base.isEmpty())
        return hasShifted ? character(shifted[0]) : QString();
    const QString capital = base.toUpper();
    if (capital == base)
        return base;
    return hasShifted && character(shifted[0]) == capital ? capital : base;
}

std::size_t labelSlot(std::uint32_t scanCode) {
    return static_cast<std::size_t>(namedKey(scanCode) - NamedKeys.data());
}

} // namespace

KeyLabels KeyLabels::us() {
    KeyLabels labels;
    for (std::size_t i = 0; i < NamedKeys.size(); ++i)
        labels.labels_[i] = QChar::fromLatin1(NamedKeys[i].usLabel);
    return labels;
}

KeyLabels KeyLabels::of(xkb_state* state) {
    KeyLabels labels;
    xkb_keymap* keymap = xkb_state_get_keymap(state);
    for (std::size_t i = 0; i < NamedKeys.size(); ++i) {
        const xkb_keycode_t key = NamedKeys[i].scanCode;
        const xkb_layout_index_t layout = xkb_state_key_get_layout(state, key);
        if (layout != XKB_LAYOUT_INVALID)
            labels.labels_[i] = printed(keymap, key, layout);
    }
    return labels;
}

QString KeyLabels::label(std::uint32_t scanCode) const {
    return namedKey(scanCode) ? labels_[labelSlot(scanCode)] : QString();
}

QString KeyLabels::labelFor(std::int32_t note, int octaveShift, const ComputerKeyMap& map) const {
    for (auto key = map.keys.rbegin(); key != map.keys.rend(); ++key) {
        if (key->note + octaveShift * OctaveSpan == note)
            return label(key->scanCode);
    }
    return {};
}

QString KeyLabels::labelFor(std::int32_t note, int octaveShift) const {
    static const ComputerKeyMap twoRows = ComputerKeyMap::standard();
    return labelFor(note, octaveShift, twoRows);
}
