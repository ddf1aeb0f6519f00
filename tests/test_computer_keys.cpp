#include "keyboard/ComputerKeys.h"
#include "keyboard/KeyLights.h"
#include "keyboard/KeyLookup.h"
#include "tests/Recording.h"
#include "tests/TwoRows.h"

#include <QTest>

#include <linux/input-event-codes.h>

#include <cstdint>
#include <vector>

namespace {

// X keycodes are the kernel's key codes plus 8.
constexpr std::uint32_t x11(int evdev) {
    return static_cast<std::uint32_t>(evdev + 8);
}

// "Key #" and the key changes the lights report, in order.
class FakePanel final : public KeyboardPanel {
public:
    FakePanel()
        : KeyboardPanel{
              .readStrikeMode = [] { return 0; },
              .showX = [](std::int32_t) {},
              .showY = [](std::int32_t) {},
              .showKeyNumber = [this](std::int32_t note) { shownKeys << note; },
          } {}

    QList<int> shownKeys;
};

QByteArray noteOffHex(int note) {
    return "80 " + QByteArray::number(note, 16).rightJustified(2, '0') + " 64";
}

} // namespace

// The computer keyboard's notes by key place, without a window: what each press and release sends,
// shows and lights.
class TestComputerKeys : public QObject {
    Q_OBJECT

private slots:
    void init();

    void everyKeyOfAUsKeyboard_data();
    void everyKeyOfAUsKeyboard();
    void octaveShiftAndBounds_data();
    void octaveShiftAndBounds();
    void otherKeysPlayNothing();
    void heldKeyStrikesOnce();
    void repeatPairsWithOneTimestamp();
    void releaseEndsWhatThePressStarted();
    void releaseAllAndForgetAll();
    void lightsCountEachSourceApart();
    void anotherMapPlaysItsOwnKeys();

private:
    void press(std::uint32_t scanCode) { keys_.press(scanCode, ++time_, panel_); }
    // A release that no repeat follows.
    void release(std::uint32_t scanCode) {
        keys_.release(scanCode, ++time_);
        keys_.settle();
    }
    void shift(int octaves) {
        for (int i = 0; i < std::abs(octaves); ++i) {
            const std::uint32_t key = octaves > 0 ? OctaveUpScanCode : OctaveDownScanCode;
            press(key);
            release(key);
        }
    }

    RecordingOutput* recording_ = nullptr;
    std::uint64_t time_ = 0;
    FakePanel panel_;
    QList<int> changes_;
    KeyLights lights_{[this](std::int32_t note) { changes_ << note; }};
    ComputerKeys keys_{lights_};
};

void TestComputerKeys::init() {
    recording_ = openRecording();
    keys_.forgetAll();
    keys_.setMap(ComputerKeyMap::standard());
    shift(-keys_.octaveShift());
    panel_.shownKeys.clear();
    changes_.clear();
}

void TestComputerKeys::everyKeyOfAUsKeyboard_data() {
    QTest::addColumn<int>("evdev");
    QTest::addColumn<int>("note");

    const std::vector<std::pair<const char*, int>> bottom{
        {"Z", KEY_Z},     {"S", KEY_S}, {"X", KEY_X},   {"D", KEY_D},         {"C", KEY_C},    {"V", KEY_V},
        {"G", KEY_G},     {"B", KEY_B}, {"H", KEY_H},   {"N", KEY_N},         {"J", KEY_J},    {"M", KEY_M},
        {",", KEY_COMMA}, {"L", KEY_L}, {".", KEY_DOT}, {";", KEY_SEMICOLON}, {"/", KEY_SLASH}};
    const std::vector<std::pair<const char*, int>> top{
        {"Q", KEY_Q}, {"2", KEY_2}, {"W", KEY_W},         {"3", KEY_3},     {"E", KEY_E},
        {"R", KEY_R}, {"5", KEY_5}, {"T", KEY_T},         {"6", KEY_6},     {"Y", KEY_Y},
        {"7", KEY_7}, {"U", KEY_U}, {"I", KEY_I},         {"9", KEY_9},     {"O", KEY_O},
        {"0", KEY_0}, {"P", KEY_P}, {"[", KEY_LEFTBRACE}, {"=", KEY_EQUAL}, {"]", KEY_RIGHTBRACE}};
    // Each row climbs a semitone a key, in the order a piano's keys lie.
    for (std::size_t i = 0; i < bottom.size(); ++i)
        QTest::newRow(bottom[i].first) << bottom[i].second << 48 + static_cast<int>(i);
    for (std::size_t i = 0; i < top.size(); ++i)
        QTest::newRow(top[i].first) << top[i].second << 60 + static_cast<int>(i);
}

void TestComputerKeys::everyKeyOfAUsKeyboard() {
    QFETCH(int, evdev);
    QFETCH(int, note);

    QVERIFY(keys_.plays(x11(evdev)));
    press(x11(evdev));
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{noteOnHex(note)});
    QCOMPARE(panel_.shownKeys, QList<int>{note});
    QVERIFY(lights_.lit(note));

    release(x11(evdev));
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(note), noteOffHex(note)}));
    QCOMPARE(panel_.shownKeys, QList<int>{note});
    QVERIFY(!lights_.lit(note));
    QCOMPARE(changes_, (QList<int>{note, note}));
}

void TestComputerKeys::octaveShiftAndBounds_data() {
    QTest::addColumn<int>("octaves");
    QTest::addColumn<int>("evdev");
    QTest::addColumn<int>("note"); // 0: sounds nothing

    QTest::newRow("down: Z") << -1 << KEY_Z << 36;
    QTest::newRow("down: ]") << -1 << KEY_RIGHTBRACE << 67;
    QTest::newRow("up: Q") << 1 << KEY_Q << 72;
    QTest::newRow("up: Y is 81, the highest key") << 1 << KEY_Y << 81;
    QTest::newRow("up: 7 would be 82") << 1 << KEY_7 << 0;
    QTest::newRow("up: ] would be 91") << 1 << KEY_RIGHTBRACE << 0;
    QTest::newRow("two down: M is 35, the lowest key") << -2 << KEY_M << 35;
    QTest::newRow("two down: J would be 34") << -2 << KEY_J << 0;
    QTest::newRow("two down: Z would be 24") << -2 << KEY_Z << 0;
    QTest::newRow("two up: Z") << 2 << KEY_Z << 72;
    QTest::newRow("three up stops at two: Z") << 3 << KEY_Z << 72;
    QTest::newRow("three down: ]") << -3 << KEY_RIGHTBRACE << 43;
    QTest::newRow("five down stops at three: ]") << -5 << KEY_RIGHTBRACE << 43;
}

void TestComputerKeys::octaveShiftAndBounds() {
    QFETCH(int, octaves);
    QFETCH(int, evdev);
    QFETCH(int, note);

    shift(octaves);
    QVERIFY(recording_->messages().empty());
    press(x11(evdev));
    release(x11(evdev));
    if (note == 0) {
        QVERIFY(recording_->messages().empty());
        QVERIFY(panel_.shownKeys.isEmpty());
        QVERIFY(changes_.isEmpty());
    } else {
        QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(note), noteOffHex(note)}));
    }
    // Shifting back the other way returns to the start.
    shift(-keys_.octaveShift());
    press(x11(KEY_Z));
    QCOMPARE(hexMessages(*recording_).last(), noteOnHex(48));
}

void TestComputerKeys::otherKeysPlayNothing() {
    for (const int evdev : {KEY_A, KEY_F, KEY_K, KEY_APOSTROPHE, KEY_1, KEY_4, KEY_8, KEY_MINUS, KEY_SPACE,
                            KEY_ENTER, KEY_TAB, KEY_ESC, KEY_LEFT, KEY_KP5, KEY_LEFTSHIFT}) {
        QVERIFY2(!keys_.plays(x11(evdev)), qPrintable(QString::number(evdev)));
        press(x11(evdev));
        release(x11(evdev));
    }
    QVERIFY(recording_->messages().empty());
    QCOMPARE(keys_.octaveShift(), 0);
}

// Repeats of a held key, however the platform marks them, strike nothing; nor does a held octave key
// shift again. Once let go, the key plays again.
void TestComputerKeys::heldKeyStrikesOnce() {
    for (int i = 0; i < 5; ++i)
        press(x11(KEY_Z));
    for (int i = 0; i < 3; ++i)
        press(OctaveUpScanCode);
    QCOMPARE(keys_.octaveShift(), 1);
    release(OctaveUpScanCode);
    release(x11(KEY_Z));
    release(x11(KEY_Z));
    press(x11(KEY_Z));
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(48), noteOffHex(48), noteOnHex(60)}));
    QCOMPARE(panel_.shownKeys, (QList<int>{48, 60}));
}

// X11's auto-repeat: a release and a press with one timestamp, the release unmarked. Until settled the
// release ends nothing; the press cancels it. A press at another time is the key struck again.
void TestComputerKeys::repeatPairsWithOneTimestamp() {
    keys_.press(x11(KEY_V), 10, panel_);
    for (std::uint64_t time = 500; time < 700; time += 33) {
        keys_.release(x11(KEY_V), time);
        keys_.press(x11(KEY_V), time, panel_);
        keys_.settle();
    }
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{noteOnHex(53)});
    QVERIFY(lights_.lit(53));

    keys_.release(x11(KEY_V), 800);
    QCOMPARE(recording_->messages().size(), std::size_t(1));
    keys_.press(x11(KEY_V), 801, panel_);
    keys_.release(x11(KEY_V), 900);
    keys_.settle();
    keys_.settle();
    QCOMPARE(hexMessages(*recording_),
             (QList<QByteArray>{noteOnHex(53), noteOffHex(53), noteOnHex(53), noteOffHex(53)}));
    QVERIFY(!lights_.lit(53));
}

// A chord, with the octave shifted while its keys are down: each release ends its own press's note,
// and a note two keys hold sounds and stays lit until both are up.
void TestComputerKeys::releaseEndsWhatThePressStarted() {
    press(x11(KEY_COMMA)); // 60
    press(x11(KEY_Q));     // 60 as well
    press(x11(KEY_E));     // 64
    shift(1);
    press(x11(KEY_C)); // 52 + 12 = 64 as well
    press(x11(KEY_E)); // still down: nothing
    release(x11(KEY_E));
    release(x11(KEY_COMMA));
    QCOMPARE(hexMessages(*recording_),
             (QList<QByteArray>{noteOnHex(60), noteOnHex(60), noteOnHex(64), noteOnHex(64)}));
    QVERIFY(lights_.lit(60) && lights_.lit(64));
    release(x11(KEY_Q));
    QVERIFY(!lights_.lit(60));
    release(x11(KEY_C));
    QCOMPARE(hexMessages(*recording_).mid(4), (QList<QByteArray>{noteOffHex(60), noteOffHex(64)}));
    QCOMPARE(changes_, (QList<int>{60, 64, 60, 64}));
}

void TestComputerKeys::releaseAllAndForgetAll() {
    press(x11(KEY_Z));
    press(x11(KEY_2));
    shift(-2);
    press(x11(KEY_X)); // down, but 26 sounds nothing
    keys_.releaseAll();
    QCOMPARE(hexMessages(*recording_),
             (QList<QByteArray>{noteOnHex(48), noteOnHex(61), noteOffHex(61), noteOffHex(48)}));
    QVERIFY(!lights_.lit(48) && !lights_.lit(61));
    release(x11(KEY_Z));
    release(x11(KEY_2));
    QCOMPARE(recording_->messages().size(), std::size_t(4));

    shift(2);
    press(x11(KEY_X));
    keys_.forgetAll();
    QVERIFY(!lights_.lit(50));
    release(x11(KEY_X));
    keys_.releaseAll();
    QCOMPARE(hexMessages(*recording_).mid(4), QList<QByteArray>{noteOnHex(50)});
}

void TestComputerKeys::lightsCountEachSourceApart() {
    lights_.hold(60, LightSource::Pointer);
    lights_.hold(60, LightSource::Routine);
    lights_.hold(60, LightSource::Routine);
    lights_.release(60, LightSource::Pointer);
    lights_.release(60, LightSource::Pointer); // not held by it: no effect on the others
    lights_.release(60, LightSource::Routine);
    QVERIFY(lights_.lit(60));
    lights_.release(60, LightSource::Routine);
    QVERIFY(!lights_.lit(60));

    lights_.holdOnly(40, LightSource::Pointer);
    lights_.holdOnly(40, LightSource::Pointer);
    lights_.holdOnly(41, LightSource::Pointer);
    lights_.hold(34, LightSource::Pointer); // not a key of the picture
    lights_.hold(82, LightSource::Routine);
    QVERIFY(!lights_.lit(34) && !lights_.lit(82) && !lights_.lit(40) && lights_.lit(41));
    lights_.holdOnly(0, LightSource::Pointer);
    QVERIFY(!lights_.lit(41));
    QCOMPARE(changes_, (QList<int>{60, 60, 40, 40, 41, 41}));
}

QTEST_GUILESS_MAIN(TestComputerKeys)
// The one-row map: the home row's A and the W above it play, Z and X shift the octave, and the keypad's
// keys shift nothing. A key held while the map changes ends the note its press started.
void TestComputerKeys::anotherMapPlaysItsOwnKeys() {
    press(x11(KEY_J)); // 58 in two rows
    shift(2);
    keys_.setMap(keyMapPreset("one-row")->map());
    QCOMPARE(keys_.octaveShift(), 1); // as far as the home row reaches up
    release(x11(KEY_J));
    QVERIFY(!keys_.plays(OctaveDownScanCode));
    press(OctaveDownScanCode);
    release(OctaveDownScanCode);
    QCOMPARE(keys_.octaveShift(), 1);
    press(x11(KEY_Z));
    release(x11(KEY_Z));
    QCOMPARE(keys_.octaveShift(), 0);
    press(x11(KEY_A));
    press(x11(KEY_W));
    release(x11(KEY_A));
    press(x11(KEY_Z));
    release(x11(KEY_Z));
    press(x11(KEY_A));
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(58), noteOffHex(58), noteOnHex(60),
                                                          noteOnHex(61), noteOffHex(60), noteOnHex(48)}));
    QCOMPARE(panel_.shownKeys, (QList<int>{58, 60, 61, 48}));
}

#include "test_computer_keys.moc"
