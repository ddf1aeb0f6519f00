#pragma once

#include "midi/MidiEvent.h"
#include "practice/LearnerPart.h"
#include "practice/Run.h"

#include <cstdint>
#include <deque>
#include <vector>

// Playing along in time: after a count-in of one bar the music goes on at the chosen speed, and each
// note of the part is judged by when its key is pressed. At 100 % a note played within 75 ms of its
// time is right, one up to 250 ms off is early or late by what it was off, and a key pressed with no
// note of it due that near is wrong; a note not played by 250 ms after its time is missed. Both windows
// grow as the music slows (150 ms and 500 ms at 50 %) and shrink as it speeds up, so that they are the
// same share of a beat at every speed. Times are microseconds of the learner's clock from the start of
// the count-in; the piece's times are microseconds of the file at 100 %. A key pressed during the
// count-in with no note near counts for nothing: the run has not begun.
//
// Bars A-B are played once, or as a loop that goes on from its end to its start in time, with no new
// count-in: each pass is a run of its own.
class InTime {
public:
    static constexpr std::uint64_t rightWindowUs = 75'000;
    static constexpr std::uint64_t catchWindowUs = 250'000;

    struct Bounds {
        std::uint64_t startUs = 0; // where bar A starts in the piece
        std::uint64_t endUs = 0;   // where bar B ends
        bool loops = false;
        int countInBeats = 4;           // the beats of bar A
        std::uint64_t beatUs = 500'000; // the first beat of bar A, in the piece's time
    };

    enum class Verdict { Right, Early, Late, Wrong };
    struct Judgement {
        Verdict verdict = Verdict::Wrong;
        double offsetMs = 0; // early negative; 0 for a wrong key
    };

    // `chords` in time order (those outside the bounds are left out); `speed` is in percent.
    InTime(std::vector<Chord> chords, Bounds bounds, int speed);

    // The count-in's clicks on the drum channel, the first of the bar accented, in the learner's time.
    std::vector<MidiEvent> countIn() const;
    std::uint64_t countInUs() const { return countInUs_; }

    Judgement noteOn(std::uint8_t key, std::uint64_t nowUs);
    // Counts the notes whose time has passed as missed; gives the runs that are complete at `nowUs`,
    // oldest first. A run is complete when its bars have played and its last note is judged.
    std::vector<RunResult> advance(std::uint64_t nowUs);
    // Where the music is in the piece at `nowUs`: bar A's start during the count-in; once the bars are
    // played (not looping), their end.
    std::uint64_t pieceAt(std::uint64_t nowUs);
    // The speed of the passes that start from now on.
    void setSpeed(int speed);
    bool finished() const { return finished_; }

private:
    struct Due {
        std::uint8_t key;
        std::uint64_t atUs; // the learner's time
        std::size_t pass;
        bool judged = false;
    };
    struct Pass {
        std::uint64_t startUs; // the learner's time
        std::uint64_t lengthUs;
        int speed;
        RunResult result;
        std::vector<double> offsetsMs;
    };

    std::uint64_t scaled(std::uint64_t pieceUs, int speed) const;

    // Starts the passes whose notes may be judged at `nowUs` (a note's catch window opens before it).
    void startPassesUntil(std::uint64_t nowUs);
    void startPass(std::uint64_t startUs);
    Pass* passAt(std::uint64_t nowUs);
    Pass& passOf(const Due& due) { return passes_[due.pass - first_]; }

    std::vector<Chord> chords_;
    Bounds bounds_;
    int speed_;
    std::uint64_t countInUs_;
    std::deque<Pass> passes_; // those not yet given out by advance(); passes_[0] is pass number first_
    std::size_t first_ = 0;
    std::size_t started_ = 0;
    std::uint64_t nextPassUs_ = 0;
    std::deque<Due> due_; // in time order
    bool finished_ = false;
};
