/*
 * Counts the server sockets that appear and decides from that count when connecting is worth
 * another try. A thread blocks on inotify, raises the count and announces it; the waits share that
 * one watch, each remembering the count and time of its own last try. A changed count makes a try
 * due at once, otherwise a pause must pass first, and the quiet time after a loss holds back both.
 */
#include "ports/JackServerWatch.h"

#include "ports/JackClientHandle.h"
#include "ports/JackServerSocket.h"
#include "ports/PortAnnouncements.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

// Only a weak reference stays here, so the watch ends with its last holder and a later call makes
// a new one.
std::shared_ptr<JackServerWatch> JackServerWatch::hold() {
    static std::mutex mutex;
    static std::weak_ptr<JackServerWatch> current;
    const std::lock_guard lock(mutex);
    std::shared_ptr<JackServerWatch> watch = current.lock();
    if (!watch) {
        watch.reset(new JackServerWatch);
        current = watch;
    }
    return watch;
}

JackServerWatch::JackServerWatch()
    : socket_(jackServerSocketName())
    , inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    // A server replacing a stale socket of a killed one binds a new file: a creation too.
    if (inotify_ < 0 || !wake_.valid() ||
        inotify_add_watch(inotify_, jackServerSocketFolder().c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) <
            0)
        return;
    try {
        thread_ = std::thread(&JackServerWatch::run, this);
    } catch (const std::system_error&) {
        // No thread to spare: the waits try now and then instead.
        return;
    }
    // A server that started while nothing watched (the output still opening) counts as one that came.
    if (access((jackServerSocketFolder() + "/" + socket_).c_str(), F_OK) == 0) {
        // The watch is already in place, so a server starting during the check is not missed; one
        // seen twice still leaves the count above zero.
        arrivals_.store(1, std::memory_order_release);
        PortAnnouncements::announce();
    }
}

JackServerWatch::~JackServerWatch() {
    if (thread_.joinable()) {
        // The thread polls without a timeout, so it must be woken to end; inotify_ is closed after
        // the join, once nothing reads it.
        wake_.wake();
        thread_.join();
    }
    if (inotify_ >= 0)
        close(inotify_);
}

void JackServerWatch::run() {
    pollfd fds[] = {{wake_.fd(), POLLIN, 0}, {inotify_, POLLIN, 0}};
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            return;
        std::uint64_t arrived = 0;
        ssize_t length;
        // Empties the queue first, so a burst of events makes one announcement.
        while ((length = read(inotify_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An overflowed watch lost what came: it may have been a server.
                if ((event->len > 0 && socket_ == event->name) || (event->mask & IN_Q_OVERFLOW))
                    ++arrived;
                at += sizeof(inotify_event) + event->len;
            }
        }
        if (arrived > 0) {
            // Raised before announcing, so whoever the announcement wakes finds the new count.
            arrivals_.fetch_add(arrived, std::memory_order_acq_rel);
            PortAnnouncements::announce();
        }
    }
}

JackServerWait::JackServerWait()
    : watch_(JackServerWatch::hold()) {}

bool JackServerWait::worthTrying() {
    const Clock::time_point now = Clock::now();
    const std::uint64_t arrivals = watch_->arrivals();
    if (now < JackClientHandle::quietAfterLoss() ||
        (tried_ && arrivals == arrivalsTried_ && now < lastTry_ + retry()))
        return false;
    tried_ = true;
    // This count was read before the try, so a server arriving during it makes another due: 2
    // kept, 3 found.
    arrivalsTried_ = arrivals;
    lastTry_ = now;
    return true;
}

JackServerWait::Clock::time_point JackServerWait::nextTry() const {
    const bool due = !tried_ || watch_->arrivals() != arrivalsTried_;
    return std::max(due ? Clock::now() : lastTry_ + retry(), JackClientHandle::quietAfterLoss());
}

std::chrono::milliseconds JackServerWait::retry() const {
    return watch_->watching() ? retryTime : blindRetryTime;
}
