#include "midi/DeadlineWorker.h"

#include <QTest>

#include <future>
#include <memory>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class TestDeadlineWorker : public QObject {
    Q_OBJECT

private slots:
    void workThatReturnsIsWaitedFor();
    void workThatDoesNotReturnIsAbandonedAtTheDeadline();
};

// Once waitUntil() says the work returned, what the work held is gone too (a service's client, say).
void TestDeadlineWorker::workThatReturnsIsWaitedFor() {
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    DeadlineWorker worker([held] {});
    held.reset();
    QVERIFY(worker.waitUntil(Clock::now() + 5s));
    QVERIFY(watch.expired());
    QCOMPARE(DeadlineWorker::leftBehind(), 0);
}

// Work held up (a service that does not answer) is given up at the deadline; the worker, let go, is
// left behind until the work returns by itself, and what it held then goes with it.
void TestDeadlineWorker::workThatDoesNotReturnIsAbandonedAtTheDeadline() {
    std::promise<void> answer;
    const std::shared_future<void> answered = answer.get_future().share();
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    {
        DeadlineWorker worker([answered, held] { answered.wait(); });
        held.reset();
        const auto deadline = Clock::now() + 50ms;
        QVERIFY(!worker.waitUntil(deadline));
        QVERIFY(Clock::now() >= deadline);
        QCOMPARE(DeadlineWorker::leftBehind(), 0);
    }
    QCOMPARE(DeadlineWorker::leftBehind(), 1);
    QVERIFY(!watch.expired());
    answer.set_value();
    QTRY_COMPARE_WITH_TIMEOUT(DeadlineWorker::leftBehind(), 0, 5000);
    QVERIFY(watch.expired());
}

QTEST_GUILESS_MAIN(TestDeadlineWorker)
#include "test_deadline_worker.moc"
