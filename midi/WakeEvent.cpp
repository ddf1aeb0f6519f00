/*
 * Holds an eventfd for its own lifetime; wake() adds one to its counter, which makes it readable.
 */
#include "midi/WakeEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

WakeEvent::WakeEvent()
    : fd_(eventfd(0, EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0)
        close(fd_);
}

void WakeEvent::wake() {
    const std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}
