#include "player/PlayRoutines.h"

#include "midi/MidiChannel.h"
#include "player/Pacer.h"
#include "player/RandomSource.h"

#include <algorithm>
#include <utility>

std::int32_t NoteDelay = 220;
std::int32_t TuneLength = 32;

namespace {

constexpr int KeySustainNo = 1;
constexpr int TunePasses = 3;
constexpr std::int32_t TuneSpeedUp = 30;
constexpr int RandomNotes = 50;
constexpr std::int32_t RandomLowest = 36;
constexpr std::int32_t RandomSpan = 46;

// The key a routine holds lit: from a note's note-on to its note-off, or, when Key Sustain sends
// none, to the next note; whatever is still held goes out when the routine ends. Each routine has its
// own, so a nested one leaves the interrupted one's key alone.
class HeldKey {
public:
    explicit HeldKey(PlayerPanel& panel)
        : panel_(panel) {}
    ~HeldKey() { release(); }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;

    void strike(std::int32_t note, DueTime due) {
        SendNoteOn(note, due);
        release();
        panel_.holdKey(note);
        note_ = note;
    }
    void release() {
        if (note_ != 0)
            panel_.releaseKey(std::exchange(note_, 0));
    }

private:
    PlayerPanel& panel_;
    std::int32_t note_ = 0;
};

bool releasesNotes(const PlayerPanel& panel) {
    return panel.keySustain() == KeySustainNo;
}

// One step of Scale and the Random routines. The pause length is asked for only when the pause
// begins, so a tempo change handled in the previous pump counts and Random 2 draws its pause after
// the note. A step's notes are due when the pause before them ends, however long the pump took.
template <typename PauseLength>
void noteStep(PlayerPanel& panel, Pacer& pacer, HeldKey& held, std::int32_t note, PauseLength pauseLength) {
    held.strike(note, pacer.pauseEnd());
    panel.showKey(note);
    pacer.pause(pauseLength());
    if (releasesNotes(panel)) {
        SendNoteOff(note, pacer.pauseEnd());
        held.release();
    }
    pacer.pump();
}

std::int32_t randomNote() {
    return RandomBelow(RandomSpan) + RandomLowest;
}

} // namespace

void PlayScale(PlayerPanel& panel, Pacer& pacer) {
    HeldKey held(panel);
    for (std::int32_t note = LowestNote; note <= HighestNote; ++note)
        noteStep(panel, pacer, held, note, [] { return NoteDelay; });
}

void PlayTune(PlayerPanel& panel, Pacer& pacer) {
    NoteDelay = 1000 - panel.tempoPosition();
    HeldKey held(panel);
    for (std::int32_t pass = 0; pass < TunePasses; ++pass) {
        for (std::int32_t j = 0; j < TuneLength; ++j) {
            const std::int32_t entry = TuneNotes[static_cast<std::size_t>(j)];
            // A rest sounds nothing and handles no events, but it lasts a step and its note-off
            // carries the pass number.
            if (entry != 0) {
                panel.showKey(entry + pass);
                pacer.pump();
                held.strike(entry + pass, pacer.pauseEnd());
            }
            pacer.pause(NoteDelay);
            if (releasesNotes(panel)) {
                SendNoteOff(entry + pass, pacer.pauseEnd());
                held.release();
            }
        }
        NoteDelay = std::max(NoteDelay - TuneSpeedUp, 0);
        panel.setTempoPosition(1000 - NoteDelay);
    }
    NoteDelay = 220;
    panel.setTempoPosition(780);
}

void PlayRandom1(PlayerPanel& panel, Pacer& pacer) {
    HeldKey held(panel);
    for (int i = 0; i < RandomNotes; ++i)
        noteStep(panel, pacer, held, randomNote(), [] { return NoteDelay; });
}

void PlayRandom2(PlayerPanel& panel, Pacer& pacer) {
    HeldKey held(panel);
    for (int i = 0; i < RandomNotes; ++i)
        noteStep(panel, pacer, held, randomNote(), [] { return RandomBelow(300) + 100; });
}
