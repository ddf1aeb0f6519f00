#include "keyboard/KeyboardPicture.h"
#include "tests/Contrast.h"
#include "tests/KeyMap.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::array<int, 29> Dividers{32,  49,  65,  82,  98,  115, 131, 148, 165, 181,
                                       198, 214, 231, 247, 264, 280, 297, 314, 330, 347,
                                       363, 380, 396, 413, 430, 446, 463, 479, 496};

struct Tier {
    int top;       // first row of the labels
    int leaderTop; // first row of their leader lines
};
constexpr Tier WhiteTier{24, 39};
constexpr Tier BlackTier{8, 23};
constexpr int LabelRows = 11;
constexpr int LabelColumns = 8;
constexpr int LeaderBottom = 57;

// Columns of the break line at the left end; the right one lies 480 columns further right.
constexpr int BreakFirst = 21, BreakLast = 27, BreakShift = 480;

Tier tierOf(const KeyMapEntry& key) {
    return key.kind == KeyMapEntry::White ? WhiteTier : BlackTier;
}

// The columns a label may use: it starts 3 to 5 columns left of its leader and is 8 wide.
bool nearLeader(const KeyMapEntry& key, int x) {
    return key.leader - 5 <= x && x <= key.leader + 4;
}

const KeyMapEntry& keyOf(int note) {
    return *std::ranges::find(KeyMap, note, &KeyMapEntry::note);
}

// Where the drawn elements may put ink: labels and their leaders, edge lines, dividers, black keys,
// letters and the break lines.
bool inDrawnPart(int x, int y) {
    const bool breakLine = 53 <= y && y <= 132 &&
                           ((BreakFirst <= x && x <= BreakLast) ||
                            (BreakFirst + BreakShift <= x && x <= BreakLast + BreakShift));
    if (breakLine)
        return true;
    for (const KeyMapEntry& key : KeyMap) {
        const Tier tier = tierOf(key);
        if (tier.top <= y && y < tier.top + LabelRows && nearLeader(key, x))
            return true;
        if (x == key.leader && tier.leaderTop <= y && y <= LeaderBottom)
            return true;
        if (key.kind == KeyMapEntry::Black && key.drawnLeft <= x && x <= key.drawnRight && 60 <= y &&
            y <= 105)
            return true;
        if (key.kind == KeyMapEntry::White && key.drawnLeft <= x && x <= key.drawnRight && 115 <= y &&
            y <= 120)
            return true;
    }
    const bool edge = (y == 59 && 25 <= x && x <= 505) || (y == 126 && 23 <= x && x <= 503);
    const bool divider = 60 <= y && y <= 125 && std::ranges::find(Dividers, x) != Dividers.end();
    const bool endKey = 60 <= y && y <= 105 && ((28 <= x && x <= 36) || (492 <= x && x <= 500));
    const bool cutOffLetter = 115 <= y && y <= 120 && 16 <= x && x <= 31;
    return edge || divider || endKey || cutOffLetter;
}

// Where numbers, letters and break lines go: at ratios other than 1 they are drawn differently, the
// break lines placed to the device pixel and so up to a column further out.
bool inGlyphOrBreakLine(int x, int y) {
    const bool breakLine = 53 <= y && y <= 132 &&
                           ((BreakFirst - 1 <= x && x <= BreakLast + 1) ||
                            (BreakFirst - 1 + BreakShift <= x && x <= BreakLast + 1 + BreakShift));
    const bool letters = 115 <= y && y <= 120;
    const bool labels = std::ranges::any_of(KeyMap, [x, y](const KeyMapEntry& key) {
        const Tier tier = tierOf(key);
        return tier.top <= y && y < tier.top + LabelRows && nearLeader(key, x);
    });
    return breakLine || letters || labels;
}

bool dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// The ink a computer key's label puts on its key, drawn on the picture for `ratio`: for each picture
// row of the label's area, how much the device pixels changed (0 to 1 each, summed) and where across
// the key that change centres, in picture pixels. Rows without ink are left out.
struct LabelRow {
    int row;
    double ink;
    double centre;
};
QList<LabelRow> labelInk(double ratio, int note, const QString& label) {
    const QImage plain = drawKeyboardPicture(ratio);
    QImage labelled = plain;
    {
        QPainter painter(&labelled);
        drawKeyLabel(painter, note, label);
    }
    const QRect area = keyLabelArea(note);
    const auto device = [ratio](int picture) { return static_cast<int>(std::lround(picture * ratio)); };
    QList<LabelRow> rows;
    for (int row = area.top(); row <= area.bottom(); ++row) {
        double ink = 0, moment = 0;
        for (int yd = device(row); yd < device(row + 1); ++yd) {
            for (int xd = device(area.left()); xd < device(area.right() + 1); ++xd) {
                const double change =
                    std::abs(qGray(plain.pixel(xd, yd)) - qGray(labelled.pixel(xd, yd))) / 255.0;
                ink += change;
                moment += change * (xd + 0.5) / ratio;
            }
        }
        if (ink > 0.05)
            rows.append({row, ink, moment / ink});
    }
    return rows;
}

double centreOf(const QList<LabelRow>& rows) {
    double ink = 0, moment = 0;
    for (const LabelRow& row : rows) {
        ink += row.ink;
        moment += row.ink * row.centre;
    }
    return moment / ink;
}

} // namespace

class TestKeyboardPicture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void onlyPureBlackAndWhite();
    void edgeLinesAndDividers();
    void blackKeysAreFilledRectangles_data();
    void blackKeysAreFilledRectangles();
    void everyInkPixelBelongsToADrawnPart();
    void labelsAndLeaders_data();
    void labelsAndLeaders();
    void labelsReadUpwardFirstDigitLowest();
    void whiteKeysCarryACentredLetter();
    void breakLinesCloseBothEnds();

    void ratioOneKeepsEveryPixel();
    void drawnForTheDevicePixels_data();
    void drawnForTheDevicePixels();
    void notAPixelDoublingAtRatioTwo();

    void aKeyLabelKeepsItsTail_data();
    void aKeyLabelKeepsItsTail();
    void aBracketKeepsBothBars_data();
    void aBracketKeepsBothBars();
    void pedalTintStandsOutFromTheKey_data();
    void pedalTintStandsOutFromTheKey();

private:
    bool ink(int x, int y) const { return picture_.pixel(x, y) == qRgb(0, 0, 0); }
    // The smallest rectangle holding all black pixels of an area; empty when there are none.
    QRect inkWithin(const QRect& area) const {
        QRect bounds;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (ink(x, y))
                    bounds |= QRect(x, y, 1, 1);
            }
        }
        return bounds;
    }
    // The ink of a label's rows and columns, as a small image to compare with another label's.
    QImage labelArea(const KeyMapEntry& key, int firstRow, int rows) const {
        return picture_.copy(labelLeft(key), firstRow, LabelColumns, rows);
    }
    int labelLeft(const KeyMapEntry& key) const {
        const int top = tierOf(key).top;
        for (int x = key.leader - 5; x <= key.leader + 4; ++x) {
            for (int y = top; y < top + LabelRows; ++y) {
                if (ink(x, y))
                    return x;
            }
        }
        return -1;
    }

    QImage picture_;
};

void TestKeyboardPicture::initTestCase() {
    picture_ = drawKeyboardPicture();
    QCOMPARE(picture_.size(), QSize(525, 140));
}

void TestKeyboardPicture::onlyPureBlackAndWhite() {
    QSet<QRgb> colours;
    for (int y = 0; y < picture_.height(); ++y) {
        for (int x = 0; x < picture_.width(); ++x)
            colours.insert(picture_.pixel(x, y));
    }
    QCOMPARE(colours, (QSet<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
}

void TestKeyboardPicture::edgeLinesAndDividers() {
    // The top edge line runs between the break lines over 25..505, the bottom one over 23..503.
    for (int x = 0; x < picture_.width(); ++x) {
        QVERIFY2(ink(x, 59) == (25 <= x && x <= 505), qPrintable(QStringLiteral("row 59, column %1").arg(x)));
        QVERIFY2(ink(x, 126) == (23 <= x && x <= 503),
                 qPrintable(QStringLiteral("row 126, column %1").arg(x)));
    }
    for (const int x : Dividers) {
        for (int y = 60; y <= 125; ++y)
            QVERIFY2(ink(x, y), qPrintable(QStringLiteral("divider %1, row %2").arg(x).arg(y)));
    }
}

void TestKeyboardPicture::blackKeysAreFilledRectangles_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<bool>("clearLeft");
    QTest::addColumn<bool>("clearRight");

    for (const KeyMapEntry& key : KeyMap) {
        if (key.kind == KeyMapEntry::Black)
            QTest::addRow("%d", key.note) << key.drawnLeft << key.drawnRight << true << true;
    }
    // The cut-off keys at the ends touch the break lines on their outer side.
    QTest::newRow("left end") << 28 << 36 << false << true;
    QTest::newRow("right end") << 492 << 500 << true << false;
}

// Solid from the top edge line down to row 105, white beside and below, except where a divider
// line carries on underneath.
void TestKeyboardPicture::blackKeysAreFilledRectangles() {
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, clearLeft);
    QFETCH(bool, clearRight);

    for (int y = 60; y <= 105; ++y) {
        for (int x = left; x <= right; ++x)
            QVERIFY2(ink(x, y), qPrintable(QStringLiteral("(%1,%2)").arg(x).arg(y)));
        QVERIFY2(!clearLeft || !ink(left - 1, y), qPrintable(QStringLiteral("left of it, row %1").arg(y)));
        QVERIFY2(!clearRight || !ink(right + 1, y), qPrintable(QStringLiteral("right of it, row %1").arg(y)));
    }
    for (int x = left; x <= right; ++x) {
        const bool divider = std::ranges::find(Dividers, x) != Dividers.end();
        QVERIFY2(ink(x, 106) == divider, qPrintable(QStringLiteral("row 106, column %1").arg(x)));
    }
}

// Everything black belongs to one of the drawn elements: labels and their leaders, edge lines,
// dividers, black keys, letters and the break lines.
void TestKeyboardPicture::everyInkPixelBelongsToADrawnPart() {
    for (int y = 0; y < picture_.height(); ++y) {
        for (int x = 0; x < picture_.width(); ++x) {
            if (ink(x, y) && !inDrawnPart(x, y))
                QFAIL(qPrintable(QStringLiteral("stray ink at (%1,%2)").arg(x).arg(y)));
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < picture_.width(); ++x)
            QVERIFY(!ink(x, y));
    }
}

void TestKeyboardPicture::labelsAndLeaders_data() {
    QTest::addColumn<int>("note");
    for (const KeyMapEntry& key : KeyMap)
        QTest::addRow("%d", key.note) << key.note;
}

// A label covers 8 columns and 11 rows of its tier, two digits with a blank row between them, and its
// leader line runs unbroken from four rows below it down to row 57.
void TestKeyboardPicture::labelsAndLeaders() {
    QFETCH(int, note);
    const KeyMapEntry& key = keyOf(note);
    const Tier tier = tierOf(key);

    const QRect label =
        inkWithin(QRect(QPoint(key.leader - 5, tier.top - 1), QPoint(key.leader + 4, tier.top + LabelRows)));
    QCOMPARE(label.top(), tier.top);
    QCOMPARE(label.height(), LabelRows);
    QCOMPARE(label.width(), LabelColumns);
    QVERIFY2(key.leader - label.left() >= 3 && key.leader - label.left() <= 5,
             qPrintable(QString::number(label.left())));
    for (int x = label.left(); x <= label.right(); ++x)
        QVERIFY(!ink(x, tier.top + 5));

    for (int y = tier.top + LabelRows; y < tier.leaderTop; ++y)
        QVERIFY(!ink(key.leader, y));
    for (int y = tier.leaderTop; y <= LeaderBottom; ++y)
        QVERIFY2(ink(key.leader, y), qPrintable(QStringLiteral("leader row %1").arg(y)));
    QVERIFY(!ink(key.leader, 58));
}

// Turned a quarter counter-clockwise, the first digit stands in the lower five rows: labels that
// share a first digit look alike there, labels that share the last digit look alike above, and
// different digits look different. The top bar of a 7 faces left.
void TestKeyboardPicture::labelsReadUpwardFirstDigitLowest() {
    for (const KeyMapEntry& a : KeyMap) {
        for (const KeyMapEntry& b : KeyMap) {
            const int lowA = tierOf(a).top + 6, lowB = tierOf(b).top + 6;
            const int highA = tierOf(a).top, highB = tierOf(b).top;
            QCOMPARE(labelArea(a, lowA, 5) == labelArea(b, lowB, 5), a.note / 10 == b.note / 10);
            QCOMPARE(labelArea(a, highA, 5) == labelArea(b, highB, 5), a.note % 10 == b.note % 10);
        }
    }

    // Near the bar the stem of the 7 lies higher than at its far end.
    const QImage seven = labelArea(keyOf(57), WhiteTier.top, 5);
    const auto isInk = [&seven](int x, int y) { return seven.pixel(x, y) == qRgb(0, 0, 0); };
    int barInk = 0, nearRows = 0, nearInk = 0, farRows = 0, farInk = 0;
    for (int y = 0; y < 5; ++y) {
        barInk += isInk(0, y);
        for (int x = 1; x < LabelColumns; ++x) {
            if (!isInk(x, y) || x == 4)
                continue;
            (x < 4 ? nearRows : farRows) += y;
            ++(x < 4 ? nearInk : farInk);
        }
    }
    QVERIFY2(barInk >= 4, qPrintable(QString::number(barInk)));
    QVERIFY(nearInk > 0 && farInk > 0);
    QVERIFY2(nearRows * farInk < farRows * nearInk, "the 7 is mirrored");
}

// Each playable white key has a letter on rows 115-120, 4 to 6 columns wide, in the middle of the
// key to within two pixels.
void TestKeyboardPicture::whiteKeysCarryACentredLetter() {
    for (const KeyMapEntry& key : KeyMap) {
        if (key.kind != KeyMapEntry::White)
            continue;
        const QRect letter = inkWithin(QRect(QPoint(key.drawnLeft, 106), QPoint(key.drawnRight, 125)));
        const QString where = QStringLiteral("letter of %1").arg(key.note);
        QVERIFY2(letter.top() == 115 && letter.bottom() == 120, qPrintable(where));
        QVERIFY2(letter.width() >= 4 && letter.width() <= 6, qPrintable(where));
        QVERIFY2(std::abs((letter.left() + letter.right()) - (key.drawnLeft + key.drawnRight)) <= 4,
                 qPrintable(where));
    }
}

// At each end a thin wavy line runs from above the top edge line to below the bottom one, bowing
// out to column 27 (507) on rows 69-78 and in to column 21 (501) on rows 102-120.
void TestKeyboardPicture::breakLinesCloseBothEnds() {
    for (const int shift : {0, BreakShift}) {
        const int first = BreakFirst + shift, last = BreakLast + shift;
        const auto inkInBand = [&](int y) {
            QList<int> columns;
            for (int x = first; x <= last; ++x) {
                if (ink(x, y))
                    columns.append(x);
            }
            return columns;
        };
        for (int y = 56; y <= 129; ++y) {
            const QList<int> here = inkInBand(y), above = inkInBand(y - 1);
            const bool joined = std::ranges::any_of(here, [&](int x) {
                return std::ranges::any_of(above, [x](int a) { return std::abs(a - x) <= 1; });
            });
            QVERIFY2(joined,
                     qPrintable(QStringLiteral("break line at %1 broken on row %2").arg(shift).arg(y)));
        }
        for (int y = 69; y <= 78; ++y)
            QVERIFY(ink(27 + shift, y) && !ink(26 + shift, y) && !ink(25 + shift, y));
        // Further left, rows 102-105 of the right line border on the cut-off black key.
        for (int y = 102; y <= 120; ++y)
            QVERIFY(ink(21 + shift, y) && (y <= 105 || !ink(20 + shift, y)));
    }
}

// The picture as it was drawn before it could be drawn for finer screens.
void TestKeyboardPicture::ratioOneKeepsEveryPixel() {
    const QImage earlier(QFINDTESTDATA("keyboard_picture_1x.png"));
    QVERIFY(!earlier.isNull());
    QCOMPARE(picture_, earlier.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(picture_.devicePixelRatio(), 1.0);
}

void TestKeyboardPicture::drawnForTheDevicePixels_data() {
    QTest::addColumn<double>("ratio");
    for (const double ratio : {1.0, 1.25, 1.5, 2.0})
        QTest::addRow("%g", ratio) << ratio;
}

// Every device pixel shows the picture pixel that a pointer over it reports, floor(d / ratio): lines
// and keys exactly as at ratio 1, nothing outside the places of numbers, letters and break lines, and
// ink in every label and letter.
void TestKeyboardPicture::drawnForTheDevicePixels() {
    QFETCH(double, ratio);
    const QImage fine = drawKeyboardPicture(ratio);
    QCOMPARE(fine.devicePixelRatio(), ratio);
    QCOMPARE(fine.size(), QSize(std::lround(525 * ratio), std::lround(140 * ratio)));

    QSet<QPoint> inked;
    for (int yd = 0; yd < fine.height(); ++yd) {
        for (int xd = 0; xd < fine.width(); ++xd) {
            const int x = static_cast<int>(xd / ratio), y = static_cast<int>(yd / ratio);
            if (inGlyphOrBreakLine(x, y)) {
                if (dark(fine, xd, yd))
                    inked.insert({x, y});
            } else if (dark(fine, xd, yd) != ink(x, y)) {
                QFAIL(qPrintable(QStringLiteral("device pixel (%1,%2) on picture pixel (%3,%4)")
                                     .arg(xd)
                                     .arg(yd)
                                     .arg(x)
                                     .arg(y)));
            }
        }
    }
    const auto inkedWithin = [&inked](const QRect& area) {
        return std::ranges::any_of(inked, [&area](const QPoint& at) { return area.contains(at); });
    };
    for (const KeyMapEntry& key : KeyMap) {
        const Tier tier = tierOf(key);
        QVERIFY2(inkedWithin(QRect(key.leader - 5, tier.top, 10, LabelRows)),
                 qPrintable(QString::number(key.note)));
        if (key.kind == KeyMapEntry::White) {
            QVERIFY2(inkedWithin(QRect(QPoint(key.drawnLeft, 115), QPoint(key.drawnRight, 120))),
                     qPrintable(QString::number(key.note)));
        }
    }
}

// Scaled up, a picture drawn for ratio 1 makes every 2 x 2 block of device pixels uniform. Drawn for
// the device, the edges of the numbers, letters and break lines fall within blocks.
void TestKeyboardPicture::notAPixelDoublingAtRatioTwo() {
    const QImage fine = drawKeyboardPicture(2);
    int inked = 0, mixed = 0;
    for (int y = 0; y < fine.height(); y += 2) {
        for (int x = 0; x < fine.width(); x += 2) {
            const std::array<QRgb, 4> block{fine.pixel(x, y), fine.pixel(x + 1, y), fine.pixel(x, y + 1),
                                            fine.pixel(x + 1, y + 1)};
            if (std::ranges::all_of(block, [](QRgb pixel) { return pixel == qRgb(255, 255, 255); }))
                continue;
            ++inked;
            mixed += std::ranges::any_of(block, [&block](QRgb pixel) { return pixel != block[0]; });
        }
    }
    QVERIFY2(mixed * 10 > inked,
             qPrintable(QStringLiteral("%1 of %2 inked blocks mixed").arg(mixed).arg(inked)));
}

void TestKeyboardPicture::aKeyLabelKeepsItsTail_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("note");
    for (const double ratio : {1.0, 2.0}) {
        QTest::addRow("white key, ratio %g", ratio) << ratio << 60;
        QTest::addRow("black key, ratio %g", ratio) << ratio << 61;
    }
}

// A Q cut at the bottom of its area reads as an O: its lowest ink is the tail, right of the letter's
// middle, where an O's lowest ink is in the middle.
void TestKeyboardPicture::aKeyLabelKeepsItsTail() {
    QFETCH(double, ratio);
    QFETCH(int, note);
    for (const QString& letter : {QStringLiteral("Q"), QStringLiteral("O")}) {
        const QList<LabelRow> rows = labelInk(ratio, note, letter);
        QVERIFY(!rows.isEmpty());
        const double lowestRight = rows.last().centre - centreOf(rows);
        const QString where = QStringLiteral("%1: lowest ink (row %2) %3 px right of the middle")
                                  .arg(letter)
                                  .arg(rows.last().row)
                                  .arg(lowestRight);
        QVERIFY2(letter == "Q" ? lowestRight >= 1 : std::abs(lowestRight) < 0.5, qPrintable(where));
    }
}

void TestKeyboardPicture::aBracketKeepsBothBars_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("bracket");
    QTest::addColumn<int>("note");
    for (const double ratio : {1.0, 2.0}) {
        QTest::addRow("[, ratio %g", ratio) << ratio << "[" << 77;
        QTest::addRow("], ratio %g", ratio) << ratio << "]" << 79;
    }
}

// The lowest row of a bracket holds its foot, a bar as heavy as the one at its top.
void TestKeyboardPicture::aBracketKeepsBothBars() {
    QFETCH(double, ratio);
    QFETCH(QString, bracket);
    QFETCH(int, note);
    const QList<LabelRow> rows = labelInk(ratio, note, bracket);
    QVERIFY(rows.size() >= 3);
    QVERIFY2(rows.last().ink >= 0.8 * rows.first().ink,
             qPrintable(QStringLiteral("top bar %1, foot %2").arg(rows.first().ink).arg(rows.last().ink)));
}

void TestKeyboardPicture::pedalTintStandsOutFromTheKey_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("note");
    for (const double ratio : {1.0, 2.0}) {
        QTest::addRow("white key, ratio %g", ratio) << ratio << 60;
        QTest::addRow("black key, ratio %g", ratio) << ratio << 61;
    }
}

// A key the pedal holds differs from the key as drawn by 3:1 at least, WCAG's contrast for what tells
// a state: every pixel of the key's own colour takes the tint.
void TestKeyboardPicture::pedalTintStandsOutFromTheKey() {
    QFETCH(double, ratio);
    QFETCH(int, note);
    const QImage plain = drawKeyboardPicture(ratio);
    QImage held = plain;
    {
        QPainter painter(&held);
        paintPedalKey(painter, note);
    }
    const bool black = note == 61;
    const QRgb keyColour = black ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    int tinted = 0;
    for (const QRect& part : keyArea(note)) {
        const QRect device(QPoint(int(part.left() * ratio), int(part.top() * ratio)),
                           QPoint(int((part.right() + 1) * ratio) - 1, int((part.bottom() + 1) * ratio) - 1));
        for (int y = device.top(); y <= device.bottom(); ++y) {
            for (int x = device.left(); x <= device.right(); ++x) {
                if (plain.pixel(x, y) != keyColour)
                    continue;
                ++tinted;
                const double contrast = contrastRatio(held.pixelColor(x, y), QColor(keyColour));
                QVERIFY2(contrast >= 3,
                         qPrintable(QStringLiteral("%1 on %2 at (%3,%4): %5:1")
                                        .arg(held.pixelColor(x, y).name(), QColor(keyColour).name())
                                        .arg(x)
                                        .arg(y)
                                        .arg(contrast)));
            }
        }
    }
    QVERIFY(tinted > 100 * ratio * ratio);
}

QTEST_MAIN(TestKeyboardPicture)
#include "test_keyboard_picture.moc"
