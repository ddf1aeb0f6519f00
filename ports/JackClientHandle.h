#pragma once

#include <jack/jack.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// A client of the running JACK server (never starting one), opened and let go of by the two rules that
// keep several clients of one process safe in libjack:
// - Clients open one at a time, and the first one is checked: a client of the server that goes while
//   ours opens can leave its wake-up word behind in the process (see the .cpp), and the next client
//   given its number never runs. A first client that holds such a word is opened again, which starts
//   libjack's table afresh; with another client of ours open that would not help, and cannot be needed.
// - A client whose server went (the shutdown was heard, or the server's socket is another one) is never
//   touched again, not even to close it: at the process's next jack_client_open, from whichever part
//   of the program, libjack closes and deletes every client whose server has gone, so a later call on
//   one reads freed memory. Such a client is left to libjack on purpose: deleted at that open, or held
//   in libjack's table (reachable, so no leak is reported) until the process ends.
// The synthesizer's module is linked with this code apart from the program (its symbols stay hidden),
// so its clients open in turn among themselves, and the program's among theirs.
class JackClientHandle {
public:
    // Null when no server answers. `gone` is called once, on libjack's thread, when the server shuts
    // the client down.
    static std::unique_ptr<JackClientHandle> open(const std::string& name, std::function<void()> gone = {});
    // Closes the client, unless its server has gone.
    ~JackClientHandle();
    JackClientHandle(const JackClientHandle&) = delete;
    JackClientHandle& operator=(const JackClientHandle&) = delete;

    jack_client_t* get() const { return client_; }
    // True once the server shut the client down or another server runs in its place (its socket is a
    // new file); then the client is not to be touched. Looks at the socket: not for the process thread.
    bool serverGone() const;
    // What is known without looking: for the process thread.
    bool knownGone() const { return state_->gone.load(std::memory_order_acquire); }

    // How long the first client's check waits for libjack to take in what the server has told it, before
    // a word of a client that went counts as left behind.
    static constexpr std::chrono::milliseconds settleTime{100};
    // A server that shuts a client down goes on telling it of its ports and clients going for a few
    // milliseconds, on libjack's thread, before it closes the client's socket; the process's next open
    // closes the client, stopping that thread wherever it is, and one stopped while it holds libjack's
    // lock hangs every later call. No client opens until every client shut down has heard its socket
    // close, or (a server killed closes the socket at once, and nothing more is heard) until this long
    // after the last shutdown.
    static constexpr std::chrono::milliseconds lossPause{500};
    // When that is over; in the past when no shutdown is under way.
    static std::chrono::steady_clock::time_point quietAfterLoss();

private:
    // What libjack's shutdown callback reaches: kept past the handle when libjack may still call it.
    struct State {
        std::mutex mutex; // held while the owner's callback runs, and while the handle lets go of it
        std::function<void()> callback;
        bool heard = false;      // the shutdown came
        bool ended = false;      // and then the socket's end: libjack calls no more
        bool counted = true;     // among the clients of ours that libjack holds for a running server
        std::uint64_t round = 0; // of the shutdowns under way it was counted with (the .cpp)
        std::atomic<bool> gone{false};
    };
    struct Socket {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Socket&) const = default;
    };

    JackClientHandle(jack_client_t* client, std::function<void()> gone);
    static Socket serverSocket();
    static void shutDown(jack_status_t, const char*, void* state);
    static void socketClosed(void* state);

    jack_client_t* client_;
    State* state_;
    Socket socket_; // unknown (zero) where the socket is not where the watch looks
};
