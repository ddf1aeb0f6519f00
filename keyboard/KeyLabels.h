#pragma once

#include "keyboard/ComputerKeys.h"

#include <QString>

#include <array>
#include <cstdint>

struct xkb_state;

// What each computer key that plays prints in a keyboard layout: the character of its first level, a
// letter key's in upper case, a dead key as the mark it puts on the next letter. A key that prints
// nothing there has an empty label.
class KeyLabels {
public:
    // The US letters, for where no keyboard map can be read.
    static KeyLabels us();
    // The layout that `state` has active; modifiers held play no part.
    static KeyLabels of(xkb_state* state);

    QString label(std::uint32_t scanCode) const;
    // The label of the key that plays `note` with the keys shifted by `octaveShift` octaves, empty
    // when no key reaches it. Where both rows reach a note, the top letter row's key is named: the row
    // from middle C, which the digit row's black keys go with.
    QString labelFor(std::int32_t note, int octaveShift) const;

    bool operator==(const KeyLabels&) const = default;

private:
    std::array<QString, ComputerKeyPlaces.size()> labels_; // in ComputerKeyPlaces order
};
