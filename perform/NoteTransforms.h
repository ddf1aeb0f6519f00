#pragma once

#include "midi/MidiStatus.h"
#include "perform/Arpeggiator.h"
#include "perform/Chords.h"
#include "perform/PerformSink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// A program change: what a split's or a layer's channel plays.
using ProgramMessage = std::array<std::uint8_t, 2>;

// Below `key` (as played) notes go out on `channel` (0 to 15), which plays `program` (0 to 127).
struct Split {
    int key = 60;
    int channel = 1;
    int program = 0;
    friend constexpr bool operator==(const Split&, const Split&) = default;
};

// Every note also goes out on `channel` with `program`, `octaves` octaves away (-2 to 2).
struct Layer {
    int channel = 1;
    int program = 0;
    int octaves = 0;
    friend constexpr bool operator==(const Layer&, const Layer&) = default;
};

inline constexpr int MaxTranspose = 24;
inline constexpr int MaxLayerOctaves = 2;

// The program changes an output needs when it opens: the split's, then the layer's.
struct SetUpMessages {
    std::array<ProgramMessage, 2> messages{};
    std::size_t count = 0;

    std::span<const ProgramMessage> all() const { return {messages.data(), count}; }
};

// The notes of one player source on their way to the output: transposed, split, layered, made into
// chords and arpeggiated. Other messages pass as they came. A note-off ends what its note-on
// started, whatever changed while the key was held. A note that several held keys sound (two chords
// sharing it) is struck again by each and ends only when the last of them is let go, so a key let go
// never cuts a note another still holds. At neutral values every message passes byte for byte.
// Not thread-safe: its owner guards it.
class NoteTransforms {
public:
    void setTranspose(int semitones);
    // The program change for the new split's channel, none without one.
    std::optional<ProgramMessage> setSplit(std::optional<Split> split);
    std::optional<ProgramMessage> setLayer(std::optional<Layer> layer);
    void setChord(const Chord& chord) { chord_ = chord; }
    // The keys held now (as played) become the chord; false, and the chord stays, when none is held.
    bool learnChord();
    // Off, the arpeggiator ends its step at `time` and forgets its notes.
    void setArpeggiating(bool on, std::uint64_t time, PerformSink& sink);
    Arpeggiator& arpeggiator() { return arpeggiator_; }

    SetUpMessages setUpMessages() const;

    // One message from the source at `time`.
    void take(std::uint64_t time, std::span<const std::uint8_t> message, PerformSink& sink);
    // The arpeggiator's steps, on its own clock or in a JACK period (see Arpeggiator).
    void advance(std::uint64_t until, PerformSink& sink);
    void advancePeriod(const Transport& transport, std::uint64_t frame, std::uint32_t frames,
                       PerformSink& sink);

    // Ends every note these transforms started, on every channel, and stops the arpeggiator; keys
    // still held then end nothing more when let go.
    void allQuiet(std::uint64_t time, PerformSink& sink);

    // The velocity of the note-offs made here rather than passed on.
    static constexpr std::uint8_t releaseVelocity = 64;

private:
    struct Sounding {
        std::uint8_t channel = 0;
        std::uint8_t note = 0;
    };
    // What one key sent: a chord on its channel and the layer's copy of it, or the notes it gave
    // the arpeggiator.
    struct Key {
        enum class State : std::uint8_t { Up, Down, Silenced } state = State::Up;
        bool arpeggiated = false;
        std::uint8_t count = 0;
        std::array<Sounding, 2 * Chord::maxNotes> out{};
    };
    class Steps;

    void press(std::uint64_t time, int channel, int key, std::uint8_t velocity, PerformSink& sink);
    void release(std::uint64_t time, const Key& key, std::uint8_t status, std::uint8_t velocity,
                 PerformSink& sink);
    void strike(std::uint64_t time, Sounding note, std::uint8_t velocity, PerformSink& sink);
    void end(std::uint64_t time, Sounding note, std::uint8_t status, std::uint8_t velocity,
             PerformSink& sink);
    static void arpNotes(const Key& key, std::uint8_t velocity, std::array<ArpNote, Chord::maxNotes>& into);

    int transpose_ = 0;
    std::optional<Split> split_;
    std::optional<Layer> layer_;
    Chord chord_;
    bool arpeggiating_ = false;
    Arpeggiator arpeggiator_;
    // What the step that sounds sent.
    std::array<Sounding, 2> step_{};
    std::size_t stepCount_ = 0;

    std::array<std::array<Key, MidiStatus::dataValues>, MidiStatus::channels> keys_{};
    // How many keys (and the step) sound each note on each channel.
    std::array<std::array<std::uint16_t, MidiStatus::dataValues>, MidiStatus::channels> sounding_{};
};
