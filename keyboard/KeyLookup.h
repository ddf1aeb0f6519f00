#pragma once

#include "keyboard/KeyGeometry.h"

#include <cstdint>
#include <functional>

// What the lookup and the computer keys are handed by the window: the strike mode, read when needed,
// and the three readouts.
struct KeyboardPanel {
    std::function<int()> readStrikeMode;                  // 0 "Click", 1 "Move"
    std::function<void(std::int32_t x)> showX;            // "Image X"
    std::function<void(std::int32_t y)> showY;            // "Image Y"
    std::function<void(std::int32_t note)> showKeyNumber; // "Key #"
};

// The pointer position most recently handed to the lookup, in picture pixels.
extern std::int32_t ImageX;
extern std::int32_t ImageY;
// The note under that position (0: none) and the note the lookup sounded last (0: none yet).
extern std::int32_t CurrentKey;
extern std::int32_t LastKey;

// Whether a struck key takes its velocity from where it is struck (touchVelocity) rather than the
// loudness; off at start.
extern bool TouchVelocity;

// The velocity of a key struck at picture row `y`: the loudness at the key's front edge (its bottom end,
// nearest the player), falling evenly to about a third of it at the far end under the note numbers. The
// loudness stays the upper limit; a loudness above 0 never gives 0, which would be a note-off.
std::int32_t touchVelocity(std::int32_t note, std::int32_t y, std::int32_t loudness);

// Finds the key at (ImageX, ImageY), sounds it when the strike mode says so, updates the readouts.
void LookUpKey(const KeyboardPanel& panel);
