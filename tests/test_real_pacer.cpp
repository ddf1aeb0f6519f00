#include "app/window/RealPacer.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using Milliseconds = std::chrono::duration<double, std::milli>;

class TestRealPacer : public QObject {
    Q_OBJECT

private slots:
    void pauseLastsAtLeastItsLength_data();
    void pauseLastsAtLeastItsLength();
    void stepsKeepThePausesPeriod();
    void pauseAfterALongerGapLastsItsLength();
    void pumpHandlesPendingEvents();
};

void TestRealPacer::pauseLastsAtLeastItsLength_data() {
    QTest::addColumn<int>("milliseconds");

    QTest::newRow("one millisecond") << 1;
    // From almost any starting point the deadline lies in the next second.
    QTest::newRow("into the next second") << 999;
}

void TestRealPacer::pauseLastsAtLeastItsLength() {
    QFETCH(int, milliseconds);

    RealPacer pacer;
    const auto start = std::chrono::steady_clock::now();
    pacer.pause(milliseconds);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    QVERIFY2(elapsed >= std::chrono::milliseconds(milliseconds),
             qPrintable(QString::number(std::chrono::duration<double, std::milli>(elapsed).count())));
}

// Work between pauses (here 25 ms of a 50 ms step) is taken from the next pause, not added to it: each
// pause ends a whole step after the one before, never earlier, and lasts less than its length. A busy
// machine may wake a pause late, which makes a step's pause look longer; a pacer that added the work
// would have every pause last its full length, so the median pause tells the two apart without a bound
// on the wake-ups.
void TestRealPacer::stepsKeepThePausesPeriod() {
    using Clock = std::chrono::steady_clock;
    constexpr int steps = 11;
    constexpr int pause = 50;
    constexpr int work = 25;
    RealPacer pacer;
    const auto start = Clock::now();
    pacer.pause(pause);
    std::vector<double> pauses;
    for (int step = 1; step < steps; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(work));
        const auto worked = Clock::now();
        pacer.pause(pause);
        const auto ended = Clock::now();
        const double sinceStart = Milliseconds(ended - start).count();
        QVERIFY2(ended - start >= std::chrono::milliseconds((step + 1) * pause),
                 qPrintable(QString("step %1 ended after %2 ms").arg(step).arg(sinceStart)));
        pauses.push_back(Milliseconds(ended - worked).count());
    }
    std::nth_element(pauses.begin(), pauses.begin() + pauses.size() / 2, pauses.end());
    const double median = pauses[pauses.size() / 2];
    QVERIFY2(median < pause, qPrintable(QString("median pause %1 ms").arg(median)));
}

void TestRealPacer::pauseAfterALongerGapLastsItsLength() {
    RealPacer pacer;
    pacer.pause(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const auto start = std::chrono::steady_clock::now();
    pacer.pause(20);
    const double elapsed = Milliseconds(std::chrono::steady_clock::now() - start).count();
    QVERIFY2(elapsed >= 20, qPrintable(QString::number(elapsed)));
}

void TestRealPacer::pumpHandlesPendingEvents() {
    RealPacer pacer;
    int handled = 0;
    QObject context;
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(
            &context, [&handled] { ++handled; }, Qt::QueuedConnection);
    pacer.pump();
    QCOMPARE(handled, 3);
}

QTEST_MAIN(TestRealPacer)
#include "test_real_pacer.moc"
