/*
 * Runs the work on a thread that shares ownership of State, so the state outlives whichever side
 * ends first. The mutex settles the race between the work's end and the owner's destructor, which
 * joins or detaches accordingly. A detached thread takes itself off abandonedRunning when its work
 * returns.
 */
#include "midi/DeadlineWorker.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<int> abandonedRunning{0};

} // namespace

struct DeadlineWorker::State {
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    bool abandoned = false;
};

DeadlineWorker::DeadlineWorker(std::function<void()> work)
    : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, work = std::move(work)]() mutable {
        work();
        work = nullptr; // what the work holds (a service's client, say) goes with it
        const std::lock_guard lock(state->mutex);
        state->done = true;
        if (state->abandoned)
            --abandonedRunning;
        state->returned.notify_all();
    });
}

DeadlineWorker::~DeadlineWorker() {
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(state_->mutex);
        // The lock keeps done from changing between this test and the count, so the worker's
        // decrement cannot come before the increment.
        if (!state_->done) {
            state_->abandoned = true;
            ++abandonedRunning;
            thread_.detach();
            return;
        }
    }
    thread_.join();
}

bool DeadlineWorker::waitUntil(Clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->returned.wait_until(lock, deadline, [this] { return state_->done; }))
        return false;
    lock.unlock();
    if (thread_.joinable())
        thread_.join();
    return true;
}

int DeadlineWorker::leftBehind() {
    return abandonedRunning;
}
