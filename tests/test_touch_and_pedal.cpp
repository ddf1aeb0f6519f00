// Velocity by touch on the picture, and the sustain pedal with the keys it holds on the picture.
#include "keyboard/KeyLookup.h"
#include "keyboard/SustainPedal.h"
#include "tests/LitNotes.h"
#include "tests/Recording.h"

#include <QTest>

namespace {

// Tests how hard a key sounds by the row where it is struck, and how a sustain pedal with several
// sources turns them into MIDI messages and held-key lights. The touch tests set the shared
// globals ImageX, ImageY and LastKey, call LookUpKey with a Panel whose strike mode the test
// picks, and read the velocity from the recording. The pedal tests drive a SustainPedal tied to a
// KeyLights, then compare the lights with the exact bytes sent. Each test that sends opens its
// recording before it sends anything.
class Panel final : public KeyboardPanel {
public:
    Panel()
        : KeyboardPanel{
              .readStrikeMode = [this] { return mode; },
              .showX = [](std::int32_t) {},
              .showY = [](std::int32_t) {},
              .showKeyNumber = [](std::int32_t) {},
          } {}

    int mode = 0;
};

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and calls cleanup()
// after each run.
class TestTouchAndPedal : public QObject {
    Q_OBJECT

private slots:
    // A failed QVERIFY or QCOMPARE returns from the test at once, so the global is reset here,
    // where a failure cannot skip it and leave touch velocity on for the next test.
    void cleanup() { TouchVelocity = false; }

    void touchCurve_data();
    void touchCurve();
    void touchStrikesInBothModes_data();
    void touchStrikesInBothModes();
    void loudnessModeIgnoresWhereTheKeyIsStruck();

    void pedalHoldsReleasedKeysOnThePicture();
    void pedalSourcesSendOnceEach();
    void spaceRepeatsSendNothingMore();
    void losingTheKeyboardLetsGoButKeepsTheLatch();
    void allQuietPutsThePedalUpWithoutAnotherMessage();
    void inputPedalTintsWithoutSending();
    void aChannelChangeMovesThePedal();
};

void TestTouchAndPedal::touchCurve_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("front"); // the key's front row
    QTest::addColumn<int>("loudness");
    QTest::newRow("white C4 at 100") << 60 << 125 << 100;
    QTest::newRow("white B1 at 100") << 35 << 125 << 100;
    QTest::newRow("black C#4 at 100") << 61 << 104 << 100;
    QTest::newRow("white A5 at 64") << 81 << 125 << 64;
    QTest::newRow("black F#2 at 30") << 42 << 104 << 30;
}

// Checks the curve at both ends, then row by row. At loudness 100 the far end must give 33 or 34,
// the whole numbers within 1 of 33.3, and the front row exactly 100.
void TestTouchAndPedal::touchCurve() {
    QFETCH(int, note);
    QFETCH(int, front);
    QFETCH(int, loudness);
    QCOMPARE(touchVelocity(note, front, loudness), loudness);
    // The far end, under the note numbers, about a third.
    QVERIFY(std::abs(touchVelocity(note, 60, loudness) - loudness / 3.0) <= 1);
    int previous = 0;
    for (int y = 60; y <= front; ++y) {
        const int velocity = touchVelocity(note, y, loudness);
        QVERIFY2(velocity >= previous && velocity <= loudness, qPrintable(QString("row %1").arg(y)));
        previous = velocity;
    }
    // The loop also accepts equal neighbours, so this strict comparison rules out a curve that
    // stays flat until the last ten rows.
    QVERIFY(touchVelocity(note, 60, loudness) < touchVelocity(note, front - 10, loudness));
}

void TestTouchAndPedal::touchStrikesInBothModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("x");
    QTest::newRow("click, white") << 0 << 290;
    QTest::newRow("move, white") << 1 << 290;
    QTest::newRow("click, black") << 0 << 297;
    QTest::newRow("move, black") << 1 << 297;
}

void TestTouchAndPedal::touchStrikesInBothModes() {
    QFETCH(int, mode);
    QFETCH(int, x);
    RecordingOutput* recording = openRecording();
    SetLoudness(90);
    TouchVelocity = true;
    Panel panel;
    panel.mode = mode;
    LastKey = 0;
    QList<int> velocities;
    // Both rows lie above the black keys' front row, 104, so the same pair works for the black key
    // at x 297 and the white one at x 290.
    for (int y : {62, 100}) {
        ImageX = x;
        ImageY = y;
        LookUpKey(panel);
        LastKey = 0; // Move mode strikes a key again only after another one
        velocities << recording->messages().back().bytes[2];
    }
    // One message per lookup shows that each velocity was read from its own strike and not from
    // the one before.
    QCOMPARE(recording->messages().size(), 2u);
    QVERIFY2(velocities[0] < velocities[1],
             qPrintable(QString("%1 %2").arg(velocities[0]).arg(velocities[1])));
    QVERIFY(velocities[1] <= 90);
    // Later messages carry the loudness as before.
    SendNoteOff(60);
    // The third byte of the note-off is the full loudness again, so the velocity worked out from
    // the row must not overwrite the stored loudness.
    QCOMPARE(recording->messages().back().bytes[2], 90);
}

void TestTouchAndPedal::loudnessModeIgnoresWhereTheKeyIsStruck() {
    RecordingOutput* recording = openRecording();
    Panel panel;
    for (int y : {62, 120}) {
        ImageX = 290;
        ImageY = y;
        LookUpKey(panel);
    }
    // Rows 62 and 120 both give note 0x3c (60) at velocity 0x64 (100). LastKey is not reset
    // between them, because mode 0 strikes the same key again.
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"90 3c 64", "90 3c 64"}));
}

void TestTouchAndPedal::pedalHoldsReleasedKeysOnThePicture() {
    RecordingOutput* recording = openRecording();
    QList<int> repainted;
    // The callback keeps a reference to the list, so the list is declared first and outlives the
    // lights.
    KeyLights lights([&repainted](std::int32_t note) { repainted << note; });
    SustainPedal pedal(lights);
    lights.hold(48, LightSource::Pointer);
    lights.release(48, LightSource::Pointer); // let go before the pedal: not held
    lights.hold(60, LightSource::ComputerKey);
    pedal.hold(PedalSource::Control, true);
    lights.release(60, LightSource::ComputerKey);
    lights.hold(64, LightSource::Routine);
    lights.release(64, LightSource::Routine);
    lights.hold(67, LightSource::MidiInput); // still held when the pedal comes up
    QVERIFY(!lights.pedalHeld(48));
    QVERIFY(lights.pedalHeld(60) && !lights.lit(60));
    QVERIFY(lights.pedalHeld(64));
    QVERIFY(!lights.pedalHeld(67) && lights.lit(67));
    // Struck again under the pedal: lit as held, and held by the pedal once let go again.
    lights.hold(60, LightSource::ComputerKey);
    QVERIFY(lights.lit(60) && !lights.pedalHeld(60));
    lights.release(60, LightSource::ComputerKey);
    QVERIFY(lights.pedalHeld(60));

    // Drops the repaints caused by the strikes above, leaving just those that the pedal's release
    // causes.
    repainted.clear();
    pedal.hold(PedalSource::Control, false);
    // Only the keys the pedal was holding are repainted: 67 is still held by its own source and 48
    // was let go before the pedal went down.
    QCOMPARE(repainted, (QList<int>{60, 64}));
    for (int note : {48, 60, 64, 67})
        QVERIFY(!lights.pedalHeld(note));
    QCOMPARE(litNotes(lights), QList<int>{67});
    // 0xb0 is a control change on the first channel, 0x40 the sustain controller, and 7f and 00
    // are down and up. Holding and releasing lights adds no message.
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"b0 40 7f", "b0 40 00"}));
}

// The pedal is down while at least one source holds it, and a message goes out only when that
// changes. Three sources overlap here, yet one down and one up are sent, on channel 9 (0xb9).
void TestTouchAndPedal::pedalSourcesSendOnceEach() {
    RecordingOutput* recording = openRecording();
    KeyLights lights([](std::int32_t) {});
    SustainPedal pedal(lights);
    SetChannel(9);
    pedal.pressKey(1000);
    pedal.hold(PedalSource::Control, true);
    pedal.hold(PedalSource::Latch, true);
    pedal.releaseKey(1200);
    // releaseKey() only leaves a release pending; settle() completes it. The other two sources
    // still hold the pedal, so nothing is sent.
    pedal.settle();
    pedal.hold(PedalSource::Control, false);
    QVERIFY(pedal.down());
    QCOMPARE(hexMessages(*recording), QList<QByteArray>{"b9 40 7f"});
    pedal.hold(PedalSource::Latch, false);
    QVERIFY(!pedal.down() && !lights.pedal());
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"b9 40 7f", "b9 40 00"}));
}

void TestTouchAndPedal::spaceRepeatsSendNothingMore() {
    RecordingOutput* recording = openRecording();
    KeyLights lights([](std::int32_t) {});
    SustainPedal pedal(lights);
    pedal.pressKey(100);
    // X11's auto-repeat: a release and a press at one time, before the release settles.
    for (std::uint64_t time = 600; time < 1000; time += 33) {
        // The press carries the same time as the release, which cancels the pending release, so
        // settle() finds nothing to do. This happens 13 times, from 600 to 996.
        pedal.releaseKey(time);
        pedal.pressKey(time);
        pedal.settle();
    }
    QVERIFY(pedal.down());
    pedal.releaseKey(1100);
    QVERIFY(pedal.down()); // until it settles
    pedal.settle();
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"b0 40 7f", "b0 40 00"}));
    // A new press after a release that has not settled yet: up, then down again.
    pedal.pressKey(2000);
    pedal.releaseKey(2100);
    // The press comes 50 after the release, so it counts as a new one. With no settle() between
    // them, pressKey() itself has to send the overdue up before the down.
    pedal.pressKey(2150);
    QCOMPARE(hexMessages(*recording).mid(2), (QList<QByteArray>{"b0 40 7f", "b0 40 00", "b0 40 7f"}));
}

void TestTouchAndPedal::losingTheKeyboardLetsGoButKeepsTheLatch() {
    RecordingOutput* recording = openRecording();
    KeyLights lights([](std::int32_t) {});
    SustainPedal pedal(lights);
    pedal.pressKey(1);
    // Unlike releaseKey(), this takes effect at once, with no settle() needed.
    pedal.releaseHeld();
    QVERIFY(!pedal.down());
    pedal.hold(PedalSource::Latch, true);
    pedal.hold(PedalSource::Control, true);
    pedal.releaseHeld();
    QVERIFY(pedal.down() && pedal.held(PedalSource::Latch) && !pedal.held(PedalSource::Control));
    // The third message is the latch going down. Control joins and leaves while the latch holds,
    // so neither step sends anything.
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"b0 40 7f", "b0 40 00", "b0 40 7f"}));
}

void TestTouchAndPedal::allQuietPutsThePedalUpWithoutAnotherMessage() {
    RecordingOutput* recording = openRecording();
    KeyLights lights([](std::int32_t) {});
    SustainPedal pedal(lights);
    pedal.hold(PedalSource::Latch, true);
    lights.hold(60, LightSource::Pointer);
    lights.release(60, LightSource::Pointer);
    // Removes the pedal-down message so that the count below starts from SendAllQuiet().
    recording->clear();
    SendAllQuiet();
    pedal.forgetAll();
    // Read after forgetAll(), so a message sent by that call would change the count and the last
    // entry.
    const QList<QByteArray> sent = hexMessages(*recording);
    QCOMPARE(sent.size(), 48);
    QCOMPARE(sent.last(), QByteArray("b0 40 00"));
    QVERIFY(!pedal.down() && !lights.pedalHeld(60));
    // The next press puts it down again.
    pedal.hold(PedalSource::Control, true);
    // Had forgetAll() left the latch held, this press would change nothing and send nothing.
    QCOMPARE(hexMessages(*recording).last(), QByteArray("b0 40 7f"));
}

// The input's pedal holds released keys on the picture but is not one of the sources behind
// down(), so it sends nothing either way.
void TestTouchAndPedal::inputPedalTintsWithoutSending() {
    RecordingOutput* recording = openRecording();
    KeyLights lights([](std::int32_t) {});
    SustainPedal pedal(lights);
    pedal.showInput(true);
    lights.hold(62, LightSource::MidiInput);
    lights.release(62, LightSource::MidiInput);
    QVERIFY(lights.pedalHeld(62));
    QVERIFY(!pedal.down());
    pedal.showInput(false);
    QVERIFY(!lights.pedalHeld(62));
    QVERIFY(recording->messages().empty());
}

// With the pedal down, a channel change lifts it on the old channel before pressing it on the new
// one: b2 up, then b9 down. Otherwise channel 2 would stay sustained, since the later up goes to
// channel 9 alone.
void TestTouchAndPedal::aChannelChangeMovesThePedal() {
    RecordingOutput* recording = openRecording();
    KeyLights lights([](std::int32_t) {});
    SustainPedal pedal(lights);
    pedal.changeChannel(2);
    QVERIFY(recording->messages().empty()); // up: nothing to move
    pedal.hold(PedalSource::Latch, true);
    pedal.changeChannel(9);
    pedal.hold(PedalSource::Latch, false);
    QCOMPARE(hexMessages(*recording), (QList<QByteArray>{"b2 40 7f", "b2 40 00", "b9 40 7f", "b9 40 00"}));
    QCOMPARE(Channel, 9);
}

QTEST_GUILESS_MAIN(TestTouchAndPedal)
#include "test_touch_and_pedal.moc"
