#include "inputs/FilePlayer.h"

#include "midi/Controllers.h"
#include "midi/DeadlineWorker.h"
#include "midi/MidiChannel.h"
#include "midi/MidiOutput.h"
#include "midi/MidiStatus.h"
#include "midifile/ChannelState.h"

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
    DueTime due;       // of the file's message being passed through; the thread's own

    Playing(std::shared_ptr<MidiOutput> out, PassThrough::KeyChange keyChanged, std::function<void()> end,
            MidiEvents list, std::uint64_t endAt)
        : output(std::move(out))
        , through(
              [this](std::span<const std::uint8_t> message) { PassOnFromSource(output.get(), message, due); },
              std::move(keyChanged))
        , ended(std::move(end))
        , events(std::move(list))
        , endUs(endAt) {}

    void run() {
        std::bitset<MidiStatus::channels> used;
        ChannelState changed; // what the file set on each channel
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
                changed.take(event.message());
                // The message keeps its moment: an output that places messages in time plays it there,
                // however late this thread woke.
                due = at;
                through.receive(fileSource, event.message());
                due.reset();
                lock.lock();
            }
            const auto end = start + std::chrono::microseconds(std::min<std::uint64_t>(endUs, latest));
            if (!stopped && wake.wait_until(lock, end, [this] { return stop; }))
                stopped = true;
        }
        through.release(fileSource);
        const WindowSettings window = CurrentWindowSettings();
        for (std::uint8_t channel = 0; channel < MidiStatus::channels; ++channel) {
            if (used.test(channel))
                putBack(channel, changed, window);
        }
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        if (!stopped && ended)
            ended();
    }

    // Puts a channel the file played on back to what the window shows: the pedal up (or down again, where
    // the window holds it and the file let it up), then the bank and program, the volume, the modulation
    // and the bend, each only where the file left it otherwise than the window has it.
    void putBack(std::uint8_t channel, const ChannelState& file, const WindowSettings& window) {
        const WindowSettings::OnChannel& own = window.channels[channel];
        const auto differs = [](std::optional<std::int32_t> set, std::int32_t value) {
            return set && *set != value;
        };
        const auto control = static_cast<std::uint8_t>(MidiStatus::ControlChange | channel);
        const std::optional<std::uint8_t> pedal = file.controller(channel, DamperPedal);
        if (!own.pedalDown)
            send(control, DamperPedal, DamperUp);
        else if (pedal && !isDamperDown(*pedal))
            send(control, DamperPedal, DamperDown);
        const bool bankDiffers = differs(file.controller(channel, BankSelect), window.bankMsb) ||
                                 differs(file.controller(channel, BankSelectLsb), window.bankLsb);
        if (bankDiffers || differs(file.program(channel), window.program)) {
            // A bank takes effect with the program change: the row's bank, or none in place of the file's.
            if (bankDiffers || window.bankMsb != 0 || window.bankLsb != 0) {
                send(control, BankSelect, window.bankMsb);
                send(control, BankSelectLsb, window.bankLsb);
            }
            send(static_cast<std::uint8_t>(MidiStatus::ProgramChange | channel), window.program);
        }
        if (differs(file.controller(channel, ChannelVolume), WindowSettings::volume))
            send(control, ChannelVolume, WindowSettings::volume);
        if (differs(file.controller(channel, ModulationWheel), own.modulation))
            send(control, ModulationWheel, own.modulation);
        if (differs(file.bend(channel), own.bend))
            send(static_cast<std::uint8_t>(MidiStatus::PitchBend | channel), bendLsb(own.bend),
                 bendMsb(own.bend));
    }

    void send(std::uint8_t status, std::int32_t data1, std::int32_t data2 = 0) {
        const std::array<std::uint8_t, 3> message{status, static_cast<std::uint8_t>(data1),
                                                  static_cast<std::uint8_t>(data2)};
        through.receive(fileSource,
                        std::span(message.data(), std::size_t(1 + MidiStatus::dataLength(status))));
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
