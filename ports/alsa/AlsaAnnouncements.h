#pragma once

#include "midi/WakeEvent.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

// One announcement of the ALSA sequencer's system client: a client or port that started, exited or
// changed. `port` is negative for a whole client.
struct AlsaAnnouncement {
    enum class Kind { Started, Exited, Changed };
    Kind kind;
    int client;
    int port;
};

// The announcement an event of the system client's announce port carries; nothing for any other event.
std::optional<AlsaAnnouncement> readAnnouncement(const snd_seq_event_t& event);

// A sequencer client of its own subscribed to the system client's announce port, on a thread that sleeps
// until the sequencer says something: each announcement goes to `heard`, then `announce` tells the
// program's listeners (PortAnnouncements) once; so does the subscription itself, as what changed before
// it was announced to nobody. The thread is started by the constructor and ended by the destructor,
// which wakes it. Without a sequencer nothing is heard.
class AlsaAnnouncements {
public:
    AlsaAnnouncements(std::function<void(const AlsaAnnouncement&)> heard, void (*announce)());
    ~AlsaAnnouncements();
    AlsaAnnouncements(const AlsaAnnouncements&) = delete;
    AlsaAnnouncements& operator=(const AlsaAnnouncements&) = delete;

    // True once the client is subscribed: from then on no announcement is missed.
    bool listening() const { return listening_.load(std::memory_order_acquire); }

private:
    void run();

    std::function<void(const AlsaAnnouncement&)> heard_;
    void (*announce_)();
    WakeEvent wake_; // woken once to end the thread
    std::atomic<bool> listening_{false};
    std::thread thread_;
};
