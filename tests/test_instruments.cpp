#include "midi/Instruments.h"
#include "midi/MidiOutput.h"
#include "tests/Recording.h"

#include <QTest>

namespace {

// Takes each message as it leaves: the bytes on the wire and the whole 32-bit record, whose third
// byte a program change carries only inside the record.
class RecordTap final : public MidiOutput {
public:
    bool send(std::span<const std::uint8_t> message) override {
        wire.append(
            QByteArray(reinterpret_cast<const char*>(message.data()), static_cast<qsizetype>(message.size()))
                .toHex(' '));
        // Read from the global MidiMessage during the call, because the next message may overwrite
        // it. Entry n here belongs to entry n of wire.
        records.append(MidiMessage.value());
        return true;
    }
    std::string name() const override { return "tap"; }

    QList<QByteArray> wire;
    QList<quint32> records;
};

// Shows the number and notes how many messages had left when it was shown.
class ReadoutSpy final : public InstrumentPanel {
public:
    // The callback captures this, so a copied spy would still write to the original. It uses tap_,
    // which is set after the base, and therefore must not run during construction.
    explicit ReadoutSpy(const RecordTap& tap)
        : InstrumentPanel{.showProgramNumber =
                              [this](std::int32_t program) {
                                  shown.append(program);
                                  sentBeforeShown.append(tap_.wire.size());
                              }}
        , tap_(tap) {}

    QList<std::int32_t> shown;
    QList<qsizetype> sentBeforeShown;

private:
    // Not owned: the tap must outlive the spy.
    const RecordTap& tap_;
};

} // namespace

class TestInstruments : public QObject {
    Q_OBJECT

private slots:
    void init();
    void itemsAndPrograms_data();
    void itemsAndPrograms();
    void choosingShowsThenSendsProgramThenPreview_data();
    void choosingShowsThenSendsProgramThenPreview();
    void noItemSelectedSendsNothing();

private:
    RecordTap tap_;
};

// A fresh channel whose every message goes to the tap, and no choice made yet.
void TestInstruments::init() {
    openRecording();
    tap_ = {};
    // Set after openRecording(), so that the tap is the output in place when a test begins.
    MidiOut = &tap_;
    Instrument = 0;
}

void TestInstruments::itemsAndPrograms_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("program");
    QTest::addColumn<QString>("name");

    QTest::newRow("first") << 0 << 0 << "Acoustic grand piano";
    QTest::newRow("last of the first eight") << 7 << 7 << "Clivinet";
    QTest::newRow("last before the gap") << 95 << 95 << "Pad 8 (sweep)";
    // Item 95 is still program 95, but item 96 jumps by 24 to program 120. Names are looked up by
    // item, not by program.
    QTest::newRow("first after the gap") << 96 << 120 << "Guitar fret noise";
    QTest::newRow("last") << 103 << 127 << "Gunshot";
}

void TestInstruments::itemsAndPrograms() {
    QFETCH(int, item);
    QFETCH(int, program);
    QFETCH(QString, name);

    QCOMPARE(programForItem(item), program);
    QCOMPARE(QString::fromLatin1(InstrumentNames[item]), name);
}

void TestInstruments::choosingShowsThenSendsProgramThenPreview_data() {
    QTest::addColumn<int>("loudness");
    QTest::addColumn<int>("item");
    QTest::addColumn<QList<QByteArray>>("wire");
    QTest::addColumn<QList<quint32>>("records");

    QTest::newRow("item 0 at 100") << 100 << 0 << QList<QByteArray>{"c0 00", "90 3c 64"}
                                   << QList<quint32>{0x006400C0, 0x00643C90};
    QTest::newRow("item 0 at 0") << 0 << 0 << QList<QByteArray>{"c0 00", "90 3c 00"}
                                 << QList<quint32>{0x000000C0, 0x00003C90};
    // The record holds its bytes lowest first: 0x00493AC0 is c0, 3a, then 49, the loudness 73. The
    // wire carries just the first two for a program change, and all three for the note.
    QTest::newRow("Tuba at 73") << 73 << 58 << QList<QByteArray>{"c0 3a", "90 3c 49"}
                                << QList<quint32>{0x00493AC0, 0x00493C90};
    QTest::newRow("Gunshot") << 100 << 103 << QList<QByteArray>{"c0 7f", "90 3c 64"}
                             << QList<quint32>{0x00647FC0, 0x00643C90};
}

void TestInstruments::choosingShowsThenSendsProgramThenPreview() {
    QFETCH(int, loudness);
    QFETCH(int, item);
    QFETCH(QList<QByteArray>, wire);
    QFETCH(QList<quint32>, records);

    // Must come before the choice, as the preview takes its loudness from here. It sends nothing
    // itself, or the wire would hold more than two messages.
    SetLoudness(loudness);
    ReadoutSpy readout(tap_);

    ChooseInstrument(item, readout);
    QCOMPARE(tap_.wire, wire);
    QCOMPARE(tap_.records, records);
    QCOMPARE(Instrument, programForItem(item));
    QCOMPARE(readout.shown, QList<std::int32_t>{programForItem(item)});
    // Zero messages had left when the number was shown.
    QCOMPARE(readout.sentBeforeShown, QList<qsizetype>{0});
}

void TestInstruments::noItemSelectedSendsNothing() {
    ReadoutSpy readout(tap_);
    // A real choice first gives a state that a wrongly handled -1 would visibly disturb: program
    // 58, two messages and one number shown.
    ChooseInstrument(58, readout);

    ChooseInstrument(-1, readout);
    QCOMPARE(tap_.wire, (QList<QByteArray>{"c0 3a", "90 3c 64"}));
    QCOMPARE(Instrument, 58);
    QCOMPARE(readout.shown, QList<std::int32_t>{58});
}

QTEST_GUILESS_MAIN(TestInstruments)
#include "test_instruments.moc"
