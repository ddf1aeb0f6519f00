#include "RealPacer.h"

#include <QTest>

#include <chrono>

class TestRealPacer : public QObject {
    Q_OBJECT

private slots:
    void pauseLastsAtLeastItsLength_data();
    void pauseLastsAtLeastItsLength();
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
