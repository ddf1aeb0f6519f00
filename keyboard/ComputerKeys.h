#pragma once

#include "keyboard/ComputerKeyMap.h"

#include <cstdint>
#include <optional>
#include <vector>

class KeyLights;
struct KeyboardPanel;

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
