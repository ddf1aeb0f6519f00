// The hop from the window's thread to an output's own thread: the time from post() until the output's
// send() runs, with the lane idle before each message (as between key presses) and in a burst of 47
// (All Quiet). Add it to "press to bytes at the backend" for the path through a real port.
// Usage: bench/lane_hop [MESSAGES]

#include "bench/BenchWindow.h"
#include "bench/StampingOutput.h"
#include "outputs/OutputLane.h"

#include <array>
#include <atomic>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool waitFor(const std::atomic<std::size_t>& count, std::size_t wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (count.load(std::memory_order_acquire) < wanted) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (messages <= 0) {
        std::fputs("usage: lane_hop [MESSAGES]\n", stderr);
        return 2;
    }
    std::vector<Clock::time_point> stamps(static_cast<std::size_t>(messages) + 47 * 200);
    std::atomic<std::size_t> count{0};
    OutputLane lane([&] { return std::make_unique<StampingOutput>(stamps, count); }, 0);
    if (!lane.waitUntilIdle(Clock::now() + std::chrono::seconds(5)))
        return 1;
    const std::array<std::uint8_t, 3> note{0x90, 0x3C, 0x64};

    std::vector<double> single;
    for (int i = 0; i < messages; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::size_t before = count.load();
        const Clock::time_point posted = Clock::now();
        lane.post(note);
        if (!waitFor(count, before + 1))
            return 1;
        single.push_back(microseconds(stamps[before] - posted));
    }
    reportMicroseconds("post -> send on the lane, idle lane", single);

    std::vector<double> burst;
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::size_t before = count.load();
        const Clock::time_point posted = Clock::now();
        for (int n = 0; n < 47; ++n)
            lane.post(note);
        if (!waitFor(count, before + 47))
            return 1;
        burst.push_back(microseconds(stamps[before + 46] - posted));
    }
    reportMicroseconds("47 posts -> 47th send on the lane", burst);
    return lane.finish(Clock::now() + std::chrono::seconds(5)) ? 0 : 1;
}
