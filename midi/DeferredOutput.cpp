/*
 * Queues messages under the mutex while a worker thread opens the real output, then passes them
 * straight to it.
 */
#include "DeferredOutput.h"

#include "MidiService.h"

// worker_ is declared last, so the members open() uses exist before the thread starts.
DeferredOutput::DeferredOutput(Opener opener)
    : worker_(&DeferredOutput::open, this, std::move(opener)) {}

DeferredOutput::~DeferredOutput() {
    worker_.join();
}

void DeferredOutput::open(Opener opener) {
    std::unique_ptr<MidiOutput> target = opener();
    if (!target)
        reportNoMidiOutput();
    // Taken after the opener returns, so opening does not block send(), and held through the
    // flush, so no new message overtakes the queued ones.
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
    if (target_) {
        for (const auto& message : waiting_)
            target_->send(message);
    }
    waiting_.clear();
    waiting_.shrink_to_fit();
    done_ = true;
    opened_.notify_all();
}

bool DeferredOutput::send(std::span<const std::uint8_t> message) {
    std::lock_guard lock(mutex_);
    if (!done_) {
        waiting_.emplace_back(message.begin(), message.end());
        return true;
    }
    // Without an output the loss was reported once when opening failed.
    return !target_ || target_->send(message);
}

std::string DeferredOutput::name() const {
    std::lock_guard lock(mutex_);
    return target_ ? target_->name() : "(opening)";
}

bool DeferredOutput::waitUntilOpen() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return done_; });
    return target_ != nullptr;
}
