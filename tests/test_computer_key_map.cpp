/*
 * Checks the maps from computer keys to notes: the table of key names, the presets, the text form
 * of a map, and the editor that changes one. Keys are known by scan code in the map and by XKB
 * name, such as AC01, in the presets and the text, so the first test holds that table against
 * xkbcommon itself. The preset tests work out the expected notes from the layout of a piano. Text
 * is parsed both from chosen cases and from what formatKeyMap() wrote. The editor tests then check
 * each edit three ways: the sentence returned, the map after it, and what undo brings back.
 */
#include "keyboard/ComputerKeyMap.h"
#include "keyboard/KeyNames.h"
#include "midi/MidiChannel.h"
#include "tests/TwoRows.h"

#include <QRandomGenerator>
#include <QTest>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// xkbcommon counts references, and the function that makes an object hands over one. These
// deleters let a unique_ptr give it back, also when a failed QVERIFY leaves the test early.
struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// An unknown name gives 0 rather than a failure. The test of the rows relies on this where it asks
// beyond a row's end, as with AE13 after the twelfth white key, and expects no note there.
std::uint32_t scanCodeOf(const QString& name) {
    const std::string text = name.toStdString();
    const std::optional<std::uint32_t> scanCode = scanCodeNamed(text);
    return scanCode.value_or(0);
}

// The key name of a row's key, counted from 1: ("AB", 3) is "AB03".
QString rowKey(const QString& row, int index) {
    return row + QString("%1").arg(index, 2, 10, QChar('0'));
}

// The keys' labels for the editor's words, as a US layout prints them.
QString usLabel(std::uint32_t scanCode) {
    // The editor asks this function for a key's label. A scan code outside the table gives an
    // empty string, which the editor takes as no label.
    const NamedKey* key = namedKey(scanCode);
    return key ? QString(QChar::fromLatin1(key->usLabel)) : QString();
}

// Scan codes as X11 and xkbcommon count them, 8 above the Linux kernel's key codes. In the
// standard map J plays 58.
constexpr std::uint32_t J = 44;
// Plays 60 in the standard map, as Comma does, so that clearing the note 60 must free two keys.
constexpr std::uint32_t Q = 24;
constexpr std::uint32_t Comma = 59;
// Plays 50 in the standard map. It shows that giving J the same note leaves the note's earlier key
// alone.
constexpr std::uint32_t X = 53;
// A key that the table of named keys does not hold, for the edits that must be refused.
constexpr std::uint32_t Escape = 9;

} // namespace

// The class has no fields: each test builds its own map or editor, so the tests do not depend on
// their order.
class TestComputerKeyMap : public QObject {
    Q_OBJECT

private slots:
    void keyNamesAreXkbcommonsOwn();
    void twoRowsIsTodaysTable();
    void presetsHoldEachKeyOnce();
    void presetRowsAreLaidOutLikeAPiano_data();
    void presetRowsAreLaidOutLikeAPiano();
    void chromaticRowsReachEveryKeyOfThePicture();
    void octaveShiftsReachThePicture_data();
    void octaveShiftsReachThePicture();
    void parsing_data();
    void parsing();
    void randomBytesAreAnErrorNotAMap();
    void writtenMapsReadBackTheSame();
    void assigningAKeyMovesIt();
    void clearingANoteAndUndoingIt();
    void octaveKeysAreTakenFromTheNotes();
    void undoStepsBackThroughEveryEdit();
    void keysNoMapHoldsAreRefused();
    void aKeyWithoutALabelIsToldByItsName();
};

void TestComputerKeyMap::keyNamesAreXkbcommonsOwn() {
    // The names against xkbcommon's own keycodes, and the US labels against what its US layout prints.
    const std::unique_ptr<xkb_context, ContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    QVERIFY(context);
    // Rules, model, layout, variant and options. Compiling the keymap reads the system's XKB data,
    // so the test needs that data installed.
    const xkb_rule_names names{"evdev", "pc105", "us", "", nullptr};
    const std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    QVERIFY(keymap);
    std::set<std::uint32_t> scanCodes;
    std::set<std::string_view> seen;
    for (const NamedKey& key : NamedKeys) {
        const std::string name(key.name);
        // insert() reports false for a value already there, so a name that stands twice in the
        // table fails here, and a scan code that does so fails on the next line.
        QVERIFY2(seen.insert(key.name).second, name.c_str());
        QVERIFY2(scanCodes.insert(key.scanCode).second, name.c_str());
        QCOMPARE(xkb_keymap_key_by_name(keymap.get(), name.c_str()), key.scanCode);
        // Compares addresses: the lookup must return the table's own entry, and not merely one
        // that looks the same.
        QCOMPARE(namedKey(key.scanCode), &key);
        bool printsLabel = false;
        // Levels 0 and 1 are the key without and with Shift. The label is compared in lower case,
        // so the letter J is found as the "j" of level 0, and it is enough that one of the two
        // levels matches.
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* symbols = nullptr;
            // The symbol is read only where the level holds exactly one, since with none there
            // would be nothing to read at symbols[0].
            if (xkb_keymap_key_get_syms_by_level(keymap.get(), key.scanCode, 0, level, &symbols) == 1)
                printsLabel =
                    printsLabel || xkb_keysym_to_utf32(symbols[0]) ==
                                       static_cast<std::uint32_t>(QChar(key.usLabel).toLower().unicode());
        }
        QVERIFY2(printsLabel, name.c_str());
    }
    // Names match exactly: a number no key has is refused, and so is a real name in lower case.
    QVERIFY(!scanCodeNamed("AC99"));
    QVERIFY(!scanCodeNamed("ac01"));
}

void TestComputerKeyMap::twoRowsIsTodaysTable() {
    const ComputerKeyMap map = ComputerKeyMap::standard();
    // The sizes are compared first, as the loop uses one index for both tables. The order of the
    // keys has to agree as well, not only the pairs of key and note.
    QCOMPARE(map.keys.size(), ComputerKeyPlaces.size());
    for (std::size_t i = 0; i < ComputerKeyPlaces.size(); ++i) {
        QCOMPARE(map.keys[i].scanCode, ComputerKeyPlaces[i].scanCode);
        QCOMPARE(map.keys[i].note, ComputerKeyPlaces[i].note);
        QCOMPARE(namedKey(map.keys[i].scanCode)->usLabel, ComputerKeyPlaces[i].usLabel);
    }
    QCOMPARE(map.octaveDown, OctaveDownScanCode);
    QCOMPARE(map.octaveUp, OctaveUpScanCode);
    QCOMPARE(keyMapPreset("two-rows")->map(), map);
}

void TestComputerKeyMap::presetsHoldEachKeyOnce() {
    std::set<std::string_view> names;
    for (const KeyMapPreset& preset : KeyMapPresets) {
        QVERIFY(names.insert(preset.name).second);
        QCOMPARE(keyMapPreset(preset.name), &preset);
        // The set starts with the two octave keys, and its size of 2 shows that they differ. Each
        // key that plays must then be new to it, so no key plays twice or both plays and shifts.
        std::set<std::string_view> keys{preset.octaveDown, preset.octaveUp};
        QCOMPARE(keys.size(), 2U);
        for (const PresetKey& key : preset.keys) {
            QVERIFY2(namedKey(key.key), std::string(key.key).c_str());
            QVERIFY2(keys.insert(key.key).second, std::string(key.key).c_str());
            // A preset's notes, before any octave shift, must lie within the picture of the
            // keyboard.
            QVERIFY(LowestNote <= key.note && key.note <= HighestNote);
        }
        QVERIFY(namedKey(preset.octaveDown) && namedKey(preset.octaveUp));
    }
    // Presets are found by their exact name, which here is "two-rows".
    QVERIFY(!keyMapPreset("Two rows"));
}

void TestComputerKeyMap::presetRowsAreLaidOutLikeAPiano_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("whiteRow");
    QTest::addColumn<QString>("blackRow");
    QTest::addColumn<int>("whiteKeys"); // from the row's first key
    QTest::addColumn<int>("blackKeys");
    QTest::addColumn<int>("firstNote");
    QTest::addColumn<bool>("wholePreset"); // the preset holds these rows' keys and no others

    // Ten white keys from 48 run C to E over an octave and a third, ending at 64. Black keys
    // follow C, D, F, G, A, C and D, which makes 7.
    QTest::newRow("two rows, bottom") << "two-rows"
                                      << "AB"
                                      << "AC" << 10 << 7 << 48 << false;
    QTest::newRow("two rows, top") << "two-rows"
                                   << "AD"
                                   << "AE" << 12 << 8 << 60 << false;
    // Eleven white keys from 60 end on the F at 77. The preset has no other row, so its size can
    // be checked as well.
    QTest::newRow("one row") << "one-row"
                             << "AC"
                             << "AD" << 11 << 7 << 60 << true;
}

void TestComputerKeyMap::presetRowsAreLaidOutLikeAPiano() {
    QFETCH(QString, preset);
    QFETCH(QString, whiteRow);
    QFETCH(QString, blackRow);
    QFETCH(int, whiteKeys);
    QFETCH(int, blackKeys);
    QFETCH(int, firstNote);
    QFETCH(bool, wholePreset);

    const ComputerKeyMap map = keyMapPreset(preset.toStdString())->map();
    // The semitones of an octave's white keys above its C. The loop goes round this table every
    // seven keys, so the row has to begin on a C, which the next line makes sure of.
    constexpr std::array<int, 7> WhiteSteps{0, 2, 4, 5, 7, 9, 11}; // from C
    QCOMPARE(firstNote % 12, 0);
    int blackFound = 0;
    for (int i = 0; i < whiteKeys; ++i) {
        // For the ninth key of the bottom row, i is 8: 48 + 12 * 1 + WhiteSteps[1] = 62, the D of
        // the second octave.
        const int note = firstNote + 12 * (i / 7) + WhiteSteps[i % 7];
        QCOMPARE(map.noteOf(scanCodeOf(rowKey(whiteRow, i + 1))), note);
        // The key of the row above, between this white key and the next, plays the black key between.
        const std::optional<std::int32_t> above = map.noteOf(scanCodeOf(rowKey(blackRow, i + 2)));
        // No black key follows the row's last white key, nor lies between E and F, whose steps 4
        // and 5 are one apart. From B to C the table wraps from 11 to 0, where the comparison of
        // steps would wrongly see a gap, so that case is excluded by its index.
        const bool blackBetween =
            i + 1 < whiteKeys && WhiteSteps[(i + 1) % 7] != WhiteSteps[i % 7] + 1 && (i + 1) % 7 != 0;
        // The upper row is offset by one: the key above and between AB01 and AB02 is AC02, which
        // plays 49. Where the piano has no black key, as between E and F, the key above must play
        // nothing.
        if (blackBetween) {
            QCOMPARE(above, note + 1);
            ++blackFound;
        } else {
            QVERIFY2(!above, qPrintable(rowKey(blackRow, i + 2)));
        }
    }
    // Guards the rule used in the loop itself: it must have found as many black keys as the table
    // says.
    QCOMPARE(blackFound, blackKeys);
    if (wholePreset)
        QCOMPARE(map.keys.size(), static_cast<std::size_t>(whiteKeys + blackKeys));
}

void TestComputerKeyMap::chromaticRowsReachEveryKeyOfThePicture() {
    const ComputerKeyMap map = keyMapPreset("chromatic")->map();
    // Row by row from the bottom, each left to right: one semitone a key, every note once.
    const std::vector<QString> rows{
        "AB01", "AB02", "AB03", "AB04", "AB05", "AB06", "AB07", "AB08", "AB09", "AB10", "AC01", "AC02",
        "AC03", "AC04", "AC05", "AC06", "AC07", "AC08", "AC09", "AC10", "AC11", "BKSL", "AD01", "AD02",
        "AD03", "AD04", "AD05", "AD06", "AD07", "AD08", "AD09", "AD10", "AD11", "AD12", "TLDE", "AE01",
        "AE02", "AE03", "AE04", "AE05", "AE06", "AE07", "AE08", "AE09", "AE10", "AE11", "AE12"};
    // Together with the loop this shows that the preset holds these 47 keys and no others, as a
    // map of the same size has no room for one more.
    QCOMPARE(map.keys.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(map.noteOf(scanCodeOf(rows[i])), LowestNote + static_cast<int>(i));
    // The row of notes ends exactly at the top of the picture: 35 + 47 - 1 = 81.
    QCOMPARE(LowestNote + static_cast<int>(rows.size()) - 1, HighestNote);
    QCOMPARE(map.octaveDown, OctaveDownScanCode);
    QCOMPARE(map.octaveUp, OctaveUpScanCode);
}

void TestComputerKeyMap::octaveShiftsReachThePicture_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");

    // Two rows, 48 to 79: three octaves down the top row's ] still plays 43, two up the Z plays 72.
    QTest::newRow("two rows") << "two-rows" << -3 << 2;
    // Shifted three octaves down, 77 becomes 41, still in the picture from 35 to 81, while a
    // fourth would make it 29. One octave up 60 becomes 72, and two would make it 84.
    QTest::newRow("one row, 60 to 77") << "one-row" << -3 << 1;
    // At three octaves down the highest key plays 45, and at three up the lowest plays 71. One
    // more either way gives 33 or 83, with nothing left in the picture.
    QTest::newRow("chromatic, 35 to 81") << "chromatic" << -3 << 3;
}

void TestComputerKeyMap::octaveShiftsReachThePicture() {
    QFETCH(QString, preset);
    QFETCH(int, lowest);
    QFETCH(int, highest);

    const OctaveShifts shifts = keyMapPreset(preset.toStdString())->map().octaveShifts();
    QCOMPARE(shifts.lowest, lowest);
    QCOMPARE(shifts.highest, highest);
    // A map without keys has no note to keep in the picture, so it allows no shift in either
    // direction.
    const OctaveShifts none = ComputerKeyMap().octaveShifts();
    QCOMPARE(none.lowest, 0);
    QCOMPARE(none.highest, 0);
}

void TestComputerKeyMap::parsing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QByteArray>("keys"); // "KEY NOTE ..." of the map read, then the octave keys
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");

    QTest::newRow("good lines") << QByteArray("AC01 60\nAD02 61\noctave-down AB01\noctave-up AB02\n") << true
                                << QByteArray("AC01 60 AD02 61 down AB01 up AB02") << 0 << QString();
    // Leading blanks, a tab between the words, a comment after a note, a CR before the newline and
    // a last line without one must all be accepted. KPSU and KPAD take the ends of the range of
    // notes, 0 and 127.
    QTest::newRow("comments and blanks")
        << QByteArray("# my map\n\n  AC07\t50   # J plays 50\r\n\t\n#AC01 60\nKPSU 0\nKPAD 127") << true
        << QByteArray("AC07 50 KPSU 0 KPAD 127") << 0 << QString();
    // A map in which no key plays is valid, and so is not the same as a text that fails to parse.
    QTest::newRow("nothing") << QByteArray("# no key plays\n") << true << QByteArray() << 0 << QString();
    QTest::newRow("a key named twice") << QByteArray("AC01 60\n\nAC01 61\n") << false << QByteArray() << 3
                                       << "AC01 is named twice, here and on line 1";
    // A key may have one use only, and the check works in this order too, with the octave line
    // before the note.
    QTest::newRow("an octave key that plays")
        << QByteArray("octave-up KPAD\nKPAD 60\n") << false << QByteArray() << 2
        << "KPAD is named twice, here and on line 1";
    // The line may not be repeated even for a different key; the second does not replace the
    // first.
    QTest::newRow("two octave-up lines") << QByteArray("octave-up KPAD\noctave-up KPSU\n") << false
                                         << QByteArray() << 2 << "a second octave-up line";
    QTest::newRow("a note too high") << QByteArray("AC01 60\nAC02 128\n") << false << QByteArray() << 2
                                     << "note \"128\" is not a number from 0 to 127";
    QTest::newRow("a negative note") << QByteArray("AC01 -1\n") << false << QByteArray() << 1
                                     << "note \"-1\" is not a number from 0 to 127";
    QTest::newRow("not a number") << QByteArray("AC01 60a\n") << false << QByteArray() << 1
                                  << "note \"60a\" is not a number from 0 to 127";
    QTest::newRow("an unknown key name")
        << QByteArray("AC01 60\nAC99 61\n") << false << QByteArray() << 2 << "\"AC99\" is no key name";
    // The two bytes are the letter Ä in UTF-8. The literal is split because C, 0 and 1 are
    // hexadecimal digits and would otherwise be read as part of the escape. The message must show
    // the letter and not its bytes.
    QTest::newRow("a name not in ASCII")
        << QByteArray("\xC3\x84"
                      "C01 60\n")
        << false << QByteArray() << 1 << QString::fromUtf8("\"\u00C4C01\" is no key name");
    QTest::newRow("names are upper case")
        << QByteArray("ac01 60\n") << false << QByteArray() << 1 << "\"ac01\" is no key name";
    QTest::newRow("a key without a note")
        << QByteArray("AC01\n") << false << QByteArray() << 1
        << "expected a key name and a note, or octave-down or octave-up and "
           "a key name";
    QTest::newRow("three words")
        << QByteArray("AC01 60 61\n") << false << QByteArray() << 1
        << "expected a key name and a note, or octave-down or octave-up and a key name";
    // "AC01 60 #" has 9 characters, so the filling makes the line exactly as long as allowed; the
    // newline does not count.
    QTest::newRow("a line as long as allowed")
        << QByteArray("AC01 60 #" + QByteArray(MaxKeyMapLineLength - 9, 'x') + "\n") << true
        << QByteArray("AC01 60") << 0 << QString();
    // The # and the filling together are one character over the limit, which holds for comments as
    // well.
    QTest::newRow("a line too long") << QByteArray("AC01 60\n#" + QByteArray(MaxKeyMapLineLength, 'x') + "\n")
                                     << false << QByteArray() << 2
                                     << "the line is longer than 200 characters";
    // The length is given because the constructor would otherwise stop at the NUL: 8 bytes for the
    // first line, 4 for AC02, 1 for the NUL and 4 for the rest make 17.
    QTest::newRow("a NUL") << QByteArray("AC01 60\nAC02\0 62\n", 17) << false << QByteArray() << 2
                           << "the line holds a control character";
    // Begins with a good line, yet nothing of it may be kept. The error concerns the text as a
    // whole, so its line is 0.
    QByteArray tenMegabytes(10 * 1024 * 1024, ' ');
    tenMegabytes.prepend("AC01 60\n");
    QTest::newRow("10 MB") << tenMegabytes << false << QByteArray() << 0
                           << "is larger than 64 KiB, too large for a key map";
}

void TestComputerKeyMap::parsing() {
    QFETCH(QByteArray, text);
    QFETCH(bool, parses);
    QFETCH(QByteArray, keys);
    QFETCH(int, line);
    QFETCH(QString, error);

    const KeyMapParse parse = parseKeyMap(text);
    QCOMPARE(parse.error, error);
    QCOMPARE(parse.line, line);
    QCOMPARE(parse.map.has_value(), parses);
    if (!parse.map)
        return;
    QByteArrayList read;
    // Writes the map back as words in its own order, so the row also checks that keys stay in the
    // order of the lines. The names are read up to a terminating NUL, which the table's names must
    // therefore have.
    for (const ComputerKeyMap::Key& key : parse.map->keys)
        read << QByteArray(namedKey(key.scanCode)->name.data()) << QByteArray::number(key.note);
    if (parse.map->octaveDown)
        read << "down" << QByteArray(namedKey(*parse.map->octaveDown)->name.data());
    if (parse.map->octaveUp)
        read << "up" << QByteArray(namedKey(*parse.map->octaveUp)->name.data());
    QCOMPARE(read.join(' '), keys);
}

void TestComputerKeyMap::randomBytesAreAnErrorNotAMap() {
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(38);
    for (int round = 0; round < 50; ++round) {
        QByteArray bytes(4096, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = static_cast<char>(random.bounded(256));
        const KeyMapParse parse = parseKeyMap(bytes);
        QVERIFY(!parse.map);
        QVERIFY(parse.line >= 1);
        QVERIFY(!parse.error.isEmpty());
    }
}

void TestComputerKeyMap::writtenMapsReadBackTheSame() {
    std::vector<ComputerKeyMap> maps;
    for (const KeyMapPreset& preset : KeyMapPresets)
        maps.push_back(preset.map());
    // A map with only one octave key, and below it one with nothing at all, as formatting must
    // leave out the lines for what is not set.
    ComputerKeyMap noOctaveKeys = ComputerKeyMap::standard();
    noOctaveKeys.octaveDown.reset();
    maps.push_back(noOctaveKeys);
    maps.push_back({});
    for (const ComputerKeyMap& map : maps) {
        const KeyMapParse parse = parseKeyMap(formatKeyMap(map));
        QCOMPARE(parse.error, QString());
        QCOMPARE(parse.map, map);
    }
    // The octave lines come before the notes. Each line ends in a newline, so the search also
    // shows that these three follow one another directly.
    QVERIFY(
        formatKeyMap(ComputerKeyMap::standard()).contains("\noctave-down KPSU\noctave-up KPAD\nAB01 48\n"));
}

void TestComputerKeyMap::assigningAKeyMovesIt() {
    KeyMapEditor editor(ComputerKeyMap::standard(), usLabel);
    QCOMPARE(editor.assignKey(50, J), QString("J plays 50"));
    QCOMPARE(editor.map().noteOf(J), 50);
    // J no longer plays its old note; the note's other key (X) still plays it.
    QVERIFY(std::ranges::none_of(editor.map().keys, [](const auto& key) { return key.note == 58; }));
    QCOMPARE(editor.map().noteOf(X), 50);
    // The key was moved and not added, so the number of keys stays the same.
    QCOMPARE(editor.map().keys.size(), ComputerKeyPlaces.size());
    // undo() tells the sentence of the edit it takes back, after "Undone: ". The map must then
    // equal the first one in full, the order of its keys included.
    QCOMPARE(editor.undo(), QString("Undone: J plays 50"));
    QCOMPARE(editor.map(), ComputerKeyMap::standard());
    QVERIFY(!editor.canUndo());
}

void TestComputerKeyMap::clearingANoteAndUndoingIt() {
    KeyMapEditor editor(ComputerKeyMap::standard(), usLabel);
    // Two keys play this note, Q in the top row and the comma in the bottom one, and both must
    // lose it in one edit.
    QCOMPARE(editor.clearNote(60), QString("No key plays 60"));
    QVERIFY(!editor.map().noteOf(Q));
    QVERIFY(!editor.map().noteOf(Comma));
    QCOMPARE(editor.map().keys.size(), ComputerKeyPlaces.size() - 2);
    // Clearing a note no key plays is no step.
    QCOMPARE(editor.clearNote(60), QString("No key plays 60"));
    // One undo restores both keys. That the next one finds nothing shows that the second clearing,
    // which changed nothing, was not recorded.
    QVERIFY(editor.undo());
    QCOMPARE(editor.map(), ComputerKeyMap::standard());
    QVERIFY(!editor.undo());
}

void TestComputerKeyMap::octaveKeysAreTakenFromTheNotes() {
    KeyMapEditor editor(ComputerKeyMap::standard(), usLabel);
    // J gives up its note 58 and takes the place of the key that shifted up before.
    QCOMPARE(editor.setOctaveKey(true, J), QString("J shifts the octave up"));
    QCOMPARE(editor.map().octaveUp, J);
    QVERIFY(!editor.map().noteOf(J));
    // Moving J to the other direction leaves no key for octave up; the earlier one does not come
    // back.
    QCOMPARE(editor.setOctaveKey(false, J), QString("J shifts the octave down"));
    QCOMPARE(editor.map().octaveDown, J);
    QVERIFY(!editor.map().octaveUp);
    // An octave key that is given a note shifts nothing any more.
    QCOMPARE(editor.assignKey(58, J), QString("J plays 58"));
    QVERIFY(!editor.map().octaveDown);
    QVERIFY(editor.map().holds(J));
    // The key that shifted down at first was replaced by J and is in no use now, even though J has
    // since gone back to playing.
    QVERIFY(!editor.map().holds(OctaveDownScanCode));
}

void TestComputerKeyMap::undoStepsBackThroughEveryEdit() {
    KeyMapEditor editor(ComputerKeyMap::standard(), usLabel);
    // The map after each edit: entry 0 is the standard one, entry 1 has J on 50, and entry 2 also
    // has Q as the octave key.
    std::vector<ComputerKeyMap> before{editor.map()};
    QVERIFY(editor.assignKey(50, J));
    before.push_back(editor.map());
    QVERIFY(editor.setOctaveKey(true, Q));
    before.push_back(editor.map());
    // Takes the note from both J and X. The edit is not stored in before, since the next undo must
    // lead back to entry 2.
    editor.clearNote(50);
    QCOMPARE(editor.undo(), QString("Undone: No key plays 50"));
    QCOMPARE(editor.map(), before[2]);
    QCOMPARE(editor.undo(), QString("Undone: Q shifts the octave up"));
    QCOMPARE(editor.map(), before[1]);
    // An edit after an undo goes on from the map as it is then.
    QVERIFY(editor.assignKey(51, Q));
    // Takes back only the edit made after the undos, so the older step with J must still be there
    // to undo.
    QVERIFY(editor.undo());
    QCOMPARE(editor.map(), before[1]);
    QCOMPARE(editor.undo(), QString("Undone: J plays 50"));
    QCOMPARE(editor.map(), before[0]);
    QVERIFY(!editor.canUndo());
    // With no step left the answer is an empty optional and not an empty sentence, so a caller can
    // tell the two apart.
    QCOMPARE(editor.undo(), std::nullopt);
}

void TestComputerKeyMap::keysNoMapHoldsAreRefused() {
    KeyMapEditor editor(ComputerKeyMap::standard(), usLabel);
    // A refusal is an empty optional, given for a key outside the table and for a note above 127.
    // The checks at the end show that neither left a change or a step behind.
    QCOMPARE(editor.assignKey(50, Escape), std::nullopt);
    QCOMPARE(editor.setOctaveKey(true, Escape), std::nullopt);
    QCOMPARE(editor.assignKey(128, J), std::nullopt);
    // A key given the note it plays already changes nothing to undo.
    QCOMPARE(editor.assignKey(58, J), QString("J plays 58"));
    // The sentence is given as for any edit, but a step that changes nothing would make the next
    // undo seem to do nothing.
    QVERIFY(!editor.canUndo());
    QCOMPARE(editor.map(), ComputerKeyMap::standard());
}

void TestComputerKeyMap::aKeyWithoutALabelIsToldByItsName() {
    // Stands for a keyboard whose layout prints ж on the J key. Every other key gets an empty
    // label, for which the editor falls back to the key's XKB name, AD01 for Q.
    KeyMapEditor editor(ComputerKeyMap::standard(),
                        [](std::uint32_t scanCode) { return scanCode == J ? QString("ж") : QString(); });
    QCOMPARE(editor.assignKey(50, J), QString("ж plays 50"));
    QCOMPARE(editor.assignKey(51, Q), QString("AD01 plays 51"));
}

// Scan codes are passed in as plain numbers and no key is pressed, so a QCoreApplication without a
// display is enough.
QTEST_GUILESS_MAIN(TestComputerKeyMap)
#include "test_computer_key_map.moc"
