#pragma once

#include "keyboard/ComputerKeyMap.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class KeyLights;
struct KeyboardPanel;

// A key of the computer keyboard by its place, not its letter: the X keycode (evdev code + 8), which
// Qt reports as the native scan code under X11 and Wayland alike, so every layout plays one shape.
struct ComputerKeyPlace {
    std::uint32_t scanCode;
    std::int32_t note; // with no octave shift
    char usLabel;
};

// Two rows laid out like a piano. The bottom letter row (Z X C V B N M , . / on a US keyboard) holds
// white keys from C3 with the black keys on the row above it (S D G H J L ;); the top letter row (Q W
// E R T Y U I O P [ ]) holds white keys from C4 with the black keys on the digit row (2 3 5 6 7 9 0 =).
// Each key with what it prints on a US keyboard, the label where no keyboard map can be read.
inline constexpr std::array<ComputerKeyPlace, 37> ComputerKeyPlaces{{
    {52, 48, 'Z'}, {39, 49, 'S'}, {53, 50, 'X'}, {40, 51, 'D'}, {54, 52, 'C'}, {55, 53, 'V'}, // Z S X D C V
    {42, 54, 'G'}, {56, 55, 'B'}, {43, 56, 'H'}, {57, 57, 'N'}, {44, 58, 'J'}, {58, 59, 'M'}, // G B H N J M
    {59, 60, ','}, {46, 61, 'L'}, {60, 62, '.'}, {47, 63, ';'}, {61, 64, '/'},                // , L . ; /
    {24, 60, 'Q'}, {11, 61, '2'}, {25, 62, 'W'}, {12, 63, '3'}, {26, 64, 'E'}, {27, 65, 'R'}, // Q 2 W 3 E R
    {14, 66, '5'}, {28, 67, 'T'}, {15, 68, '6'}, {29, 69, 'Y'}, {16, 70, '7'}, {30, 71, 'U'}, // 5 T 6 Y 7 U
    {31, 72, 'I'}, {18, 73, '9'}, {32, 74, 'O'}, {19, 75, '0'}, {33, 76, 'P'}, {34, 77, '['}, // I 9 O 0 P [
    {21, 78, '='}, {35, 79, ']'},                                                             // = ]
}};

// The keypad's minus and plus, which no control uses, move both rows an octave down and up.
inline constexpr std::uint32_t OctaveDownScanCode = 82;
inline constexpr std::uint32_t OctaveUpScanCode = 86;

// Notes played from the computer keyboard. Held keys are tracked here, by place, so a key that is
// already down plays (or shifts) nothing again, whether or not the platform marks its repeats; each
// release ends the note its own press started, whatever the octave shift is by then. X11's auto-repeat
// sends a release and a press with one timestamp, which Qt does not always mark: a release therefore
// only takes effect at settle(), and a press of the same key at the release's time cancels it. A key
// that is not held strikes at its press, whatever the platform says: every key is let go when the
// focus goes (releaseAll()), and Qt under X11 marks the next press of a key that was repeating then as
// one more repeat. The keys play as a key map says, today's two rows unless told otherwise.
class ComputerKeys {
public:
    explicit ComputerKeys(KeyLights& lights, ComputerKeyMap map = ComputerKeyMap::standard());

    // Whether the key at this place plays a note or shifts the octave.
    bool plays(std::uint32_t scanCode) const { return map_.holds(scanCode); }

    const ComputerKeyMap& map() const { return map_; }
    // Keys held go on holding the notes they sound until they are let go; the octave shift is kept
    // within the new map's reach.
    void setMap(ComputerKeyMap map);

    // A press: the note-on through the channel, "Key #" and the lit key; notes outside the picture's
    // keys sound nothing.
    void press(std::uint32_t scanCode, std::uint64_t time, const KeyboardPanel& panel);
    // A release, taking effect at the next settle() unless a repeat's press cancels it.
    void release(std::uint32_t scanCode, std::uint64_t time);
    // Lets go of the released keys: the note-off for what each one's press sounded, once no other key
    // holds that note.
    void settle();
    // Every key still down let go at once: a note-off for each note they hold.
    void releaseAll();
    // Lets go of every key without a note-off, after All Quiet has ended their notes.
    void forgetAll();

    int octaveShift() const { return octaveShift_; }

private:
    struct HeldKey {
        std::uint32_t scanCode;
        std::int32_t note; // 0: sounds nothing
        std::optional<std::uint64_t> releasedAt = {};
    };

    // Forgets the key, ends its note as above, and returns the key after it.
    std::vector<HeldKey>::iterator letGo(std::vector<HeldKey>::iterator key);

    KeyLights& lights_;
    ComputerKeyMap map_;
    OctaveShifts shifts_;
    std::vector<HeldKey> held_;
    int octaveShift_ = 0;
};
