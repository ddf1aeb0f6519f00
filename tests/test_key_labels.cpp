/*
 * Checks the labels KeyLabels gives to computer keys against keymaps that xkbcommon compiles from
 * layout names. The tests that need a real layout build a Keymap, pass its state to KeyLabels::of,
 * and ask the result for the label of a scan code, or of a note under an octave shift and a key
 * map. The built-in KeyLabels::us is held to the same expectations, and needs no keymap. A layout
 * that fails to compile leaves a null state, so each test verifies the state before reading labels
 * from it.
 */
#include "keyboard/ComputerKeys.h"
#include "keyboard/KeyLabels.h"
#include "tests/TwoRows.h"

#include <QTest>

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace {

// These deleters let unique_ptr drop the one reference that each xkb "new" call hands over.
// unique_ptr skips the deleter for null, so a failed step needs no special case.
struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct StateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};

// A keyboard map compiled by xkbcommon from its names, as a desktop configures one, and its state.
class Keymap {
public:
    // Each step runs only if the one before it succeeded, so a failure anywhere ends as a null
    // state() instead of a crash. The layout may be a comma-separated list such as "us,fr", which
    // gives one keymap with layouts 0 and 1.
    Keymap(const char* layout, const char* variant)
        : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
        // The evdev rules number keys as the kernel's code plus 8, which scanCodeOf relies on.
        const xkb_rule_names names{"evdev", "pc105", layout, variant, nullptr};
        keymap_.reset(context_
                          ? xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                          : nullptr);
        if (keymap_)
            state_.reset(xkb_state_new(keymap_.get()));
    }
    xkb_state* state() const { return state_.get(); }

private:
    // Members are destroyed in reverse order, so the state goes first, then the keymap, then the
    // context they came from.
    std::unique_ptr<xkb_context, ContextDeleter> context_;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap_;
    std::unique_ptr<xkb_state, StateDeleter> state_;
};

// XKB keycodes lie 8 above the kernel's evdev codes: KEY_Q is 16, so its scan code is 24.
constexpr std::uint32_t scanCodeOf(int evdev) {
    return static_cast<std::uint32_t>(evdev + 8);
}

} // namespace

class TestKeyLabels : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in _data fills a table, then its partner runs
    // once for each row.
    void eachLayoutPrintsItsOwn_data();
    void eachLayoutPrintsItsOwn();
    void usLettersAreTheUsLayout();
    void theActiveLayoutCountsNotTheModifiers();
    void labelsFollowTheOctaveShift_data();
    void labelsFollowTheOctaveShift();
    void labelsFollowTheMap_data();
    void labelsFollowTheMap();
    void keypadKeysPrintWhatNumLockTypes();
};

void TestKeyLabels::eachLayoutPrintsItsOwn_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("evdev"); // the key's place, by the US key there
    QTest::addColumn<QString>("label");

    struct Place {
        const char* name;
        int evdev;
        // The order must match the layouts array below, because one index picks both the layout
        // and its expected label.
        std::array<const char*, 4> labels; // US, French, German, Dvorak
    };
    const std::array<Place, 9> places{{
        {"Q", KEY_Q, {"Q", "A", "Q", "'"}},
        {"Y", KEY_Y, {"Y", "Y", "Z", "F"}},
        {"Z", KEY_Z, {"Z", "W", "Y", ";"}},
        {"E", KEY_E, {"E", "E", "E", "."}},
        {"2", KEY_2, {"2", "\u00E9", "2", "2"}}, // French: é, with 2 on Shift, as its cap shows it
        {"9", KEY_9, {"9", "\u00E7", "9", "9"}},
        {"[", KEY_LEFTBRACE, {"[", "^", "\u00DC", "/"}}, // French: a dead key, by its mark
        {",", KEY_COMMA, {",", ";", ",", "W"}},
        {"=", KEY_EQUAL, {"=", "=", "\u00B4", "]"}},
    }};
    const std::array<std::array<const char*, 3>, 4> layouts{
        {{"US", "us", ""}, {"French", "fr", ""}, {"German", "de", ""}, {"Dvorak", "us", "dvorak"}}};
    // Nine places in four layouts give 36 rows, each named after its layout and the US key in that
    // place.
    for (const Place& place : places) {
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            QTest::addRow("%s, %s's place", layouts[i][0], place.name)
                << layouts[i][1] << layouts[i][2] << place.evdev << QString::fromUtf8(place.labels[i]);
        }
    }
}

// The key in each place is labelled with what it prints in the layout, in upper case.
void TestKeyLabels::eachLayoutPrintsItsOwn() {
    QFETCH(QString, layout);
    QFETCH(QString, variant);
    QFETCH(int, evdev);
    QFETCH(QString, label);
    // The qPrintable buffers last only until the end of this statement, which is enough because
    // the names are read during construction.
    const Keymap keymap(qPrintable(layout), qPrintable(variant));
    QVERIFY2(keymap.state(), "the keymap does not compile (is xkb-data installed?)");
    QCOMPARE(KeyLabels::of(keymap.state()).label(scanCodeOf(evdev)), label);
}

// The labels for when no keyboard map can be read are what the US layout prints, key for key.
void TestKeyLabels::usLettersAreTheUsLayout() {
    const Keymap us("us", "");
    QVERIFY(us.state());
    const KeyLabels fromKeymap = KeyLabels::of(us.state());
    // Comparing key by key first makes a failure show the two differing labels; the equality check
    // after the loop can only report that something differs.
    for (const ComputerKeyPlace& place : ComputerKeyPlaces)
        QCOMPARE(KeyLabels::us().label(place.scanCode), fromKeymap.label(place.scanCode));
    QVERIFY(KeyLabels::us() == fromKeymap);
}

// With two layouts configured, the labels are those of the one switched to; Shift held while the map
// is read changes nothing.
void TestKeyLabels::theActiveLayoutCountsNotTheModifiers() {
    const Keymap both("us,fr", "");
    QVERIFY(both.state());
    xkb_state* state = both.state();
    QCOMPARE(KeyLabels::of(state).label(scanCodeOf(KEY_Q)), "Q");
    // xkbcommon returns the modifier's index, while the state update takes a bit mask, hence the
    // shift.
    const xkb_mod_mask_t shift =
        1u << xkb_keymap_mod_get_index(xkb_state_get_keymap(state), XKB_MOD_NAME_SHIFT);
    // The arguments are the depressed, latched and locked modifiers, then the depressed, latched
    // and locked layouts. Shift is held here, so typing this key would give "@", yet the label has
    // to stay "2".
    xkb_state_update_mask(state, shift, 0, 0, 0, 0, 0);
    QCOMPARE(KeyLabels::of(state).label(scanCodeOf(KEY_2)), "2");
    // Releases Shift and locks layout 1, the French one, where the key in Q's place prints "A".
    xkb_state_update_mask(state, 0, 0, 0, 0, 0, 1);
    QCOMPARE(KeyLabels::of(state).label(scanCodeOf(KEY_Q)), "A");
    const Keymap french("fr", "");
    QVERIFY(KeyLabels::of(state) == KeyLabels::of(french.state()));
}

// A shift moves each key by 12 notes, so a note's label is that of note - 12 * shift in the
// unshifted map: 81 up two is 57, N, and 43 down three is 79, "]". Unshifted, the keys reach 48 to
// 79. Where both rows play a note, as at 60 and 64, the upper row's key is expected.
void TestKeyLabels::labelsFollowTheOctaveShift_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("shift");
    QTest::addColumn<QString>("label");

    QTest::newRow("60: Q, not the bottom row's comma") << 60 << 0 << "Q";
    QTest::newRow("64: E, not /") << 64 << 0 << "E";
    QTest::newRow("48: Z") << 48 << 0 << "Z";
    QTest::newRow("59: M, the bottom row alone") << 59 << 0 << "M";
    QTest::newRow("79: ]") << 79 << 0 << "]";
    QTest::newRow("80: out of reach") << 80 << 0 << "";
    QTest::newRow("47: out of reach") << 47 << 0 << "";
    QTest::newRow("up one: Q plays 72") << 72 << 1 << "Q";
    QTest::newRow("up one: Z plays 60") << 60 << 1 << "Z";
    QTest::newRow("up one: 59 out of reach") << 59 << 1 << "";
    QTest::newRow("up two: N plays 81") << 81 << 2 << "N";
    QTest::newRow("down one: Z plays 36") << 36 << -1 << "Z";
    QTest::newRow("down one: 35 out of reach") << 35 << -1 << "";
    QTest::newRow("down three: ] plays 43") << 43 << -3 << "]";
    QTest::newRow("down three: Q plays 24, below the picture") << 24 << -3 << "Q";
}

// The label goes with the note the key plays after the keypad's octave shift.
void TestKeyLabels::labelsFollowTheOctaveShift() {
    QFETCH(int, note);
    QFETCH(int, shift);
    QFETCH(QString, label);
    QCOMPARE(KeyLabels::us().labelFor(note, shift), label);
}

// The note picks a key through the preset, then the layout decides what that key prints. In
// one-row, 60 falls on the key in A's place, which reads "A" in US and "Q" in French. The octave
// shift applies here too: 84 up one is 72, K.
void TestKeyLabels::labelsFollowTheMap_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("note");
    QTest::addColumn<int>("shift");
    QTest::addColumn<QString>("label");

    QTest::newRow("one row, US: A plays 60") << "us"
                                             << "one-row" << 60 << 0 << "A";
    QTest::newRow("one row, US: W plays 61") << "us"
                                             << "one-row" << 61 << 0 << "W";
    QTest::newRow("one row, US: ' plays 77") << "us"
                                             << "one-row" << 77 << 0 << "'";
    QTest::newRow("one row, French: Q's place plays 60") << "fr"
                                                         << "one-row" << 60 << 0 << "Q";
    QTest::newRow("one row, French: Z's place plays 61") << "fr"
                                                         << "one-row" << 61 << 0 << "Z";
    QTest::newRow("one row, up one: K plays 84") << "us"
                                                 << "one-row" << 84 << 1 << "K";
    QTest::newRow("one row: 59 out of reach") << "us"
                                              << "one-row" << 59 << 0 << "";
    QTest::newRow("chromatic, US: Z plays 35") << "us"
                                               << "chromatic" << 35 << 0 << "Z";
    QTest::newRow("chromatic, US: the key left of 1 plays 69") << "us"
                                                               << "chromatic" << 69 << 0 << "`";
    QTest::newRow("chromatic, German: = 's place plays 81") << "de"
                                                            << "chromatic" << 81 << 0 << "\u00B4";
}

// Every key a map may hold has its label, and the note's label is its key's in that map.
void TestKeyLabels::labelsFollowTheMap() {
    QFETCH(QString, layout);
    QFETCH(QString, preset);
    QFETCH(int, note);
    QFETCH(int, shift);
    QFETCH(QString, label);
    const Keymap keymap(qPrintable(layout), "");
    QVERIFY(keymap.state());
    // The preset is dereferenced straight away, so every name in the preset column must be one
    // that keyMapPreset knows.
    const ComputerKeyMap map = keyMapPreset(preset.toStdString())->map();
    QCOMPARE(KeyLabels::of(keymap.state()).labelFor(note, shift, map), label);
    // The built-in labels are US ones, so they can only be compared on the US rows.
    if (layout == "us")
        QCOMPARE(KeyLabels::us().labelFor(note, shift, map), label);
}

// A keypad digit's first level moves the cursor (NumLock off); its label is the digit.
void TestKeyLabels::keypadKeysPrintWhatNumLockTypes() {
    const Keymap us("us", "");
    QVERIFY(us.state());
    // A new state has NumLock off, so the plain symbol for KEY_KP7 would be Home; the labels must
    // come from the NumLock level instead.
    const KeyLabels labels = KeyLabels::of(us.state());
    QCOMPARE(labels.label(scanCodeOf(KEY_KP7)), "7");
    QCOMPARE(labels.label(scanCodeOf(KEY_KP0)), "0");
    QCOMPARE(labels.label(scanCodeOf(KEY_KPDOT)), ".");
    QCOMPARE(labels.label(scanCodeOf(KEY_KPMINUS)), "-");
    QCOMPARE(labels.label(scanCodeOf(KEY_ENTER)), ""); // no key a map holds
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestKeyLabels)
#include "test_key_labels.moc"
