#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The order the arpeggiator plays the held notes in.
enum class ArpOrder { Up, Down, UpDown, AsPlayed, Random };

// The length of a step: a 1/division note, or a third less as a triplet.
struct ArpRate {
    int division = 8; // 4, 8, 16 or 32
    bool triplet = false;

    double stepsPerBeat() const { return division / 4.0 * (triplet ? 1.5 : 1.0); }
    friend constexpr bool operator==(const ArpRate&, const ArpRate&) = default;
};
inline constexpr std::array<int, 4> ArpDivisions{4, 8, 16, 32};

inline constexpr int MinBpm = 40;
inline constexpr int MaxBpm = 300;
inline constexpr int DefaultBpm = 120;
inline constexpr int MaxArpOctaves = 4;
inline constexpr int MinGatePercent = 10;
inline constexpr int MaxGatePercent = 100;

// What a JACK transport master says, as plain values: whether it rolls, its tempo, and the frame its
// current bar started at.
struct Transport {
    bool rolling = false;
    double bpm = DefaultBpm;
    std::uint64_t barStartFrame = 0;
    std::uint32_t frameRate = 48000;
};

// One note the arpeggiator may play: the channel and note it goes out on, and the key's velocity.
struct ArpNote {
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
};

// Hears the steps: each step's note-on, and the end of the step that sounds (one at a time).
class ArpListener {
public:
    virtual void stepOn(std::uint64_t time, ArpNote note) = 0;
    virtual void stepOff(std::uint64_t time) = 0;

protected:
    ~ArpListener() = default;
};

// Plays the held notes one at a time on a grid of steps: on its own clock (microseconds, at its own
// tempo) or in JACK periods (frames, at the transport's tempo and from its bar start while it
// rolls). Nothing here allocates, so a period's steps can be asked for from a process callback.
// Not thread-safe: its owner guards it.
class Arpeggiator {
public:
    // More held notes than this are left out of the pattern.
    static constexpr std::size_t maxNotes = 64;

    void setOrder(ArpOrder order) { order_ = order; }
    // A division not in ArpDivisions leaves the rate as it was.
    void setRate(ArpRate rate);
    void setOctaves(int octaves);
    void setGate(int percent);
    void setBpm(int bpm);
    // With the latch the pattern goes on after the keys are let go, until a key is pressed anew.
    void setLatch(bool latch);
    void setRandomSeed(std::uint64_t seed) { random_ = seed; }

    int bpm() const { return bpm_; }

    // A key went down with these notes, or up; `time` (the own clock's) is where a pattern that
    // starts from nothing begins.
    void press(std::span<const ArpNote> notes, std::uint64_t time);
    void release(std::span<const ArpNote> notes);

    // Every step and step end on the own clock due at or before `until` and not yet played.
    void advance(std::uint64_t until, ArpListener& listener);
    // The steps and step ends of one JACK period, frames [frame, frame + frames), at their frames.
    void advancePeriod(const Transport& transport, std::uint64_t frame, std::uint32_t frames,
                       ArpListener& listener);

    // Forgets every note and the step that sounds, without a word to anyone: for All Quiet, which
    // ends the notes itself.
    void stop();
    // Whether a step may still come: notes to play, or a step sounding.
    bool active() const { return count_ > 0 || sounding_; }

private:
    struct Entry {
        ArpNote note;
        std::uint16_t keys = 0; // the held keys that play it
    };
    enum class Timeline { None, OwnClock, Frames };
    enum class Grid { Own, Transport };

    void remove(std::size_t index);
    void dropUnheld();
    void useTimeline(Timeline timeline, std::uint64_t at, ArpListener& listener);
    void play(double origin, double stepLength, std::uint64_t from, std::uint64_t to, ArpListener& listener);
    void endStep(std::uint64_t at, ArpListener& listener);
    bool pick(ArpNote& note);
    std::uint64_t nextRandom();

    ArpOrder order_ = ArpOrder::Up;
    ArpRate rate_;
    int octaves_ = 1;
    int gate_ = 50;
    int bpm_ = DefaultBpm;
    bool latch_ = false;
    std::uint64_t random_ = 1;

    // The notes in the order they were first pressed.
    std::array<Entry, maxNotes> entries_{};
    std::size_t count_ = 0;
    int keysDown_ = 0;
    std::uint64_t position_ = 0; // steps played since the pattern began

    Timeline timeline_ = Timeline::None;
    Grid grid_ = Grid::Own;
    bool running_ = false; // whether origin_ holds a grid
    double origin_ = 0;    // the own tempo's grid: steps at origin_ + k step lengths
    std::uint64_t startAt_ = 0;
    std::uint64_t lastStep_ = 0;
    std::uint64_t nextFrom_ = 0; // steps before it have been played
    bool sounding_ = false;
    std::uint64_t stepEnd_ = 0;
};
