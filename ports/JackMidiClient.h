#pragma once

#include "ports/InputFlood.h"
#include "ports/JackClientHandle.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

// A client of a running JACK server with one MIDI output port of ours, "out". Messages go through a
// lock-free ring that the server's process thread empties at the start of each cycle, so send()
// never waits on the server. A message without a time goes out at the start of the next cycle; one
// with a time (a file's event, a routine's step) at its own frame, one period after its moment, so
// that timed messages keep their spacing to the frame instead of to the period. Closing waits (briefly) until
// what was sent has gone out, then closes the client before the ring is freed: closing stops the process
// thread, so no cycle can read the ring once it is gone.
//
// The program's own client (shared()) has an input port as well, "in": the process thread copies
// what arrives there into a second lock-free ring and wakes a delivery thread of the client's own,
// which hands each message to the input handler. That thread starts with the client and ends when
// it closes, after the process thread. What a flood brings while the ring is full is dropped, and
// one line says how many once the flood is over (InputFlood).
class JackMidiClient {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to the running server (never starts one); null when none answers.
    static std::unique_ptr<JackMidiClient> connect(const std::string& clientName);
    // The program's own client, "velorin", with its input port: one for the process, shared by the
    // output that plays through JACK and the input. A new one connects when none is alive or the
    // server of the one before has gone; null when no server answers.
    static std::shared_ptr<JackMidiClient> shared();

    // What arrives at the input port of shared clients: each message (a channel message's length at
    // most; longer ones are not kept) with the moment its cycle began, and the loss of a connection
    // to the port (a sender that quit or was disconnected). Called on the delivery thread, one call
    // at a time; setting an empty handler returns once no call is under way.
    struct InputHandler {
        std::function<void(std::span<const std::uint8_t> message, Clock::time_point at)> arrived;
        std::function<void()> connectionLost;
    };
    static void setInputHandler(InputHandler handler);

    ~JackMidiClient();
    JackMidiClient(const JackMidiClient&) = delete;
    JackMidiClient& operator=(const JackMidiClient&) = delete;

    // The MIDI input ports of every client that runs, ours excepted; none once the server has gone. A
    // program registers its ports before it runs, and what reaches a port then is lost: its instrument,
    // say. A port is listed once the server has said so of it, which it does when its client starts
    // running (or was there when ours started).
    std::vector<std::string> destinations() const;
    // Connects our port, registered on first use, to `destination` instead of the one connected
    // before; connections made from outside stay. Empty when that worked, else why not. What was sent
    // before and has not gone out yet is dropped. Returns once the server's cycles run with the
    // connection (graphTime at most), so that what is sent next goes to the destination. From the
    // thread that sends.
    std::string connectTo(const std::string& destination);
    // True while the program behind the port we connected to is the one that was there when we
    // connected. A program that quits and registers the same name again is a new client, and our
    // connection went with the old one, however fast it came back. A connection undone by hand
    // with the same program still there counts as reached: that was the user's choice.
    bool reachesConnected() const;
    // The name the destination connected last goes by now: a port renamed since keeps our connection,
    // under its new name. Empty when none is connected.
    std::string connectedName() const;
    // Queues one message for the next cycle, or for the cycle of its frame when it is `due` at a
    // moment (now or just past); false when the ring is full (the server stopped taking messages).
    bool send(std::span<const std::uint8_t> message, std::optional<Clock::time_point> due = std::nullopt);

    // The output port serves one output at a time: true when this caller may use it now. An output
    // switched to while the one before still closes uses a client of its own.
    bool takeOutput();
    // Waits until what was sent has gone out, then lets the next output take the port.
    void releaseOutput();

    // The MIDI output ports of every other client: the sources the input port can listen to.
    std::vector<std::string> sources() const;
    // Connects `source` to the input port; connections made from outside stay. Empty when that
    // worked, else why not.
    std::string listenTo(const std::string& source);
    // The full name of the input port ("velorin:in"); empty on a client without one.
    std::string inputName() const;
    // True once the server has shut the client down or another server runs in its place: the client is
    // then not touched again (JackClientHandle).
    bool serverGone() const { return handle_->serverGone(); }

    // Messages the ring holds.
    static constexpr std::size_t ringMessages = 4096;
    // How long closing waits for the server to take what was sent.
    static constexpr std::chrono::milliseconds drainTime{500};
    // How long connecting waits for the server's cycles to take the connection in: a period or two.
    static constexpr std::chrono::milliseconds graphTime{500};

private:
    JackMidiClient(std::unique_ptr<JackClientHandle> handle, jack_ringbuffer_t* ring);
    static std::unique_ptr<JackMidiClient> open(const std::string& clientName, bool withInput);
    static int process(jack_nframes_t frames, void* self);
    void writeOutput(jack_port_t* port, jack_nframes_t frames);
    static void clientRegistered(const char* name, int registered, void*);
    static void portRegistered(jack_port_id_t port, int registered, void* self);
    void noteRunningPorts();
    bool runs(jack_port_t* port) const;
    static void portRenamed(jack_port_id_t port, const char* oldName, const char* newName, void*);
    static void connectionChanged(jack_port_id_t a, jack_port_id_t b, int connect, void* self);
    void drain();
    std::string destinationName() const;
    void readInput(jack_nframes_t frames);
    bool openInput();
    void deliver();
    void waitForArrivals(std::optional<InputFlood::Clock::time_point> until);

    std::unique_ptr<JackClientHandle> handle_;
    jack_client_t* client_;
    // The ports the server has said are there since our client started running (and those there then):
    // those of clients that run.
    mutable std::mutex runningMutex_;
    std::vector<jack_port_t*> running_;
    // Held around every call that asks the server: libjack sends a request and reads its answer on
    // one socket per client, so two threads asking at once (the output lane connecting, the input's
    // follower listening) can each read the other's answer.
    mutable std::mutex requests_;
    jack_ringbuffer_t* ring_;
    std::atomic<jack_port_t*> port_{nullptr};
    std::atomic<std::uint64_t> cycles_{0};    // process cycles completed
    std::uint64_t sent_ = 0;                  // messages queued, on the sending thread
    std::uint64_t taken_ = 0;                 // messages taken from the ring, on the process thread
    std::atomic<std::uint64_t> dropUntil_{0}; // messages before this one are dropped, not written
    std::atomic<bool> outputTaken_{false};
    std::string connected_;
    jack_port_t* connectedPort_ = nullptr; // connected_'s port, which keeps its handle when renamed
    std::string connectedClient_;          // the JACK client behind connected_, by its server-wide id

    // The input side, on shared clients only.
    jack_port_t* inPort_ = nullptr;
    jack_ringbuffer_t* inRing_ = nullptr;
    sem_t arrivals_{};
    std::atomic<bool> connectionLost_{false};
    std::atomic<bool> stopDelivery_{false};
    std::optional<InputFlood> flood_; // what the input ring had no room for
    std::thread delivery_;
};
