#pragma once

#include "midi/MidiPort.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

// The ALSA sequencer's readable ports, "client:port client-number:port-number" as the lists show them,
// a kernel client's (a USB or built-in MIDI keyboard, Midi Through) marked as hardware; the system
// client's and the program's own ports left out. None when there is no sequencer.
std::vector<OutputPort> alsaSources();

// The program's input port on the ALSA sequencer, "velorin:in", which other programs and patchbays
// can connect to, and the sources it subscribes to. A thread of its own, started by the constructor
// and ended by the destructor, which wakes it, opens the sequencer (reading ALSA's configuration takes
// tens of milliseconds, kept off the program's start), reads what arrives and hands it over,
// subscribes the wanted sources as they come (looking whenever the sequencer announces a port, and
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

    AlsaInput(Handler handler, Wanted wanted);
    ~AlsaInput();
    AlsaInput(const AlsaInput&) = delete;
    AlsaInput& operator=(const AlsaInput&) = delete;

    // The source the hardware ones stand in for is there outside the sequencer (a JACK source, now
    // connected): they are let go at once. From any thread.
    void sourceFound();

    // Which of `sources` (as alsaSources() lists them) to subscribe to now, by index. Once the named
    // source is among them the hardware ones stand in no more: `wanted.hardware` turns false.
    static std::vector<std::size_t> choose(Wanted& wanted, const std::vector<OutputPort>& sources);

    static constexpr std::chrono::milliseconds rescanTime{5000};

private:
    struct Sequencer;
    void run();
    void listen(Sequencer& s);
    void wake();

    Handler handler_;
    Wanted wanted_; // the thread's once it runs
    std::atomic<bool> stop_{false};
    std::atomic<bool> sourceFound_{false};
    int wake_ = -1; // an eventfd the thread sleeps on beside the sequencer
    std::thread thread_;
};
