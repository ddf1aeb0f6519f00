#pragma once

#include "practice/LearnerPart.h"
#include "practice/Run.h"

#include <bitset>
#include <cstdint>
#include <vector>

// Waiting for the learner: the music plays up to each chord of the part and waits there until every
// key of the chord is held, pressed in any order, from any source. A key held from before the chord
// counts, unless that press already completed an earlier chord: a repeated note is pressed again. A key
// that is not in the chord counts as wrong and does not advance. The accompaniment's events that fall
// together with the chord (from chordTolerance before it) wait with it and play when it is complete.
class WaitMode {
public:
    // `chords` are those of the bars practised, in time order; `endUs` where those bars end.
    WaitMode(std::vector<Chord> chords, std::uint64_t endUs);

    void noteOn(std::uint8_t key);
    void noteOff(std::uint8_t key);

    // The music may play everything before this time; once the last chord is complete, to the bars'
    // end.
    std::uint64_t playUntil() const;
    // Whether every chord is complete: the run is over when the music reaches the bars' end.
    bool passDone() const { return next_ >= chords_.size(); }
    // The chord waited for; none when the pass is done.
    const Chord* waitingFor() const { return passDone() ? nullptr : &chords_[next_]; }
    const RunResult& result() const { return result_; }
    // The loop's next pass: its first chord again, with counts of its own. Keys still held stay held.
    void nextPass();

private:
    void completeIfHeld();

    std::vector<Chord> chords_;
    std::uint64_t endUs_;
    std::size_t next_ = 0;
    std::bitset<MidiStatus::dataValues> held_;
    std::bitset<MidiStatus::dataValues> used_; // held keys whose press completed a chord
    RunResult result_;
};
