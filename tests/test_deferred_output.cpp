/*
 * Checks that an output still being opened accepts messages at once and passes them on in order
 * later, and that sending goes on working when nothing opens.
 */
#include "DeferredOutput.h"
#include "Recording.h"

#include <QTest>

#include <future>

class TestDeferredOutput : public QObject {
    Q_OBJECT

private slots:
    void messagesSentWhileOpeningKeepTheirOrder();
    void nothingOpensDropsMessages();
};

void TestDeferredOutput::messagesSentWhileOpeningKeepTheirOrder() {
    std::promise<void> release;
    auto recording = std::make_shared<RecordingOutput>();
    // The opener waits for the promise, so the first two messages are surely sent before there is
    // an output to take them.
    DeferredOutput output([&release, recording, ready = release.get_future().share()] {
        ready.wait();
        return std::make_unique<RecordingForwarder>(recording);
    });

    const std::uint8_t first[] = {0xC0, 0x28};
    const std::uint8_t second[] = {0x90, 0x3C, 0x64};
    const std::uint8_t third[] = {0x80, 0x3C, 0x64};
    QVERIFY(output.send(first));
    QVERIFY(output.send(second));
    QVERIFY(recording->messages().empty());

    release.set_value();
    QVERIFY(output.waitUntilOpen());
    QVERIFY(output.send(third));
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"c0 28", "90 3c 64", "80 3c 64"}));
    QCOMPARE(output.name(), "recording");
}

void TestDeferredOutput::nothingOpensDropsMessages() {
    DeferredOutput output([] { return std::unique_ptr<MidiOutput>(); });
    const std::uint8_t note[] = {0x90, 0x3C, 0x64};
    output.send(note);
    QVERIFY(!output.waitUntilOpen());
    // True although the opener returned null: to the sender, a dropped message is not a failure.
    QVERIFY(output.send(note));
}

QTEST_GUILESS_MAIN(TestDeferredOutput)
#include "test_deferred_output.moc"
