#include "keyboard/KeyLookup.h"
#include "keyboard/KeyboardPicture.h"
#include "tests/KeyMap.h"
#include "tests/Recording.h"

#include <QRect>
#include <QRegion>
#include <QStringList>
#include <QTest>

#include <limits>
#include <map>

namespace {

constexpr int Click = 0;
constexpr int Move = 1;

// Stands in for the window: a strike mode to read and a log of what the readouts were given. The
// "Key #" entry notes how many messages had gone out by then.
class FakePanel final : public KeyboardPanel {
public:
    explicit FakePanel(const RecordingOutput& recording)
        : KeyboardPanel{
              .readStrikeMode = [this] { return mode; },
              .showX = [this](std::int32_t x) { shown << QStringLiteral("x %1").arg(x); },
              .showY = [this](std::int32_t y) { shown << QStringLiteral("y %1").arg(y); },
              .showKeyNumber =
                  [this](std::int32_t note) {
                      shown << QStringLiteral("key %1 after %2 sent")
                                   .arg(note)
                                   .arg(recording_.messages().size());
                  },
          }
        , recording_(recording) {}

    int mode = Click;
    QStringList shown;

private:
    const RecordingOutput& recording_;
};

} // namespace

class TestKeyLookup : public QObject {
    Q_OBJECT

private slots:
    void init();

    void keyMapCornersAndJustOutside_data();
    void keyMapCornersAndJustOutside();
    void edgeCases_data();
    void edgeCases();
    void everyPositionFollowsTheKeyMap();
    void drawnKeysFindTheirNotes_data();
    void drawnKeysFindTheirNotes();
    void everyKeyFoundIsDrawnThere();

    void clickModeStrikesEveryPress();
    void moveModeSoundsEachKeyOnArrival();
    void lastKeyCarriesOverBetweenModes();

private:
    // Looks up one position the way a pointer handler does.
    void strike(int x, int y) {
        ImageX = x;
        ImageY = y;
        LookUpKey(*panel_);
    }

    // Borrowed from openRecording(); nothing in this class deletes it.
    RecordingOutput* recording_ = nullptr;
    std::unique_ptr<FakePanel> panel_;
};

// Qt Test runs this before every test function and every data row. The panel is built second
// because it keeps a reference to the new recording, and a new panel also puts the mode back to
// Click.
void TestKeyLookup::init() {
    recording_ = openRecording();
    panel_ = std::make_unique<FakePanel>(*recording_);
    ImageX = ImageY = CurrentKey = LastKey = 0;
}

void TestKeyLookup::keyMapCornersAndJustOutside_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("note");

    for (const KeyMapEntry& key : KeyMap) {
        for (const int x : {key.hitLeft, key.hitRight}) {
            // A white key's top corner may lie under a black key's zone: its own area starts below.
            const int top = keyMapNoteAt(x, key.hitTop()) == key.note ? key.hitTop() : 105;
            // Gives four corners per key and three rows per corner. For a white key starting at
            // row 105, the step past its top lands on row 104, in the black key's zone: (65,105)
            // is 36, (65,104) is 37.
            for (const int y : {top, key.hitBottom()}) {
                // Both steps point away from the key: left or right here, up from the top corner
                // or down from the bottom one below.
                const int out = x == key.hitLeft ? -1 : 1;
                const int down = y == top ? -1 : 1;
                QTest::addRow("%d at (%d,%d)", key.note, x, y) << x << y << key.note;
                QTest::addRow("%d beside (%d,%d)", key.note, x, y)
                    << x + out << y << keyMapNoteAt(x + out, y);
                QTest::addRow("%d past (%d,%d)", key.note, x, y)
                    << x << y + down << keyMapNoteAt(x, y + down);
            }
        }
    }
}

// Every key at the four corners of its hit area sounds itself; one pixel further out lies the
// neighbour the key map names there, or nothing. The sweep below covers the rest of the plane.
void TestKeyLookup::keyMapCornersAndJustOutside() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, note);

    strike(x, y);

    QCOMPARE(CurrentKey, note);
    QCOMPARE(hexMessages(*recording_), note ? QList<QByteArray>{noteOnHex(note)} : QList<QByteArray>{});
}

void TestKeyLookup::edgeCases_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("note");

    constexpr int lowest = std::numeric_limits<std::int32_t>::min();
    constexpr int highest = std::numeric_limits<std::int32_t>::max();

    QTest::newRow("first key, top-left") << 33 << 60 << 35;
    QTest::newRow("first divider") << 32 << 80 << 0;
    QTest::newRow("top edge line") << 33 << 59 << 0;
    QTest::newRow("last key, bottom-right") << 495 << 125 << 81;
    QTest::newRow("last divider") << 496 << 80 << 0;
    QTest::newRow("bottom edge line") << 495 << 126 << 0;
    // A black key's hit zone is smaller than its drawing: 37 is drawn from column 61 but answers
    // on 62 to 69, and its last drawn row, 105, already belongs to 36.
    QTest::newRow("drawn left edge of 37") << 61 << 80 << 36;
    QTest::newRow("zone of 37, left") << 62 << 80 << 37;
    QTest::newRow("zone of 37, right") << 69 << 80 << 37;
    QTest::newRow("right of 37") << 70 << 80 << 38;
    QTest::newRow("37 on row 104") << 65 << 104 << 37;
    QTest::newRow("37's bottom row 105") << 65 << 105 << 36;
    QTest::newRow("wide 44, left column") << 127 << 80 << 43;
    QTest::newRow("wide 44, zone left") << 128 << 80 << 44;
    QTest::newRow("wide 44, zone right") << 135 << 80 << 44;
    QTest::newRow("wide 44, right column") << 136 << 80 << 45;
    QTest::newRow("wide 75, right column") << 434 << 80 << 76;
    // A divider's column belongs to one of its neighbours, with no fixed side: 49 and 148 go to
    // the key on the right, 65, 280 and 297 to the one on the left.
    QTest::newRow("divider 49") << 49 << 110 << 36;
    QTest::newRow("divider 65") << 65 << 110 << 36;
    QTest::newRow("divider 148") << 148 << 110 << 47;
    QTest::newRow("divider 280") << 280 << 110 << 59;
    QTest::newRow("divider 297") << 297 << 110 << 60;
    // The cut-off black keys at the ends have no note. Over a playable white key that key answers;
    // beyond the outer dividers nothing does.
    QTest::newRow("left end key, outside") << 30 << 80 << 0;
    QTest::newRow("left end key, over 35") << 34 << 80 << 35;
    QTest::newRow("right end key, over 81") << 494 << 80 << 81;
    QTest::newRow("right end key, outside") << 498 << 80 << 0;
    QTest::newRow("label of 60") << 286 << 30 << 0;
    QTest::newRow("leader of 61") << 297 << 50 << 0;
    QTest::newRow("left of the picture") << -7 << 80 << 0;
    QTest::newRow("right of the picture") << 600 << 80 << 0;
    QTest::newRow("above the picture") << 290 << -10 << 0;
    QTest::newRow("below the picture") << 290 << 200 << 0;
    QTest::newRow("most negative x") << lowest << 80 << 0;
    QTest::newRow("most negative y") << 290 << lowest << 0;
    QTest::newRow("largest x and y") << highest << highest << 0;
}

// In Click mode: the readouts get the position first, then the note sounds and "Key #" shows it;
// where no key is, nothing sounds and "Key #" shows 0.
void TestKeyLookup::edgeCases() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, note);

    strike(x, y);

    QCOMPARE(CurrentKey, note);
    const QStringList expected{QStringLiteral("x %1").arg(x), QStringLiteral("y %1").arg(y),
                               QStringLiteral("key %1 after %2 sent").arg(note).arg(note ? 1 : 0)};
    QCOMPARE(panel_->shown, expected);
    QCOMPARE(hexMessages(*recording_), note ? QList<QByteArray>{noteOnHex(note)} : QList<QByteArray>{});
    // A miss expects 0 only because init() left it there; clickModeStrikesEveryPress shows that a
    // miss keeps the earlier key.
    QCOMPARE(LastKey, note);
}

// The whole sweep is one test, so init() does not run between positions and CurrentKey must come
// out right whatever the previous position left behind.
void TestKeyLookup::everyPositionFollowsTheKeyMap() {
    for (int x = -5; x < 535; ++x) {
        for (int y = -5; y < 145; ++y) {
            strike(x, y);
            if (CurrentKey != keyMapNoteAt(x, y))
                QFAIL(qPrintable(QStringLiteral("(%1,%2) finds %3, the key map says %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(CurrentKey)
                                     .arg(keyMapNoteAt(x, y))));
        }
    }
}

void TestKeyLookup::drawnKeysFindTheirNotes_data() {
    QTest::addColumn<int>("note");
    QTest::addColumn<bool>("black");

    for (const std::int32_t note : WhiteKeyNotes)
        QTest::addRow("white %d", note) << note << false;
    for (const BlackKeyZone& key : BlackKeyZones)
        QTest::addRow("black %d", key.note) << key.note << true;
}

// Where the picture draws a key, the pointer finds that key: at the middle of each part of its drawn
// area, and all over it but for a black key's outline, whose outer columns and bottom row may go to the
// white keys beside it.
void TestKeyLookup::drawnKeysFindTheirNotes() {
    QFETCH(int, note);
    QFETCH(bool, black);

    const QRegion area = keyArea(note);
    QVERIFY(!area.isEmpty());
    for (const QRect& part : area) {
        strike(part.center().x(), part.center().y());
        QCOMPARE(CurrentKey, note);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const bool outline = !area.contains(QPoint(x - 1, y)) || !area.contains(QPoint(x + 1, y)) ||
                                     !area.contains(QPoint(x, y - 1)) || !area.contains(QPoint(x, y + 1));
                strike(x, y);
                if (CurrentKey != note && !(black && outline))
                    QFAIL(qPrintable(QStringLiteral("(%1,%2), drawn as %3, finds %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(note)
                                         .arg(CurrentKey)));
            }
        }
    }
}

// The other way round: every position that finds a key lies in the key's drawn area or within a pixel of
// it, on a divider or a black key's outline. The cut-off black keys at the ends play the white keys under
// them.
void TestKeyLookup::everyKeyFoundIsDrawnThere() {
    std::map<int, QRegion> areas;
    for (const KeyMapEntry& key : KeyMap)
        areas[key.note] = keyArea(key.note);
    areas[35] += QRect(QPoint(28, 60), QPoint(36, 105));
    areas[81] += QRect(QPoint(492, 60), QPoint(500, 105));
    for (int x = -5; x < 535; ++x) {
        for (int y = -5; y < 145; ++y) {
            strike(x, y);
            if (CurrentKey == 0)
                continue;
            const QRegion& area = areas.at(CurrentKey);
            const bool there = area.intersects(QRect(x - 1, y - 1, 3, 3));
            if (!there)
                QFAIL(qPrintable(
                    QStringLiteral("(%1,%2) finds %3, drawn elsewhere").arg(x).arg(y).arg(CurrentKey)));
        }
    }
}

void TestKeyLookup::clickModeStrikesEveryPress() {
    // Starts from a different key; from the second press on LastKey is already 60, yet each press
    // must still sound.
    LastKey = 44;
    for (int press = 0; press < 3; ++press)
        strike(290, 110);
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>(3, noteOnHex(60)));
    QCOMPARE(panel_->shown.filter("key"),
             (QStringList{"key 60 after 1 sent", "key 60 after 2 sent", "key 60 after 3 sent"}));

    // Row 20 lies above the keys: "Key #" drops to 0, but no message goes out and LastKey stays
    // 60.
    strike(300, 20);
    QCOMPARE(recording_->messages().size(), 3u);
    QCOMPARE(panel_->shown.mid(panel_->shown.size() - 3),
             (QStringList{"x 300", "y 20", "key 0 after 3 sent"}));
    QCOMPARE(LastKey, 60);
}

void TestKeyLookup::moveModeSoundsEachKeyOnArrival() {
    panel_->mode = Move;
    // Traced: 60 sounds, 62 sounds, still 62, off the keys (shows 0), back on 62 in silence, 64
    // sounds, still 64. Seven moves give three notes and four "Key #" entries.
    const QList<QPoint> moves{{290, 110}, {300, 110}, {305, 110}, {305, 40},
                              {305, 110}, {321, 110}, {322, 111}};
    for (const QPoint& at : moves)
        strike(at.x(), at.y());

    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(60), noteOnHex(62), noteOnHex(64)}));
    // Within a key and on coming back to the key last sounded, "Key #" is left as it was.
    QCOMPARE(panel_->shown.filter("key"), (QStringList{"key 60 after 1 sent", "key 62 after 2 sent",
                                                       "key 0 after 2 sent", "key 64 after 3 sent"}));
    // The position readouts follow every move, including those that leave "Key #" alone.
    QCOMPARE(panel_->shown.filter("x").size(), moves.size());
    QCOMPARE(LastKey, 64);
}

void TestKeyLookup::lastKeyCarriesOverBetweenModes() {
    strike(290, 110);
    panel_->mode = Move;
    // The click left LastKey at 60, so moving within that key, or leaving and returning, adds no
    // note.
    strike(285, 100);
    strike(290, 30);
    strike(290, 110);
    QCOMPARE(hexMessages(*recording_), QList<QByteArray>{noteOnHex(60)});

    // Sounding 62 replaces the remembered key, so 60 sounds again on return.
    strike(305, 110);
    strike(290, 110);
    QCOMPARE(hexMessages(*recording_), (QList<QByteArray>{noteOnHex(60), noteOnHex(62), noteOnHex(60)}));
}

QTEST_GUILESS_MAIN(TestKeyLookup)
#include "test_key_lookup.moc"
