#pragma once

#include "midi/MidiPort.h"
#include "ports/ServiceClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

// The ALSA sequencer as the program uses it. Every call into libasound is in the sequencer's module
// (velorin_alsa.so, ports/alsa/), loaded the first time one of these needs it while the sequencer's
// device (/dev/snd/seq) can be opened: without a sequencer neither the module nor libasound is loaded.
// A module that cannot be loaded is one line on stderr, and the sequencer then counts as absent.

// The ALSA sequencer's readable ports, "client:port client-number:port-number" as the lists show them,
// a kernel client's (a USB or built-in MIDI keyboard, Midi Through) marked as hardware; the system
// client's and the program's own ports left out. None when there is no sequencer.
std::vector<OutputPort> alsaSources();

// The ALSA sequencer's side of an output: a client of our own with its port "out", subscribed to the
// destination it connects to. Null when there is no sequencer here.
std::unique_ptr<ServiceClient> connectAlsa();

// The program's input port on the ALSA sequencer, "velorin:in", which other programs and patchbays
// can connect to, and the sources it subscribes to. A thread of its own, started by the constructor
// and ended by the destructor, which wakes it, loads the module and opens the sequencer (reading ALSA's
// configuration takes tens of milliseconds, kept off the program's start), reads what arrives and hands it
// over, subscribes the wanted sources as they come (looking whenever the sequencer announces a port, and
// every rescanTime as a safety net), and otherwise sleeps until the sequencer or its owner wakes it; lets go
// of those no longer wanted and tells of a source that went away. Without a sequencer the thread ends at
// once.
class AlsaInput {
public:
    struct Handler {
        // One message from `source` (a number of this class's own for the client and port).
        std::function<void(int source, std::span<const std::uint8_t> message)> arrived;
        // A source that sent something went away, or its connection to the port did.
        std::function<void(int source)> gone;
    };
    // What to subscribe to: every hardware source that is not Midi Through, or the source of this
    // name (numbers left out, so one that comes back under a new client number is found), or nothing.
    // With both, the hardware sources stand in until the named one is there; with `hardware` alone,
    // until sourceFound() (or for good). Then they are let go and the notes they hold end.
    struct Wanted {
        bool hardware = false;
        std::string name;
    };

    // What the thread works with; the sequencer's module runs its loop.
    struct State {
        Handler handler;
        Wanted wanted; // the thread's once it runs
        std::atomic<bool> stop{false};
        std::atomic<bool> sourceFound{false};
        int wake = -1; // an eventfd the thread sleeps on beside the sequencer
    };

    AlsaInput(Handler handler, Wanted wanted);
    ~AlsaInput();
    AlsaInput(const AlsaInput&) = delete;
    AlsaInput& operator=(const AlsaInput&) = delete;

    // The source the hardware ones stand in for is there outside the sequencer (a JACK source, now
    // connected): they are let go at once. From any thread.
    void sourceFound();

    static constexpr std::chrono::milliseconds rescanTime{5000};

private:
    void run();
    void wake();

    State state_;
    std::thread thread_;
};
