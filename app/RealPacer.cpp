#include "RealPacer.h"

#include <QCoreApplication>

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

RealPacer::RealPacer() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void RealPacer::pause(int milliseconds) {
    if (milliseconds <= 0)
        return;
    // An absolute deadline on the monotonic clock: a signal that wakes the thread early does not
    // stretch the pause when the sleep resumes, and wall-clock changes do not move it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_nsec -= 1'000'000'000;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void RealPacer::pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
