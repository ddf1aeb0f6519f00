/*
 * post() queues a write and starts the worker thread if there is none; the thread runs
 * Shared::run(), which takes writes from the front one at a time. One mutex guards the queue and
 * its flags, and one condition variable serves both the worker and waitUntilDone(). The thread's
 * function holds the shared state too, so an abandoned thread still has its queue and mutex after
 * the WriteQueue is gone.
 */
#include "midi/WriteQueue.h"

#include "midi/Report.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

struct WriteQueue::Shared {
    struct Write {
        std::string key;
        std::function<void()> write;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Write> queued;
    bool writing = false;
    bool ending = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return !queued.empty() || ending; });
            // The wait also ends for `ending`, but the thread leaves only with the queue empty, so
            // writes queued before the end are still done.
            if (queued.empty())
                return;
            std::function<void()> next = std::move(queued.front().write);
            queued.pop_front();
            // Set before unlocking: the queue may now be empty while its last write still runs,
            // and waitUntilDone() must not take that for done.
            writing = true;
            lock.unlock();
            next();
            next = nullptr; // what the write holds goes before the queue says it is done
            lock.lock();
            writing = false;
            changed.notify_all();
        }
    }
};

WriteQueue::WriteQueue(std::string noThread, std::string late)
    : shared_(std::make_shared<Shared>())
    , noThread_(std::move(noThread))
    , late_(std::move(late)) {}

WriteQueue::~WriteQueue() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
    }
    shared_->changed.notify_all();
    thread_.reset(); // joined when it is done, abandoned otherwise
}

void WriteQueue::post(std::function<void()> write, std::string key) {
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->ending)
            return;
        auto& queued = shared_->queued;
        const auto same = key.empty() ? queued.end()
                                      : std::find_if(queued.begin(), queued.end(),
                                                     [&key](const Shared::Write& w) { return w.key == key; });
        // With A and B queued, a new A takes the first place and B stays second. A write already
        // running has left the queue, so a new one under its key is queued behind.
        if (same != queued.end())
            same->write = std::move(write);
        else
            queued.push_back({std::move(key), std::move(write)});
    }
    shared_->changed.notify_all();
    // `thread_` is read and set outside the mutex, so calls to post() and finish() must not
    // overlap.
    if (thread_)
        return;
    try {
        thread_ = std::make_unique<DeadlineWorker>([shared = shared_] { shared->run(); });
    } catch (const std::system_error&) {
        const std::lock_guard lock(shared_->mutex);
        shared_->queued.clear();
        report("%s", noThread_.c_str());
    }
}

bool WriteQueue::waitUntilDone(Clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_until(lock, deadline,
                                       [this] { return shared_->queued.empty() && !shared_->writing; });
}

bool WriteQueue::finish(Clock::time_point deadline) {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->ending = true;
    }
    shared_->changed.notify_all();
    // Without a thread nothing is left to wait for: no write came, or post() cleared the queue
    // when the thread could not start.
    const bool done = !thread_ || thread_->waitUntil(deadline);
    if (!done)
        report("%s", late_.c_str());
    thread_.reset();
    return done;
}
