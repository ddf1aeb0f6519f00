#pragma once

#include "midi/MidiChannel.h"

#include <array>
#include <cstdint>
#include <functional>

// Who holds a key of the picture down. A new kind of player (MIDI input, say) adds its own entry.
enum class LightSource { Pointer, ComputerKey, Routine, MidiInput, Count };

// Which keys of the picture are drawn pressed. A key is lit while any source holds it; each source
// counts its own holds, so one letting go never puts out a key that another still holds, and two
// computer keys on the same note keep it lit until both are up.
class KeyLights {
public:
    // Runs with the note whenever a key goes from unlit to lit or back.
    explicit KeyLights(std::function<void(std::int32_t note)> changed);

    // Notes outside the picture's keys are ignored.
    void hold(std::int32_t note, LightSource source);
    void release(std::int32_t note, LightSource source);
    // The source now holds this note alone, or nothing when it is 0 (the pointer is on one key).
    void holdOnly(std::int32_t note, LightSource source);
    void releaseAll(LightSource source);
    // The source holds the note or not, however often it said so before (MIDI input reports whether
    // any of its channels still holds a note, not each hold).
    void setHeld(std::int32_t note, LightSource source, bool held);

    bool lit(std::int32_t note) const;

    // While the sustain pedal is down a key that goes out stays held by the pedal, drawn in the
    // pedal's own tint, until the pedal comes up (or the key lights up again).
    void setPedal(bool down);
    bool pedal() const { return pedal_; }
    bool pedalHeld(std::int32_t note) const;

private:
    static constexpr std::size_t Sources = static_cast<std::size_t>(LightSource::Count);
    using Holds = std::array<int, Sources>;

    // The source's count for the note, null outside the picture's keys.
    int* holdsOf(std::int32_t note, LightSource source);
    void count(std::int32_t note, LightSource source, int change);

    std::function<void(std::int32_t)> changed_;
    std::array<Holds, HighestNote - LowestNote + 1> holds_{};
    std::array<bool, HighestNote - LowestNote + 1> sustained_{};
    bool pedal_ = false;
};
