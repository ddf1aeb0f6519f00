#pragma once

#include "inputs/PassThrough.h"
#include "midi/MidiPort.h"

#include <memory>

class AlsaInput;
class DeadlineWorker;
class MidiOutput;

// The program's MIDI input: every channel message that arrives at its input ports passes through to
// the output, beside what the window sends and in turn with it (PassOnFromSource), and every note a
// source still holds when it goes away, when All Quiet is clicked or when the program ends gets its
// note-off.
//
// Threads, none of which waits for the window's:
// - the ALSA input's thread (AlsaInput, started by listen(), ended by the next listen() or the
//   destructor within 100 ms) reads the sequencer and hands messages over;
// - the JACK server's process thread copies what arrives at "velorin:in" into a lock-free ring, and
//   the JACK client's delivery thread (JackMidiClient, started and ended with the client) hands it over;
// - while a JACK source is chosen, a follower thread (started by listen(), told to end by the next
//   listen() or the destructor, which waits for it at most followTime) connects it to "velorin:in"
//   whenever it is there, and tells the ALSA input so (for hardware sources standing in for it); a
//   follower held up in a JACK server that does not answer is left behind.
class MidiInput {
public:
    // `output` takes what passes through (the output switch's handle); `keyChanged` hears of keys held
    // or let go, on the source's thread.
    MidiInput(std::unique_ptr<MidiOutput> output, PassThrough::KeyChange keyChanged);
    // Stops listening; every note still held gets its note-off.
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Listens to every hardware source of the ALSA sequencer that is not Midi Through, as they come
    // and go.
    void listenAutomatically();
    // Listens to `source` (ALSA or JACK) alone, and follows it when it goes away and comes back.
    void listenTo(const OutputPort& source);
    // Listens to no source; the input ports stay for whatever is connected to them from outside.
    void listenToNothing();

    // What the input listens to now, as the last listen call set it (on the window's thread).
    struct Listening {
        enum class Kind { Automatic, Source, Nothing };
        Kind kind = Kind::Nothing;
        OutputPort source; // for Source
        // True when `port` is among what is listened to (for the automatic choice: a hardware
        // source that is not Midi Through).
        bool includes(const OutputPort& port) const;
    };
    Listening listening() const { return listening_; }
    // Listens as `listening` says: one of the three above.
    void listen(const Listening& listening);
    // Listens as `listening`, kept from the last run, says; a source that is not there yet is waited
    // for while the input listens as listenAutomatically() does, then listened to alone.
    void listenAsRemembered(const Listening& listening);

    // Every note held now gets its note-off: All Quiet, a switch to another output.
    void quiet();

    // See PassThrough: what the sources do with their pedal and wheels, and their messages moved to
    // one channel.
    void watchExpression(PassThrough::ExpressionSeen seen) { through_.watchExpression(std::move(seen)); }
    void setChannel(std::optional<int> channel) { through_.setChannel(channel); }

    // The held-note book's name for what arrives at the JACK input port.
    static constexpr int jackSource = 1;
    static constexpr std::chrono::milliseconds followTime{250};

private:
    struct Follower;
    // `hardware`: the automatic choice, standing in until `source`, when given, is there.
    void start(bool hardware, const OutputPort* source);
    void stopFollowing();

    std::unique_ptr<MidiOutput> output_;
    PassThrough through_;
    std::unique_ptr<AlsaInput> alsa_;
    std::shared_ptr<Follower> follower_;
    std::unique_ptr<DeadlineWorker> following_; // runs follower_
    Listening listening_;
};
