#pragma once

// An eventfd that a thread polls beside the descriptors it waits on, so that its owner can wake it
// to end. valid() is false when none could be made.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Wakes the thread polling fd(); it stays readable from then on.
    void wake();

private:
    int fd_;
};
