#include "keyboard/KeyLookup.h"

#include "midi/MidiChannel.h"

#include <algorithm>
#include <cmath>

std::int32_t ImageX = 0;
std::int32_t ImageY = 0;
std::int32_t CurrentKey = 0;
std::int32_t LastKey = 0;
bool TouchVelocity = false;

namespace {

// The reciprocal of the white-key width, 16.57142857 pixels (116/7 to eight decimals). Truncated,
// (x − 32) times it gives the same slot as 7 × (x − 32) / 116 on every column of the keys.
constexpr double WhiteSlotsPerPixel = 0.06034482759140904;

// The rows a key's lookup zone spans: every key from 60 down, a white key to 125, a black one to 104.
constexpr int KeyFarRow = 60;
constexpr int WhiteFrontRow = 125;
constexpr int BlackFrontRow = 104;

constexpr int ClickMode = 0;
constexpr int MoveMode = 1;

} // namespace

std::int32_t touchVelocity(std::int32_t note, std::int32_t y, std::int32_t loudness) {
    const bool black = std::ranges::find(BlackKeyZones, note, &BlackKeyZone::note) != BlackKeyZones.end();
    const int front = black ? BlackFrontRow : WhiteFrontRow;
    const double depth = std::clamp(double(y - KeyFarRow) / (front - KeyFarRow), 0.0, 1.0);
    const auto velocity = static_cast<std::int32_t>(std::lround(loudness * (1 + 2 * depth) / 3));
    return loudness > 0 ? std::max(velocity, 1) : 0;
}

void LookUpKey(KeyboardPanel& panel) {
    panel.showImageX(ImageX);
    panel.showImageY(ImageY);

    CurrentKey = 0;
    if (32 < ImageX && ImageX < 496 && 59 < ImageY && ImageY < 126) {
        const auto slot = static_cast<std::size_t>((ImageX - 32) * WhiteSlotsPerPixel);
        CurrentKey = WhiteKeyNotes[slot];
    }
    // A black key's zone ends one row above its drawn bottom edge.
    if (59 < ImageY && ImageY < 105) {
        for (const BlackKeyZone& zone : BlackKeyZones) {
            if (zone.L < ImageX && ImageX < zone.U)
                CurrentKey = zone.note;
        }
    }

    const int mode = panel.strikeMode();
    if (CurrentKey != 0 && (mode == ClickMode || (mode == MoveMode && CurrentKey != LastKey))) {
        if (TouchVelocity)
            SendNoteOnAt(CurrentKey, touchVelocity(CurrentKey, ImageY, Loudness));
        else
            SendNoteOn(CurrentKey);
        LastKey = CurrentKey;
        panel.showKey(CurrentKey);
    }
    if (CurrentKey == 0)
        panel.showKey(0);
}
