#pragma once

#include <array>
#include <cstdint>

class Pacer;

// What the routines need from the window, read or written when needed.
class PlayerPanel {
public:
    virtual int keySustain() const = 0; // 0 "Yes", 1 "No"
    virtual void showKey(std::int32_t note) = 0;
    virtual int tempoPosition() const = 0;
    // Sets the tempo slider the way the user's slider does: clamped, and the slider's change
    // handler runs before the call returns when the position moves.
    virtual void setTempoPosition(int position) = 0;
    // The picture shows a note's key held from the routine's note-on until it lets go of it.
    virtual void holdKey(std::int32_t note) = 0;
    virtual void releaseKey(std::int32_t note) = 0;

protected:
    ~PlayerPanel() = default;
};

// Pause of one step, in milliseconds: 1000 minus the tempo slider's position.
extern std::int32_t NoteDelay;

inline constexpr std::array<std::int32_t, 32> TuneNotes{
    0,  0,  60, 65, 64, 62, 60, 57, //
    0,  0,  60, 65, 64, 62, 63, 64, //
    0,  0,  64, 64, 60, 62, 60, 64, //
    60, 62, 48, 52, 48, 50, 48, 41,
};
extern std::int32_t TuneLength;

void PlayScale(PlayerPanel& panel, Pacer& pacer);
void PlayTune(PlayerPanel& panel, Pacer& pacer);
void PlayRandom1(PlayerPanel& panel, Pacer& pacer);
void PlayRandom2(PlayerPanel& panel, Pacer& pacer);
