#include "midi/WriteQueue.h"

#include <QTest>

#include <future>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What the writes did, in order, under a lock: they run on the queue's thread.
struct Written {
    std::mutex mutex;
    std::vector<int> values;

    void add(int value) {
        const std::lock_guard lock(mutex);
        values.push_back(value);
    }
    std::vector<int> all() {
        const std::lock_guard lock(mutex);
        return values;
    }
};

} // namespace

class TestWriteQueue : public QObject {
    Q_OBJECT

private slots:
    void writesRunInTurnAndTheNewestOfAKindWins();
    void aWriteHeldUpByTheDiskIsGivenUpAtTheDeadline();
};

// Writes run in the order queued; one queued under a key while another of that key still waits
// takes its place, and writes without a key are all done.
void TestWriteQueue::writesRunInTurnAndTheNewestOfAKindWins() {
    Written written;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    WriteQueue queue("no thread", "late");
    queue.post([&written, gate] {
        gate.wait();
        written.add(0);
    });
    queue.post([&written] { written.add(1); }, "choices");
    queue.post([&written] { written.add(2); });
    queue.post([&written] { written.add(3); }, "choices");
    queue.post([&written] { written.add(4); });
    QVERIFY(!queue.waitUntilDone(Clock::now() + 50ms));
    release.set_value();
    QVERIFY(queue.waitUntilDone(Clock::now() + 5s));
    QCOMPARE(written.all(), (std::vector<int>{0, 3, 2, 4}));
    QVERIFY(queue.finish(Clock::now() + 5s));
    // Nothing is written after the queue has finished.
    queue.post([&written] { written.add(5); });
    QCOMPARE(written.all(), (std::vector<int>{0, 3, 2, 4}));
}

// A disk that does not answer holds the write up: finish() gives up at its deadline and the queue
// can go without waiting; the write, let go later, ends alone.
void TestWriteQueue::aWriteHeldUpByTheDiskIsGivenUpAtTheDeadline() {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> gate = release->get_future().share();
    {
        WriteQueue queue("no thread", "late");
        queue.post([gate] { gate.wait(); });
        const auto deadline = Clock::now() + 100ms;
        QVERIFY(!queue.finish(deadline));
        QVERIFY(Clock::now() < deadline + 1s);
    }
    QCOMPARE(DeadlineWorker::leftBehind(), 1);
    release->set_value();
    QTRY_COMPARE_WITH_TIMEOUT(DeadlineWorker::leftBehind(), 0, 5000);
}

QTEST_APPLESS_MAIN(TestWriteQueue)
#include "test_write_queue.moc"
