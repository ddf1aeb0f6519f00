#include "app/window/RealPacer.h"

#include <QCoreApplication>
#include <QEvent>

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

std::int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * nanosecondsPerSecond + now.tv_nsec;
}

} // namespace

RealPacer::RealPacer() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void RealPacer::pause(int milliseconds) {
    if (milliseconds <= 0)
        return;
    const std::int64_t length = std::int64_t{milliseconds} * 1'000'000;
    const std::int64_t now = monotonicNow();
    deadline_ = deadline_ + length > now ? deadline_ + length : now + length;
    // An absolute deadline on the monotonic clock: a signal that wakes the thread early does not
    // stretch the pause when the sleep resumes, and wall-clock changes do not move it.
    const timespec deadline{static_cast<time_t>(deadline_ / nanosecondsPerSecond),
                            static_cast<long>(deadline_ % nanosecondsPerSecond)};
    // What the step changed on screen (the readouts) is painted now, inside the pause, instead of in
    // the pump after it, where it would hold up the next note. Input still waits for the pump.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

DueTime RealPacer::pauseEnd() const {
    if (deadline_ == 0)
        return std::nullopt;
    // The steady clock is the monotonic one.
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadline_));
}

void RealPacer::pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
