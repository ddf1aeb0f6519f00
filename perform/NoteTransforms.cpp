/*
 * Turns played keys into output notes by way of split, transposition, chord, layer and
 * arpeggiator, and passes other messages on unchanged. take() sorts the messages; press() stores
 * in keys_ what a key sounds, so that its release ends those same notes even if the settings
 * changed in between. With the arpeggiator on, press() and release() just feed it, and its steps
 * come back through Steps when advance() or advancePeriod() is called. Both routes meet in
 * strike() and end(), which count in sounding_ how often each output note is held.
 */
#include "perform/NoteTransforms.h"

#include <algorithm>

namespace {

constexpr int Octave = 12;

bool isNote(int note) {
    return note >= 0 && note < int(MidiStatus::dataValues);
}

// `channel` goes into the status byte unmasked, so it must be below MidiStatus::channels; the
// setters clamp it before it gets here.
ProgramMessage programChange(int channel, int program) {
    return {std::uint8_t(MidiStatus::ProgramChange | channel), std::uint8_t(program & MidiStatus::DataMask)};
}

} // namespace

// Plays the arpeggiator's steps through the layer and the counts of what sounds.
class NoteTransforms::Steps final : public ArpListener {
public:
    Steps(NoteTransforms& transforms, PerformSink& sink)
        : transforms_(transforms)
        , sink_(sink) {}

    void stepOn(std::uint64_t time, ArpNote note) override {
        NoteTransforms& t = transforms_;
        // step_ remembers what was struck, so stepOff() ends these notes even if the layer has
        // changed or gone by then.
        t.step_[0] = {note.channel, note.note};
        t.stepCount_ = 1;
        // The layer joins here and not in the pattern, so a changed layer is heard from the next
        // step on. A step on note 60 with a layer at -1 octave also strikes 48.
        if (t.layer_ && isNote(note.note + Octave * t.layer_->octaves))
            t.step_[t.stepCount_++] = {std::uint8_t(t.layer_->channel),
                                       std::uint8_t(note.note + Octave * t.layer_->octaves)};
        for (std::size_t i = 0; i < t.stepCount_; ++i)
            t.strike(time, t.step_[i], note.velocity, sink_);
    }

    void stepOff(std::uint64_t time) override {
        NoteTransforms& t = transforms_;
        for (std::size_t i = 0; i < t.stepCount_; ++i)
            t.end(time, t.step_[i], MidiStatus::NoteOff, releaseVelocity, sink_);
        // With the count at 0 a second stepOff() ends nothing.
        t.stepCount_ = 0;
    }

private:
    NoteTransforms& transforms_;
    PerformSink& sink_;
};

void NoteTransforms::setTranspose(int semitones) {
    transpose_ = std::clamp(semitones, -MaxTranspose, MaxTranspose);
}

std::optional<ProgramMessage> NoteTransforms::setSplit(std::optional<Split> split) {
    if (split) {
        split->key = std::clamp(split->key, 0, int(MidiStatus::dataValues) - 1);
        split->channel = std::clamp(split->channel, 0, MidiStatus::channels - 1);
    }
    split_ = split;
    if (!split)
        return std::nullopt;
    // Nothing is sent from here; the caller gets the program change to pass on.
    return programChange(split->channel, split->program);
}

std::optional<ProgramMessage> NoteTransforms::setLayer(std::optional<Layer> layer) {
    if (layer) {
        layer->channel = std::clamp(layer->channel, 0, MidiStatus::channels - 1);
        layer->octaves = std::clamp(layer->octaves, -MaxLayerOctaves, MaxLayerOctaves);
    }
    layer_ = layer;
    if (!layer)
        return std::nullopt;
    return programChange(layer->channel, layer->program);
}

bool NoteTransforms::learnChord() {
    std::array<std::uint8_t, MidiStatus::dataValues> held{};
    std::size_t count = 0;
    // This reads the keys as pressed, before transposition and chord, and merges the channels.
    // Keys that All Quiet has silenced do not count, even if a finger is still on them.
    for (std::size_t note = 0; note < MidiStatus::dataValues; ++note)
        if (std::any_of(keys_.begin(), keys_.end(),
                        [note](const auto& channel) { return channel[note].state == Key::State::Down; }))
            held[count++] = std::uint8_t(note);
    const std::optional<Chord> chord = learnedChord({held.data(), count});
    // With no key down the present chord stays.
    if (chord)
        chord_ = *chord;
    return chord.has_value();
}

void NoteTransforms::setArpeggiating(bool on, std::uint64_t time, PerformSink& sink) {
    if (arpeggiating_ && !on) {
        // Arpeggiator::stop() tells no listener, so the step that sounds is ended here; otherwise
        // its notes would hang.
        Steps(*this, sink).stepOff(time);
        arpeggiator_.stop();
    }
    arpeggiating_ = on;
}

SetUpMessages NoteTransforms::setUpMessages() const {
    SetUpMessages result;
    if (split_)
        result.messages[result.count++] = programChange(split_->channel, split_->program);
    if (layer_)
        result.messages[result.count++] = programChange(layer_->channel, layer_->program);
    return result;
}

void NoteTransforms::take(std::uint64_t time, std::span<const std::uint8_t> message, PerformSink& sink) {
    // An empty message gets kind 0, which keeps message[0] from being read, and is passed on like
    // other messages that are not notes.
    const std::uint8_t kind = message.empty() ? 0 : MidiStatus::kind(message[0]);
    if (message.size() != 3 || (kind != MidiStatus::NoteOn && kind != MidiStatus::NoteOff)) {
        sink.play(time, message);
        return;
    }
    const int channel = MidiStatus::channel(message[0]);
    const int note = message[1] & MidiStatus::DataMask;
    const std::uint8_t velocity = message[2];
    // A note-on at velocity 0 is a note-off by MIDI convention, so it falls through to the release
    // below.
    if (kind == MidiStatus::NoteOn && velocity > 0) {
        press(time, channel, note, velocity, sink);
        return;
    }
    Key& key = keys_[channel][note];
    switch (key.state) {
    case Key::State::Up: // not one of ours: it ends nothing we started
        sink.play(time, message);
        break;
    case Key::State::Silenced: // All Quiet has ended it already
        break;
    case Key::State::Down:
        release(time, key, kind, velocity, sink);
        break;
    }
    // A silenced key is ready again after its note-off too.
    key.state = Key::State::Up;
}

void NoteTransforms::press(std::uint64_t time, int channel, int note, std::uint8_t velocity,
                           PerformSink& sink) {
    Key pressed;
    pressed.state = Key::State::Down;
    // The split looks at the key itself, before transposition: with the split at 60, key 59 goes
    // to the split's channel and 60 keeps its own, whatever they sound.
    const auto outChannel = std::uint8_t(split_ && note < split_->key ? split_->channel : channel);
    // Notes outside the MIDI range are left out one by one: key 122 with {0, 4, 7} sounds 122 and
    // 126 but not 129.
    for (const std::uint8_t interval : chord_.notes())
        if (isNote(note + transpose_ + interval))
            pressed.out[pressed.count++] = {outChannel, std::uint8_t(note + transpose_ + interval)};
    if (arpeggiating_) {
        pressed.arpeggiated = true;
        std::array<ArpNote, Chord::maxNotes> notes;
        // The pattern gets the notes without the layer, since Steps::stepOn() adds it to each
        // step.
        arpNotes(pressed, velocity, notes);
        arpeggiator_.press({notes.data(), pressed.count}, time);
    } else {
        // The loop appends to the list it reads, so the chord's own count is fixed first;
        // otherwise the layer would be layered again.
        const std::size_t chordNotes = pressed.count;
        if (layer_)
            for (std::size_t i = 0; i < chordNotes; ++i)
                if (isNote(pressed.out[i].note + Octave * layer_->octaves))
                    pressed.out[pressed.count++] = {
                        std::uint8_t(layer_->channel),
                        std::uint8_t(pressed.out[i].note + Octave * layer_->octaves)};
        for (std::size_t i = 0; i < pressed.count; ++i)
            strike(time, pressed.out[i], velocity, sink);
    }
    // A key struck again before its note-off: what it sounded before ends once the new notes have
    // started, so a note both share keeps sounding.
    const Key before = keys_[channel][note];
    keys_[channel][note] = pressed;
    // A silenced key is not released here, because All Quiet has already cleared its counts.
    if (before.state == Key::State::Down)
        release(time, before, MidiStatus::NoteOff, releaseVelocity, sink);
}

void NoteTransforms::release(std::uint64_t time, const Key& key, std::uint8_t status, std::uint8_t velocity,
                             PerformSink& sink) {
    // The flag stored with the key decides, not arpeggiating_: a key struck before the arpeggiator
    // came on still ends the notes it sounded itself.
    if (key.arpeggiated) {
        std::array<ArpNote, Chord::maxNotes> notes;
        // The velocity of 0 is a filler; the arpeggiator matches by channel and note.
        arpNotes(key, 0, notes);
        arpeggiator_.release({notes.data(), key.count});
        return;
    }
    for (std::size_t i = 0; i < key.count; ++i)
        end(time, key.out[i], status, velocity, sink);
}

void NoteTransforms::arpNotes(const Key& key, std::uint8_t velocity,
                              std::array<ArpNote, Chord::maxNotes>& into) {
    for (std::size_t i = 0; i < key.count; ++i)
        into[i] = {key.out[i].channel, key.out[i].note, velocity};
}

void NoteTransforms::strike(std::uint64_t time, Sounding note, std::uint8_t velocity, PerformSink& sink) {
    // The note-on goes out even if the note sounds already; it is the note-off that waits for the
    // count. If two keys share note 72, the count is 2, the first release leaves 1 and the second
    // sends the note-off.
    ++sounding_[note.channel][note.note];
    const std::array<std::uint8_t, 3> message{std::uint8_t(MidiStatus::NoteOn | note.channel), note.note,
                                              velocity};
    sink.play(time, message);
}

// A note-off as the source sent it (a note-off or a note-on at velocity 0), once no key sounds the note.
void NoteTransforms::end(std::uint64_t time, Sounding note, std::uint8_t status, std::uint8_t velocity,
                         PerformSink& sink) {
    std::uint16_t& count = sounding_[note.channel][note.note];
    // A count of 0 stays there instead of wrapping to 65535.
    if (count == 0 || --count > 0)
        return;
    // Only the kind is taken from the source's status; the channel is the one the note was struck
    // on, which split or layer may have changed.
    const std::array<std::uint8_t, 3> message{std::uint8_t(MidiStatus::kind(status) | note.channel),
                                              note.note, velocity};
    sink.play(time, message);
}

void NoteTransforms::advance(std::uint64_t until, PerformSink& sink) {
    if (!arpeggiating_)
        return;
    Steps steps(*this, sink);
    arpeggiator_.advance(until, steps);
}

void NoteTransforms::advancePeriod(const Transport& transport, std::uint64_t frame, std::uint32_t frames,
                                   PerformSink& sink) {
    if (!arpeggiating_)
        return;
    Steps steps(*this, sink);
    arpeggiator_.advancePeriod(transport, frame, frames, steps);
}

void NoteTransforms::allQuiet(std::uint64_t time, PerformSink& sink) {
    arpeggiator_.stop();
    // The step's notes are ended by the loop below, so a later stepOff() must find none.
    stepCount_ = 0;
    for (std::size_t channel = 0; channel < MidiStatus::channels; ++channel) {
        for (std::size_t note = 0; note < MidiStatus::dataValues; ++note) {
            if (sounding_[channel][note] == 0)
                continue;
            // One note-off is sent however many keys held the note, and the count goes straight to
            // 0.
            sounding_[channel][note] = 0;
            const std::array<std::uint8_t, 3> message{std::uint8_t(MidiStatus::NoteOff | channel),
                                                      std::uint8_t(note), releaseVelocity};
            sink.play(time, message);
        }
        // Keys still down are marked so that take() swallows their coming note-offs, which would
        // otherwise end notes a second time.
        for (Key& key : keys_[channel])
            if (key.state == Key::State::Down)
                key.state = Key::State::Silenced;
    }
}
