#pragma once

#include <array>
#include <cstdint>

// What the lookup needs from the window: the strike mode, read when needed, and the three readouts.
class KeyboardPanel {
public:
    virtual int strikeMode() const = 0; // 0 "Click", 1 "Move"
    virtual void showImageX(std::int32_t x) = 0;
    virtual void showImageY(std::int32_t y) = 0;
    virtual void showKey(std::int32_t note) = 0;

protected:
    ~KeyboardPanel() = default;
};

struct BlackKeyZone {
    int L; // a column belongs to the zone when L < x < U
    int U;
    int note;
};

// Note of each white slot, left to right.
inline constexpr std::array<std::int32_t, 28> WhiteKeyNotes{35, 36, 38, 40, 41, 43, 45, 47, 48, 50,
                                                            52, 53, 55, 57, 59, 60, 62, 64, 65, 67,
                                                            69, 71, 72, 74, 76, 77, 79, 81};

inline constexpr std::array<BlackKeyZone, 19> BlackKeyZones{{
    {61, 70, 37},   {78, 87, 39},   {111, 120, 42}, {127, 136, 44}, {144, 153, 46},
    {177, 186, 49}, {194, 203, 51}, {227, 236, 54}, {243, 252, 56}, {260, 269, 58},
    {293, 302, 61}, {309, 318, 63}, {343, 352, 66}, {359, 368, 68}, {376, 385, 70},
    {409, 418, 73}, {425, 434, 75}, {459, 468, 78}, {475, 484, 80},
}};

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
void LookUpKey(KeyboardPanel& panel);
