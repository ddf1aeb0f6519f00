#include "inputs/FilePlayer.h"

#include "midi/Controllers.h"
#include "midi/DeadlineWorker.h"
#include "midi/MidiOutput.h"
#include "midi/MidiService.h"
#include "midi/MidiStatus.h"

#include <array>
#include <bitset>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace {

constexpr int fileSource = 0;
// About 35 years: later moments are held there rather than overflowing the clock.
constexpr std::uint64_t latest = std::uint64_t{1} << 50;

} // namespace

// What one file's thread shares with the player; the thread holds it, so an abandoned thread never
// touches a player that has gone.
struct FilePlayer::Playing {
    std::shared_ptr<MidiOutput> output;
    PassThrough through;
    std::function<void()> ended;
    MidiEvents events;
    std::uint64_t endUs;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stop = false; // guarded by mutex
    bool done = false; // guarded by mutex

    Playing(std::shared_ptr<MidiOutput> out, PassThrough::KeyChange keyChanged, std::function<void()> end,
            MidiEvents list, std::uint64_t endAt)
        : output(std::move(out))
        , through([this](std::span<const std::uint8_t> message) { passOnMessage(output.get(), message); },
                  std::move(keyChanged))
        , ended(std::move(end))
        , events(std::move(list))
        , endUs(endAt) {}

    void run() {
        std::bitset<MidiStatus::channels> used;
        const auto start = std::chrono::steady_clock::now();
        bool stopped = false;
        {
            std::unique_lock lock(mutex);
            for (const MidiEvent& event : events) {
                const auto at = start + std::chrono::microseconds(std::min<std::uint64_t>(event.us, latest));
                if (wake.wait_until(lock, at, [this] { return stop; })) {
                    stopped = true;
                    break;
                }
                lock.unlock();
                used.set(static_cast<std::size_t>(MidiStatus::channel(event.bytes[0])));
                through.receive(fileSource, event.message());
                lock.lock();
            }
            const auto end = start + std::chrono::microseconds(std::min<std::uint64_t>(endUs, latest));
            if (!stopped && wake.wait_until(lock, end, [this] { return stop; }))
                stopped = true;
        }
        through.release(fileSource);
        for (std::uint8_t channel = 0; channel < MidiStatus::channels; ++channel) {
            if (used.test(channel)) {
                const std::array<std::uint8_t, 3> pedalUp{
                    static_cast<std::uint8_t>(MidiStatus::ControlChange | channel), DamperPedal, DamperUp};
                through.receive(fileSource, pedalUp);
            }
        }
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        if (!stopped && ended)
            ended();
    }
};

FilePlayer::FilePlayer(std::unique_ptr<MidiOutput> output, PassThrough::KeyChange keyChanged,
                       std::function<void()> ended)
    : output_(std::move(output))
    , keyChanged_(std::move(keyChanged))
    , ended_(std::move(ended)) {}

FilePlayer::~FilePlayer() {
    stop();
}

void FilePlayer::play(MidiEvents events, std::uint64_t endUs) {
    stop();
    auto playing = std::make_shared<Playing>(output_, keyChanged_, ended_, std::move(events), endUs);
    try {
        worker_ = std::make_unique<DeadlineWorker>([playing] { playing->run(); });
        playing_ = std::move(playing);
    } catch (const std::system_error&) {
        // No thread to spare: nothing plays.
    }
}

void FilePlayer::stop() {
    if (!playing_)
        return;
    {
        const std::lock_guard lock(playing_->mutex);
        playing_->stop = true;
    }
    playing_->wake.notify_all();
    worker_->waitUntil(std::chrono::steady_clock::now() + stopTime);
    worker_.reset();
    playing_.reset();
}

bool FilePlayer::playing() const {
    if (!playing_)
        return false;
    const std::lock_guard lock(playing_->mutex);
    return !playing_->done;
}
