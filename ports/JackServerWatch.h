#pragma once

#include "midi/WakeEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// Hears a JACK server start while the program holds no client of one: a client hears the server's
// callbacks, a program without one hears nothing. A server makes its socket, named after itself and its
// user, in libjack's folder, and a thread watches that folder with inotify: each server of the name
// libjack connects to that starts is counted and told to PortAnnouncements, so an output waiting for
// its server looks at once.
class JackServerWatch {
public:
    // The one watch of the program (the synthesizer's module has its own), running while someone holds it.
    static std::shared_ptr<JackServerWatch> hold();
    ~JackServerWatch();
    JackServerWatch(const JackServerWatch&) = delete;
    JackServerWatch& operator=(const JackServerWatch&) = delete;

    // True while the folder is watched; false where it cannot be (no such folder, no inotify left).
    bool watching() const { return thread_.joinable(); }
    // Servers heard starting since the watch began.
    std::uint64_t arrivals() const { return arrivals_.load(std::memory_order_acquire); }

private:
    JackServerWatch();
    void run();

    std::string socket_;
    int inotify_ = -1;
    WakeEvent wake_; // woken once to end the thread
    std::atomic<std::uint64_t> arrivals_{0};
    std::thread thread_;
};

// What a follower that holds no JACK client asks before it opens one, so that waiting for a server
// costs nothing: yes at the first ask, then once a server started since the last try, and otherwise
// only every retryTime, for a server whose socket lies where the watch does not look (another libjack).
// Opening a client with no server there reads libjack's metadata files each time. Never while a
// server's shutdown is under way (JackClientHandle::quietAfterLoss).
class JackServerWait {
public:
    using Clock = std::chrono::steady_clock;

    JackServerWait();
    // True when a try is worth it; each true counts as a try.
    bool worthTrying();
    // When a try is worth it at the latest, with no server heard starting: a follower that sleeps waits
    // until then, or until an announcement (PortAnnouncements: a server heard starting, a shutdown
    // over) wakes it.
    Clock::time_point nextTry() const;

    // Between tries while the watch hears servers start, and while it cannot.
    static constexpr std::chrono::milliseconds retryTime{5000};
    static constexpr std::chrono::milliseconds blindRetryTime{1000};

private:
    std::chrono::milliseconds retry() const;

    std::shared_ptr<JackServerWatch> watch_;
    std::uint64_t arrivalsTried_ = 0;
    Clock::time_point lastTry_{};
    bool tried_ = false;
};
