#include "outputs/OutputLane.h"

#include "midi/DeadlineWorker.h"
#include "midi/MidiChannel.h"
#include "midi/MidiStatus.h"
#include "midi/Report.h"
#include "ports/PortAnnouncements.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Message {
    std::array<std::uint8_t, 3> bytes{};
    std::size_t size = 0;
    DueTime due;
    std::span<const std::uint8_t> span() const { return {bytes.data(), size}; }
};

// The instrument each channel was last told to play: bank select and program change, as they went out.
// A destination that comes back starts at its defaults, so it gets them again, channel by channel.
class Instruments {
public:
    explicit Instruments(int program) { channels_[0].program = static_cast<std::uint8_t>(program); }

    void take(std::span<const std::uint8_t> message) {
        Channel& channel = channels_[MidiStatus::channel(message[0])];
        const std::uint8_t kind = MidiStatus::kind(message[0]);
        if (kind == MidiStatus::ProgramChange)
            channel.program = message[1];
        else if (kind == MidiStatus::ControlChange && message[1] == BankSelect)
            channel.bankMsb = message[2];
        else if (kind == MidiStatus::ControlChange && message[1] == BankSelectLsb)
            channel.bankLsb = message[2];
    }

    // Bank (where one was chosen) and program for every channel that was given a program; false when
    // the output refused one.
    bool sendTo(MidiOutput& output) const {
        bool sent = true;
        for (std::uint8_t number = 0; number < MidiStatus::channels; ++number) {
            const Channel& channel = channels_[number];
            if (channel.program == unset)
                continue;
            const auto status = [number](std::uint8_t kind) {
                return static_cast<std::uint8_t>(kind | number);
            };
            if (channel.bankMsb != unset)
                sent = output.send(std::array<std::uint8_t, 3>{status(MidiStatus::ControlChange), BankSelect,
                                                               channel.bankMsb}) &&
                       sent;
            if (channel.bankLsb != unset)
                sent = output.send(std::array<std::uint8_t, 3>{status(MidiStatus::ControlChange),
                                                               BankSelectLsb, channel.bankLsb}) &&
                       sent;
            sent = output.send(
                       std::array<std::uint8_t, 2>{status(MidiStatus::ProgramChange), channel.program}) &&
                   sent;
        }
        return sent;
    }

private:
    static constexpr std::uint8_t unset = 0xFF;
    struct Channel {
        std::uint8_t program = unset;
        std::uint8_t bankMsb = unset;
        std::uint8_t bankLsb = unset;
    };
    std::array<Channel, MidiStatus::channels> channels_;
};

void reportOutput(const char* what, const std::string& name) {
    report("MIDI output \"%s\" %s", name.c_str(), what);
}

} // namespace

struct OutputLane::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Message> queue;
    State state = State::Opening;
    std::string name = "(opening)";
    bool busy = false; // the thread is sending what it took from the queue
    bool stop = false;
    bool dropping = false;
    bool announced = false; // a service said its ports changed: the output looks at once
    Instruments instruments;

    explicit Shared(int program)
        : instruments(program) {}
};

OutputLane::OutputLane(Opener opener, int program)
    : shared_(std::make_shared<Shared>(program)) {
    worker_ = std::make_unique<DeadlineWorker>(
        [shared = shared_, opener = std::move(opener)]() mutable { run(shared, std::move(opener)); });
}

OutputLane::~OutputLane() {
    finish(std::chrono::steady_clock::now());
}

void OutputLane::post(std::span<const std::uint8_t> message, DueTime due) {
    Message queued;
    queued.size = std::min(message.size(), queued.bytes.size());
    std::copy_n(message.begin(), queued.size, queued.bytes.begin());
    queued.due = due;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->stop || shared_->state == State::Failed)
            return;
        if (shared_->queue.size() >= queueLimit) {
            if (!std::exchange(shared_->dropping, true))
                reportOutput("does not take messages; later ones are dropped until it does", shared_->name);
            return;
        }
        shared_->dropping = false;
        shared_->queue.push_back(queued);
    }
    shared_->changed.notify_all();
}

OutputLane::State OutputLane::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

std::string OutputLane::name() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->name;
}

bool OutputLane::finish(std::chrono::steady_clock::time_point deadline) {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->changed.notify_all();
    return worker_->waitUntil(deadline);
}

// An empty queue is not enough, since run() empties it before it sends; busy covers that time. A
// failed output counts as idle: its queue is cleared and post() adds nothing to it.
bool OutputLane::waitUntilIdle(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_until(lock, deadline, [this] {
        return shared_->state != State::Opening && shared_->queue.empty() && !shared_->busy;
    });
}

void OutputLane::run(std::shared_ptr<Shared> shared, Opener opener) {
    const std::unique_ptr<PortAnnouncements::Listening> listening = PortAnnouncements::listen([shared] {
        {
            const std::lock_guard lock(shared->mutex);
            shared->announced = true;
        }
        shared->changed.notify_all();
    });
    std::unique_ptr<MidiOutput> output = opener();
    opener = nullptr;
    std::unique_lock lock(shared->mutex);
    shared->state = output ? State::Open : State::Failed;
    if (output)
        shared->name = output->name();
    else
        shared->queue.clear();
    shared->changed.notify_all();

    bool failing = false;
    bool lost = false; // reported once; sends fail quietly until the destination is back
    std::vector<Message> batch;
    auto nextLook = std::chrono::steady_clock::now() + watchInterval;
    while (output) {
        shared->changed.wait_until(
            lock, nextLook, [&] { return shared->stop || !shared->queue.empty() || shared->announced; });
        const bool stopping = shared->stop;
        // Looked at when a service announced a change, and now and then as a safety net: however
        // steadily messages come, neither waits for a pause in the playing.
        const bool look = !stopping && (std::exchange(shared->announced, false) ||
                                        std::chrono::steady_clock::now() >= nextLook);
        batch.assign(shared->queue.begin(), shared->queue.end());
        shared->queue.clear();
        shared->busy = true;
        lock.unlock();
        for (const Message& message : batch) {
            shared->instruments.take(message.span());
            // One line for each run of failures, so a lost destination does not flood the terminal.
            const bool sent = sendDue(*output, message.span(), message.due);
            if (!sent && !failing && !lost)
                reportOutput("does not take messages; notes may be missing", output->name());
            failing = !sent;
        }
        if (look) {
            switch (output->watch()) {
            case MidiOutput::Presence::Unchanged:
                break;
            case MidiOutput::Presence::Lost:
                lost = true;
                reportOutput("has gone; Velorin plays on silently and reconnects when it comes back",
                             output->name());
                break;
            case MidiOutput::Presence::Regained:
                lost = false;
                failing = !shared->instruments.sendTo(*output);
                reportOutput("is back", output->name());
                break;
            }
            // A server that went away announces nothing when it comes back: a lost destination is
            // looked for more often.
            nextLook = std::chrono::steady_clock::now() + (lost ? lostWatchInterval : watchInterval);
        }
        lock.lock();
        // What the output follows may go by another name: an ALSA client's new numbers when it came
        // back, a remembered port, a JACK port renamed while connected.
        if (look)
            shared->name = output->name();
        shared->busy = false;
        shared->changed.notify_all();
        if (stopping && shared->queue.empty())
            break;
    }
    lock.unlock();
    // Closing may wait on the service; whoever asked for it waits only until its deadline.
    output.reset();
}
