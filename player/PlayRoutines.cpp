#include "PlayRoutines.h"

#include "MidiChannel.h"
#include "Pacer.h"
#include "RandomSource.h"

#include <algorithm>

std::int32_t NoteDelay = 220;
std::int32_t TuneLength = 32;

namespace {

constexpr int KeySustainNo = 1;
constexpr int TunePasses = 3;
constexpr std::int32_t TuneSpeedUp = 30;
constexpr int RandomNotes = 50;
constexpr std::int32_t RandomLowest = 36;
constexpr std::int32_t RandomSpan = 46;

bool releasesNotes(const PlayerPanel& panel) {
    return panel.keySustain() == KeySustainNo;
}

// One step of Scale and the Random routines. The pause length is asked for only when the pause
// begins, so a tempo change handled in the previous pump counts and Random 2 draws its pause after
// the note.
template <typename PauseLength>
void noteStep(PlayerPanel& panel, Pacer& pacer, std::int32_t note, PauseLength pauseLength) {
    SendNoteOn(note);
    panel.showKey(note);
    pacer.pause(pauseLength());
    if (releasesNotes(panel))
        SendNoteOff(note);
    pacer.pump();
}

std::int32_t randomNote() {
    return RandomBelow(RandomSpan) + RandomLowest;
}

} // namespace

void PlayScale(PlayerPanel& panel, Pacer& pacer) {
    for (std::int32_t note = LowestNote; note <= HighestNote; ++note)
        noteStep(panel, pacer, note, [] { return NoteDelay; });
}

void PlayTune(PlayerPanel& panel, Pacer& pacer) {
    NoteDelay = 1000 - panel.tempoPosition();
    for (std::int32_t pass = 0; pass < TunePasses; ++pass) {
        for (std::int32_t j = 0; j < TuneLength; ++j) {
            const std::int32_t entry = TuneNotes[static_cast<std::size_t>(j)];
            // A rest sounds nothing and handles no events, but it lasts a step and its note-off
            // carries the pass number.
            if (entry != 0) {
                panel.showKey(entry + pass);
                pacer.pump();
                SendNoteOn(entry + pass);
            }
            pacer.pause(NoteDelay);
            if (releasesNotes(panel))
                SendNoteOff(entry + pass);
        }
        NoteDelay = std::max(NoteDelay - TuneSpeedUp, 0);
        panel.setTempoPosition(1000 - NoteDelay);
    }
    NoteDelay = 220;
    panel.setTempoPosition(780);
}

void PlayRandom1(PlayerPanel& panel, Pacer& pacer) {
    for (int i = 0; i < RandomNotes; ++i)
        noteStep(panel, pacer, randomNote(), [] { return NoteDelay; });
}

void PlayRandom2(PlayerPanel& panel, Pacer& pacer) {
    for (int i = 0; i < RandomNotes; ++i)
        noteStep(panel, pacer, randomNote(), [] { return RandomBelow(300) + 100; });
}
