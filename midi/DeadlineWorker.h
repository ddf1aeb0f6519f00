#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// How long the program may wait at its close for every thread it waits for together (the output lanes,
// the services they wait on, the MIDI file's writer): whatever a service or the disk does, the process
// ends within 2 s of a close request. The rest of the 2 s is for the event loop's end and the
// process's own exit, which take a few hundred milliseconds on a busy machine.
inline constexpr std::chrono::milliseconds closeBudget{1200};

// One piece of work on a thread of its own, which its owner waits for only until a deadline: a service
// that does not answer, or a disk that does not write, may hold the work up for ever. A worker whose
// work has not returned when its owner lets go of it is abandoned: the thread runs on alone, and the
// process must then end without destroying what the work may still use (leftBehind()).
class DeadlineWorker {
public:
    using Clock = std::chrono::steady_clock;

    // Starts `work`; throws std::system_error, as std::thread does, when no thread can be started.
    explicit DeadlineWorker(std::function<void()> work);
    // Joins the thread when its work has returned; abandons it otherwise.
    ~DeadlineWorker();
    DeadlineWorker(const DeadlineWorker&) = delete;
    DeadlineWorker& operator=(const DeadlineWorker&) = delete;

    // Waits until the work has returned (what it captured destroyed too) or `deadline` has passed;
    // true when it returned.
    bool waitUntil(Clock::time_point deadline);

    // How many abandoned workers are still running. While one is, the process must end with _exit():
    // static objects (the services' libraries' among them) cannot be destroyed under it.
    static int leftBehind();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};
