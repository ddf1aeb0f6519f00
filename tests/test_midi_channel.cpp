/*
 * Checks the bytes that the Send functions give to the output, and the packed word they leave in
 * the shared MidiMessage. Message, loudness and device are global, so each sending test with a
 * device first calls openRecording(), then SetLoudness() where it needs another level, then sends.
 * The last test installs a null device and looks at MidiMessage instead, since nothing records the
 * bytes.
 */
#include "tests/Recording.h"

#include <QTest>

class TestMidiChannel : public QObject {
    Q_OBJECT

private slots:
    void messageBytes_data();
    void messageBytes();
    void openSendsNothingAndSetsVelocity();
    void allQuietSendsEveryNoteOffInOrder();
    void dataBytesAboveSevenBitsNeverGoOut_data();
    void dataBytesAboveSevenBitsNeverGoOut();
    void noDeviceIsHarmless();
};

void TestMidiChannel::messageBytes_data() {
    QTest::addColumn<int>("loudness");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("packed");

    // The packed word holds the status in its lowest byte and the data bytes above it: 0x00643C90
    // is 90, 3c (60), 64 (100).
    QTest::newRow("note-on 60 at 100") << 100 << 0 << 60 << QByteArray("90 3c 64") << 0x00643C90u;
    // A program change goes out as two bytes, yet the packed word keeps the velocity 0x64 above
    // them.
    QTest::newRow("program 5 at 100") << 100 << 2 << 5 << QByteArray("c0 05") << 0x006405C0u;
    QTest::newRow("note-off 60 at 73") << 73 << 1 << 60 << QByteArray("80 3c 49") << 0x00493C80u;
    QTest::newRow("note-on at 0") << 0 << 0 << 81 << QByteArray("90 51 00") << 0x00005190u;
    // 291 is 0x123, of which only 0x23 (35) is sent.
    QTest::newRow("low 8 bits of the note") << 100 << 0 << 256 + 35 << QByteArray("90 23 64") << 0x00642390u;
}

void TestMidiChannel::messageBytes() {
    QFETCH(int, loudness);
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, packed);

    RecordingOutput* recording = openRecording();
    // Rows at 100 skip the call, so they also prove the level that opening sets.
    if (loudness != 100)
        SetLoudness(loudness);
    void (*const send[])(std::int32_t) = {SendNoteOn, SendNoteOff, SendProgramChange};
    send[kind](value);

    QCOMPARE(hexMessages(*recording), QList<QByteArray>{bytes});
    QCOMPARE(MidiMessage.value(), packed);
}

void TestMidiChannel::openSendsNothingAndSetsVelocity() {
    RecordingOutput* recording = openRecording();
    QVERIFY(recording->messages().empty());
    QCOMPARE(MidiMessage.Status, 0x90);
    QCOMPARE(MidiMessage.Data2, 100);

    SendNoteOff(40);
    SendProgramChange(0);
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"80 28 64", "c0 00"}));

    SetLoudness(55);
    SetLoudness(55);
    QCOMPARE(Loudness, 55);
    SendNoteOn(60);
    QCOMPARE(hexMessages(*recording).last(), QByteArray("90 3c 37"));
}

void TestMidiChannel::allQuietSendsEveryNoteOffInOrder() {
    RecordingOutput* recording = openRecording();
    SetLoudness(12);
    SendAllQuiet();

    const QList<QByteArray> sent = hexMessages(*recording);
    // Notes 35 to 81 inclusive make 47 messages.
    QCOMPARE(sent.size(), 47);
    for (int note = 35; note <= 81; ++note)
        QCOMPARE(sent[note - 35], "80 " + QByteArray::number(note, 16).rightJustified(2, '0') + " 0c");
}

void TestMidiChannel::dataBytesAboveSevenBitsNeverGoOut_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("loudness");

    // The low byte of -1 is 0xff, which is over 127.
    QTest::newRow("program -1") << 2 << -1 << 100;
    QTest::newRow("note 128") << 0 << 128 << 100;
    QTest::newRow("note-off 200") << 1 << 200 << 100;
    QTest::newRow("velocity 200") << 0 << 60 << 200;
}

void TestMidiChannel::dataBytesAboveSevenBitsNeverGoOut() {
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(int, loudness);

    RecordingOutput* recording = openRecording();
    SetLoudness(loudness);
    void (*const send[])(std::int32_t) = {SendNoteOn, SendNoteOff, SendProgramChange};
    send[kind](value);
    QVERIFY(recording->messages().empty());

    // A refused message must leave nothing behind that would precede or spoil the next valid one.
    SetLoudness(100);
    SendNoteOn(60);
    QCOMPARE(hexMessages(*recording), QList<QByteArray>{"90 3c 64"});
}

void TestMidiChannel::noDeviceIsHarmless() {
    setMidiDevice(MidiDeviceId, nullptr);
    OpenMidiOutput();
    QCOMPARE(MidiOut, nullptr);
    SendNoteOn(60);
    SendAllQuiet();
    // MidiMessage is filled in even without an output; what remains is the last note-off of
    // SendAllQuiet().
    QCOMPARE(MidiMessage.Status, 0x80);
    QCOMPARE(MidiMessage.Data1, 81);
}

QTEST_GUILESS_MAIN(TestMidiChannel)
#include "test_midi_channel.moc"
