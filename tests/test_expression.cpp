// What the expression row sends, below the window: channel, controllers, bank and program, the bend
// wheel's pace, and All Quiet on every channel.
#include "midi/BendWheel.h"
#include "midi/GeneralMidi.h"
#include "tests/Recording.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Joins the bytes as lower-case hex with single spaces, so {0x90, 60, 100} gives "90 3c 64", the
// same form as the literals compared below. Each int is narrowed to one byte, so values have to
// stay within 0 to 255.
QByteArray hex(std::initializer_list<int> bytes) {
    QByteArray raw;
    for (int byte : bytes)
        raw.append(static_cast<char>(byte));
    return raw.toHex(' ');
}

// The note-offs All Quiet is expected to send on one channel, from the lowest key upwards. Order
// counts, because the lists are compared element by element. The channel sits in the low four bits
// of status: 0x82 is a note-off on channel 3.
QList<QByteArray> noteOffs(int status, int velocity) {
    QList<QByteArray> offs;
    for (int note = LowestNote; note <= HighestNote; ++note)
        offs << hex({status, note, velocity});
    return offs;
}

} // namespace

// The Send functions share one current channel, loudness and message record between tests. A test
// that sends therefore begins with openRecording(), and those that never call SetChannel() or
// SetLoudness() count on starting at channel 1 and velocity 100, whatever the test before them
// set.
class TestExpression : public QObject {
    Q_OBJECT

private slots:
    void everyMessageGoesOutOnTheChannel_data();
    void everyMessageGoesOutOnTheChannel();
    void bankThenProgram_data();
    void bankThenProgram();
    void touchVelocityLeavesTheLoudnessInTheRecord();
    void allQuietOnChannelOneIsTheFortySevenNoteOffs();
    void allQuietEndsEveryChannelPlayedThePedalAndTheBend();
    void allQuietCentresTheBendsASourceLeft_data();
    void allQuietCentresTheBendsASourceLeft();
    void pedalIsDownFromSixtyFour_data();
    void pedalIsDownFromSixtyFour();
    void bendWheelSendsOnePerGapAndAlwaysTheLast();
    void programNames_data();
    void programNames();
};

void TestExpression::everyMessageGoesOutOnTheChannel_data() {
    QTest::addColumn<int>("channel"); // 1 to 16
    QTest::newRow("channel 1") << 1;
    QTest::newRow("channel 10") << 10;
    QTest::newRow("channel 16") << 16;
}

void TestExpression::everyMessageGoesOutOnTheChannel() {
    QFETCH(int, channel);
    RecordingOutput* recording = openRecording();
    // Channels are 1 to 16 in the rows but 0 to 15 in the call and in the status byte, so channel
    // 10 gives 0x99 for a note-on.
    SetChannel(channel - 1);
    const int c = channel - 1;
    SendNoteOn(60);
    SendNoteOff(60);
    SendProgramChange(5);
    SendControlChange(DamperPedal, 127);
    SendControlChange(ModulationWheel, 42);
    // A bend is 14 bits sent as two 7-bit halves, low half first: 0x3FFF goes out as 7f 7f, and
    // the centre, 8192, as 00 40.
    SendPitchBend(0x3FFF);
    SendPitchBend(BendCentre);
    // This note brings its own velocity, 33, where SendNoteOn() above used the loudness of 100.
    SendNoteOnAt(62, 33);
    QCOMPARE(hexMessages(*recording),
             (QList<QByteArray>{hex({0x90 | c, 60, 100}), hex({0x80 | c, 60, 100}), hex({0xC0 | c, 5}),
                                hex({0xB0 | c, 64, 127}), hex({0xB0 | c, 1, 42}), hex({0xE0 | c, 0x7F, 0x7F}),
                                hex({0xE0 | c, 0, 0x40}), hex({0x90 | c, 62, 33})}));
    // The pedal went down at 127 several messages earlier; the modulation, bends and note sent
    // since must not have lifted it.
    QVERIFY(PedalDown());
}

void TestExpression::bankThenProgram_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("msb");
    QTest::addColumn<int>("lsb");
    QTest::addColumn<int>("program");
    QTest::newRow("bank 0:0 on 1") << 1 << 0 << 0 << 0;
    QTest::newRow("bank 121:1 on 10") << 10 << 121 << 1 << 25;
    QTest::newRow("bank 127:0 on 16") << 16 << 127 << 0 << 127;
}

void TestExpression::bankThenProgram() {
    QFETCH(int, channel);
    QFETCH(int, msb);
    QFETCH(int, lsb);
    QFETCH(int, program);
    RecordingOutput* recording = openRecording();
    SetChannel(channel - 1);
    const int c = channel - 1;
    // Controller 0 carries the high part of the bank and controller 32 the low part. Both have to
    // precede the program change, since a receiver applies a chosen bank only when the next
    // program arrives. They are sent even for bank 0:0.
    SendBankAndProgram(msb, lsb, program);
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{hex({0xB0 | c, 0, msb}), hex({0xB0 | c, 32, lsb}),
                                                         hex({0xC0 | c, program})}));
}

void TestExpression::touchVelocityLeavesTheLoudnessInTheRecord() {
    RecordingOutput* recording = openRecording();
    SetLoudness(90);
    // Only this note-on takes the velocity 30 (1e); the note-off after it is back at the loudness
    // of 90 (5a).
    SendNoteOnAt(60, 30);
    SendNoteOff(60);
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"90 3c 1e", "80 3c 5a"}));
    QCOMPARE(MidiMessage.Data2, 90);
}

void TestExpression::allQuietOnChannelOneIsTheFortySevenNoteOffs() {
    RecordingOutput* recording = openRecording();
    SendNoteOn(60);
    SendPitchBend(BendCentre); // the bend at rest is nothing to undo
    SendControlChange(DamperPedal, 0);
    // Drops the set-up messages, so that the comparison sees All Quiet's output alone.
    recording->clear();
    SendAllQuiet();
    QCOMPARE(hexMessages(*recording), noteOffs(0x80, 100));

    // Nothing played since: the same 47 again, and no other channel.
    recording->clear();
    SendAllQuiet();
    QCOMPARE(hexMessages(*recording), noteOffs(0x80, 100));
}

void TestExpression::allQuietEndsEveryChannelPlayedThePedalAndTheBend() {
    RecordingOutput* recording = openRecording();
    SendNoteOn(60); // channel 1
    SetChannel(2);  // channel 3
    SendNoteOn(64);
    SendControlChange(DamperPedal, 127);
    SetChannel(4); // channel 5: bent but never played
    SendPitchBend(9000);
    // Channel 3 is made current again because All Quiet starts with the current channel: its
    // note-offs come before those of channel 1, although channel 1 was played first.
    SetChannel(2);
    recording->clear();
    SendAllQuiet();
    QList<QByteArray> expected = noteOffs(0x82, 100);
    // After the note-offs comes the pedal lifted on channel 3 (controller 64 to 0), then the bend
    // centred on channel 5, which gets no note-offs because no note was played there.
    expected << noteOffs(0x80, 100) << "b2 40 00" << hex({0xE4, 0, 0x40});
    QCOMPARE(hexMessages(*recording), expected);
    QVERIFY(!PedalDown());

    // Everything was undone: the next All Quiet is the current channel's 47 alone.
    recording->clear();
    SendAllQuiet();
    QCOMPARE(hexMessages(*recording), noteOffs(0x82, 100));
    // The record is back on the current channel for the next note.
    SendNoteOn(60);
    QCOMPARE(hexMessages(*recording).last(), QByteArray("92 3c 64"));
}

void TestExpression::allQuietCentresTheBendsASourceLeft_data() {
    QTest::addColumn<int>("windowBend"); // on channel 1; -1: none
    QTest::addColumn<QList<QByteArray>>("fromSource");
    QTest::addColumn<QList<QByteArray>>("centred"); // after the window's own All Quiet

    QTest::newRow("a bend on channel 2")
        << -1 << QList<QByteArray>{"e1 00 00"} << QList<QByteArray>{"e1 00 40"};
    // The centring messages follow channel order, not the order in which the bends arrived.
    QTest::newRow("channels 16 and 1, in order")
        << -1 << QList<QByteArray>{"ef 7f 7f", "e0 00 00"} << QList<QByteArray>{"e0 00 40", "ef 00 40"};
    QTest::newRow("bent and back") << -1 << QList<QByteArray>{"e1 00 00", "e1 00 40"} << QList<QByteArray>{};
    // Controller 121 (79) resets the channel's controllers, the bend among them, so no centring
    // message is due.
    QTest::newRow("reset all controllers")
        << -1 << QList<QByteArray>{"e1 00 00", "b1 79 00"} << QList<QByteArray>{};
    // Volume, program, a note and modulation leave no bend behind. The source's note on channel 2
    // does not add that channel to All Quiet's note-offs either.
    QTest::newRow("no bend") << -1 << QList<QByteArray>{"b1 07 20", "c1 05", "91 3c 64", "b1 01 7f"}
                             << QList<QByteArray>{};
    // The window's own All Quiet centres the channel: once.
    QTest::newRow("the window's bend, then a source's")
        << 9000 << QList<QByteArray>{"e0 00 00"} << QList<QByteArray>{};
    // A bend sent at the centre gives All Quiet nothing to undo, so the source's bend is left for
    // the second call.
    QTest::newRow("the window's bend centred, a source's on")
        << BendCentre << QList<QByteArray>{"e0 7f 7f"} << QList<QByteArray>{"e0 00 40"};
}

// What a MIDI file or the input left bent is centred after the window's All Quiet, and only that: with
// nothing bent All Quiet stays its 47 note-offs.
void TestExpression::allQuietCentresTheBendsASourceLeft() {
    QFETCH(int, windowBend);
    QFETCH(QList<QByteArray>, fromSource);
    QFETCH(QList<QByteArray>, centred);
    RecordingOutput* recording = openRecording();
    QList<QByteArray> sent;
    if (windowBend >= 0) {
        SendPitchBend(windowBend);
        // Low seven bits first: 9000 is 70 * 128 + 40, so it reads "e0 28 46".
        sent << hex({0xE0, windowBend & 0x7F, windowBend >> 7});
    }
    for (const QByteArray& message : fromSource) {
        // The span below only points into these bytes, so they are kept in a named variable that
        // outlives the call.
        const QByteArray raw = QByteArray::fromHex(message);
        PassOnFromSource(
            MidiOut, std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), std::size_t(raw.size())));
    }
    // Passed on unchanged.
    QCOMPARE(hexMessages(*recording), sent + fromSource);

    recording->clear();
    SendAllQuiet();
    // Runs second, so a channel All Quiet has just centred is not centred again.
    CentreBendsLeftOffCentre();
    QList<QByteArray> expected = noteOffs(0x80, 100);
    if (windowBend >= 0 && windowBend != BendCentre)
        expected << "e0 00 40";
    QCOMPARE(hexMessages(*recording), expected + centred);

    // Nothing left to centre.
    recording->clear();
    SendAllQuiet();
    CentreBendsLeftOffCentre();
    QCOMPARE(hexMessages(*recording), noteOffs(0x80, 100));
}

void TestExpression::pedalIsDownFromSixtyFour_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("down");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("63") << 63 << false;
    QTest::newRow("64") << 64 << true;
    QTest::newRow("127") << 127 << true;
}

// A damper pedal value of 64 or more holds the pedal down; All Quiet then lifts it, and only then.
void TestExpression::pedalIsDownFromSixtyFour() {
    QFETCH(int, value);
    QFETCH(bool, down);
    RecordingOutput* recording = openRecording();
    SetChannel(3);
    SendControlChange(DamperPedal, value);
    QCOMPARE(PedalDown(), down);
    recording->clear();
    SendAllQuiet();
    QList<QByteArray> expected = noteOffs(0x83, 100);
    if (down)
        expected << "b3 40 00";
    QCOMPARE(hexMessages(*recording), expected);
}

// Times are passed in rather than waited for. moveTo() and flush() return nothing when no bend is
// left waiting, otherwise the moment at which to call flush().
void TestExpression::bendWheelSendsOnePerGapAndAlwaysTheLast() {
    RecordingOutput* recording = openRecording();
    BendWheel wheel;
    const auto start = BendWheel::Clock::now();
    QCOMPARE(wheel.moveTo(10000, start), std::nullopt); // the first movement goes out at once
    // A drag faster than the gap: kept, with the moment to send it.
    QCOMPARE(wheel.moveTo(11000, start + 1ms), std::optional(start + BendWheel::MinimumGap));
    // The newer position replaces 11000, which is never sent. The due moment still counts from the
    // last send, so a steady drag cannot keep putting it off.
    QCOMPARE(wheel.moveTo(12000, start + 2ms), std::optional(start + BendWheel::MinimumGap));
    // Too early: nothing is sent, and the same due moment comes back.
    QCOMPARE(wheel.flush(start + 3ms), std::optional(start + BendWheel::MinimumGap));
    QCOMPARE(recording->messages().size(), 1u);
    QCOMPARE(wheel.flush(start + 5ms), std::nullopt);
    QCOMPARE(wheel.flush(start + 6ms), std::nullopt); // nothing left to send
    // Released: back to the centre, after its own gap.
    QVERIFY(wheel.moveTo(BendCentre, start + 7ms));
    QCOMPARE(wheel.flush(start + 10ms), std::nullopt);
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{hex({0xE0, 10000 & 0x7F, 10000 >> 7}),
                                                         hex({0xE0, 12000 & 0x7F, 12000 >> 7}), "e0 00 40"}));
    QCOMPARE(wheel.lastSent(), BendCentre);

    // Moved away and back within one gap: nothing more goes out.
    recording->clear();
    // Ten milliseconds after the last send the gap is over, so this goes out at once.
    QVERIFY(!wheel.moveTo(9000, start + 20ms));
    QVERIFY(wheel.moveTo(BendCentre, start + 21ms));
    QVERIFY(wheel.moveTo(9000, start + 22ms));
    // The waiting position equals the one last sent, so it is dropped.
    QCOMPARE(wheel.flush(start + 25ms), std::nullopt);
    QCOMPARE(hexMessages(*recording), QList<QByteArray>{hex({0xE0, 9000 & 0x7F, 9000 >> 7})});
}

void TestExpression::programNames_data() {
    QTest::addColumn<int>("channel"); // from 0
    QTest::addColumn<int>("program");
    QTest::addColumn<QString>("name");
    QTest::newRow("piano") << 0 << 0 << "Acoustic Grand Piano";
    QTest::newRow("beyond the instrument box") << 0 << 104 << "Sitar";
    QTest::newRow("last") << 15 << 127 << "Gunshot";
    // Channel 9 counted from 0 is General MIDI's drum channel, where a program number picks a kit
    // instead of an instrument.
    QTest::newRow("drums") << 9 << 0 << "Standard Kit";
    QTest::newRow("brushes") << 9 << 40 << "Brush Kit";
    // A drum program without a kit name of its own falls back to a general one.
    QTest::newRow("no common kit") << 9 << 3 << "Drum kit";
}

void TestExpression::programNames() {
    QFETCH(int, channel);
    QFETCH(int, program);
    QFETCH(QString, name);
    QCOMPARE(QString::fromUtf8(generalMidiName(channel, program)), name);
}

// Runs the tests without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(TestExpression)
#include "test_expression.moc"
