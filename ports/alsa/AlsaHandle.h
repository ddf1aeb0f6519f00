#pragma once

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// An open sequencer client, closed with its owner.
class SequencerHandle {
public:
    SequencerHandle() = default;
    ~SequencerHandle() {
        if (seq_)
            snd_seq_close(seq_);
    }
    SequencerHandle(SequencerHandle&& other) noexcept
        : seq_(std::exchange(other.seq_, nullptr)) {}
    SequencerHandle(const SequencerHandle&) = delete;
    SequencerHandle& operator=(const SequencerHandle&) = delete;

    // Opens a client of the default sequencer; false when it does not open.
    bool open(int streams, int mode) { return snd_seq_open(&seq_, "default", streams, mode) == 0; }
    snd_seq_t* get() const { return seq_; }

private:
    snd_seq_t* seq_ = nullptr;
};

// A MIDI byte stream's encoder or decoder, freed with its owner.
struct MidiEventFree {
    void operator()(snd_midi_event_t* coder) const { snd_midi_event_free(coder); }
};
using MidiEventCoder = std::unique_ptr<snd_midi_event_t, MidiEventFree>;

// A new coder buffering `size` bytes; null when none can be made.
MidiEventCoder newMidiEventCoder(std::size_t size);

// One port of the sequencer, as a look at its clients found it.
struct SequencerPort {
    int client;
    int port;
    std::string clientName;
    std::string portName;
    bool kernel; // a kernel client's: a USB or built-in MIDI device, Midi Through
    unsigned int type;
    unsigned int capability;

    // "client:port client-number:port-number", as the lists show it.
    std::string listedName() const;
};

// Every port that has all of `capabilities` (SND_SEQ_PORT_CAP_...), client after client, port after
// port; the system client's left out.
std::vector<SequencerPort> sequencerPorts(snd_seq_t* seq, unsigned int capabilities);
