#include "KeyLookup.h"

#include "MidiChannel.h"

std::int32_t ImageX = 0;
std::int32_t ImageY = 0;
std::int32_t CurrentKey = 0;
std::int32_t LastKey = 0;

namespace {

// The reciprocal of the white-key width, 16.57142857 pixels (116/7 to eight decimals). Truncated,
// (x − 32) times it gives the same slot as 7 × (x − 32) / 116 on every column of the keys.
constexpr double WhiteSlotsPerPixel = 0.06034482759140904;

constexpr int ClickMode = 0;
constexpr int MoveMode = 1;

} // namespace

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
        SendNoteOn(CurrentKey);
        LastKey = CurrentKey;
        panel.showKey(CurrentKey);
    }
    if (CurrentKey == 0)
        panel.showKey(0);
}
