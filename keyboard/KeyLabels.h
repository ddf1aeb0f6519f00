#pragma once

#include "keyboard/ComputerKeyMap.h"
#include "keyboard/KeyNames.h"

#include <QString>

#include <array>
#include <cstdint>

struct xkb_state;

// What each computer key that a key map may hold prints in a keyboard layout: the character of its
// first level, a letter key's in upper case, a dead key as the mark it puts on the next letter; where
// the first level prints nothing (the keypad's digits with NumLock off), the second level's. A key
// that prints nothing there either has an empty label.
class KeyLabels {
public:
    // The US letters, for where no keyboard map can be read.
    static KeyLabels us();
    // The layout that `state` has active; modifiers held play no part.
    static KeyLabels of(xkb_state* state);

    QString label(std::uint32_t scanCode) const;
    // The label of the key of `map` that plays `note` with the keys shifted by `octaveShift` octaves,
    // empty when no key reaches it. Where several keys reach a note, the map's last is named: in the
    // two rows, the top letter row's, the row from middle C, which the digit row's black keys go with.
    QString labelFor(std::int32_t note, int octaveShift, const ComputerKeyMap& map) const;
    // ... with the two rows.
    QString labelFor(std::int32_t note, int octaveShift) const;

    bool operator==(const KeyLabels&) const = default;

private:
    std::array<QString, NamedKeys.size()> labels_; // in NamedKeys order
};
