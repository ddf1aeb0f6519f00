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

// The lookup shares the span from the first divider to the last out evenly among the white slots: a
// divider counts to the slot its share puts it in.
constexpr int KeysLeft = DividerColumns.front();
constexpr int KeysRight = DividerColumns.back();
constexpr auto WhiteSlots = static_cast<int>(WhiteKeyNotes.size());

std::size_t whiteSlotAt(std::int32_t x) {
    return static_cast<std::size_t>((x - KeysLeft) * WhiteSlots / (KeysRight - KeysLeft));
}

// The rows a key's lookup zone spans: every key from its top row, a white key to its bottom row, a black
// one to the row above its drawn bottom edge.
constexpr int KeyFarRow = KeyTopRow;
constexpr int WhiteFrontRow = WhiteKeyBottomRow;
constexpr int BlackFrontRow = BlackKeyBottomRow - 1;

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

void LookUpKey(const KeyboardPanel& panel) {
    panel.showX(ImageX);
    panel.showY(ImageY);

    CurrentKey = 0;
    if (KeysLeft < ImageX && ImageX < KeysRight && KeyFarRow <= ImageY && ImageY <= WhiteFrontRow)
        CurrentKey = WhiteKeyNotes[whiteSlotAt(ImageX)];
    if (KeyFarRow <= ImageY && ImageY <= BlackFrontRow) {
        for (const BlackKeyZone& zone : BlackKeyZones) {
            if (zone.L < ImageX && ImageX < zone.U)
                CurrentKey = zone.note;
        }
    }

    const int mode = panel.readStrikeMode();
    if (CurrentKey != 0 && (mode == ClickMode || (mode == MoveMode && CurrentKey != LastKey))) {
        if (TouchVelocity)
            SendNoteOnAt(CurrentKey, touchVelocity(CurrentKey, ImageY, Loudness));
        else
            SendNoteOn(CurrentKey);
        LastKey = CurrentKey;
        panel.showKeyNumber(CurrentKey);
    }
    if (CurrentKey == 0)
        panel.showKeyNumber(0);
}
