#pragma once

#include "midi/DeadlineWorker.h"

#include <functional>
#include <memory>
#include <string>

// The writes of one store (the choices, a key map, the practice history), done in turn on one thread
// of the store's own, started by the first write: the window's thread queues a write and goes on, and
// at the close waits for the writes only until a deadline, since a disk may never answer.
class WriteQueue {
public:
    using Clock = DeadlineWorker::Clock;

    // `noThread` and `late` are the lines said on stderr when no thread can be started for the writes,
    // and when they are not done by finish()'s deadline.
    WriteQueue(std::string noThread, std::string late);
    // Abandons a write held up by the disk: finish() first to wait for the writes.
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Queues `write` behind those queued before it. A write queued under a key replaces one still
    // queued under the same key, in its place: of a file written whole, only the newest is written.
    // After finish(), a write is dropped; where no thread can be started, it is dropped with a line.
    void post(std::function<void()> write, std::string key = {});
    // Waits until every queued write is done or `deadline` has passed; true when done.
    bool waitUntilDone(Clock::time_point deadline);
    // Ends the thread after the queued writes, waiting for it until `deadline`; false, with a line,
    // when they were not done by then (the thread is then abandoned). Nothing is queued after it.
    bool finish(Clock::time_point deadline);

private:
    struct Shared;
    std::string noThread_;
    std::string late_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<DeadlineWorker> thread_;
};
