#include "RealPacer.h"

#include <QTest>

#include <chrono>
#include <thread>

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

// Work between pauses (here 20 ms of a 50 ms step) is taken from the next pause, not added to it: six
// steps take about 300 ms, where pauses that each ran their full length would take 400 ms at least.
void TestRealPacer::stepsKeepThePausesPeriod() {
    constexpr int steps = 6;
    constexpr int pause = 50;
    constexpr int work = 20;
    RealPacer pacer;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < steps; ++step) {
        pacer.pause(pause);
        if (step + 1 < steps)
            std::this_thread::sleep_for(std::chrono::milliseconds(work));
    }
    const double elapsed = Milliseconds(std::chrono::steady_clock::now() - start).count();
    QVERIFY2(elapsed >= steps * pause, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < steps * pause + (steps - 1) * work, qPrintable(QString::number(elapsed)));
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
