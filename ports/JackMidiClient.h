#pragma once

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A client of a running JACK server with one MIDI output port of ours, "out". Messages go through a
// lock-free ring that the server's process thread empties at the start of each cycle, so send()
// never waits on the server. Closing waits (briefly) until what was sent has gone out, then closes
// the client before the ring is freed: closing stops the process thread, so no cycle can read the
// ring once it is gone.
class JackMidiClient {
public:
    // Connects to the running server (never starts one); null when none answers.
    static std::unique_ptr<JackMidiClient> connect(const std::string& clientName);
    ~JackMidiClient();
    JackMidiClient(const JackMidiClient&) = delete;
    JackMidiClient& operator=(const JackMidiClient&) = delete;

    // The MIDI input ports of every client, ours excepted; none once the server has gone.
    std::vector<std::string> destinations() const;
    // Connects our port, registered on first use, to `destination` instead of the one connected
    // before; connections made from outside stay. Empty when that worked, else why not.
    std::string connectTo(const std::string& destination);
    // True while the program behind the port we connected to is the one that was there when we
    // connected. A program that quits and registers the same name again is a new client, and our
    // connection went with the old one, however fast it came back. A connection undone by hand
    // with the same program still there counts as reached: that was the user's choice.
    bool reachesConnected() const;
    // Queues one message for the next cycle; false when the ring is full (the server stopped
    // taking messages).
    bool send(std::span<const std::uint8_t> message);

    // Messages the ring holds.
    static constexpr std::size_t ringMessages = 4096;
    // How long closing waits for the server to take what was sent.
    static constexpr std::chrono::milliseconds drainTime{500};

private:
    JackMidiClient(jack_client_t* client, jack_ringbuffer_t* ring);
    static int process(jack_nframes_t frames, void* self);
    static void shutDown(void* self);
    void drain();

    jack_client_t* client_;
    jack_ringbuffer_t* ring_;
    std::atomic<jack_port_t*> port_{nullptr};
    std::atomic<std::uint64_t> cycles_{0}; // process cycles completed
    std::atomic<bool> serverGone_{false};
    std::string connected_;
    std::string connectedClient_; // the JACK client behind connected_, by its server-wide id
};
