#include "keyboard/KeyboardPicture.h"

#include "keyboard/KeyGeometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <string_view>

namespace {

// Hand-made glyphs, one byte per row from the top, bit 4 the leftmost pixel. Drawing them pixel by
// pixel keeps the picture strictly black and white, which no font renderer promises.
constexpr int GlyphWidth = 5;
using DigitGlyph = std::array<std::uint8_t, 8>;
using LetterGlyph = std::array<std::uint8_t, 6>;

constexpr std::array<DigitGlyph, 10> Digits{{
    {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}, // 0
    {0b00100, 0b01100, 0b10100, 0b00100, 0b00100, 0b00100, 0b00100, 0b11111}, // 1
    {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}, // 2
    {0b01110, 0b10001, 0b00001, 0b00110, 0b00001, 0b00001, 0b10001, 0b01110}, // 3
    {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010, 0b00010}, // 4
    {0b11111, 0b10000, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}, // 5
    {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b10001, 0b01110}, // 6
    {0b11111, 0b00001, 0b00010, 0b00010, 0b00100, 0b00100, 0b01000, 0b01000}, // 7
    {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b10001, 0b01110}, // 8
    {0b01110, 0b10001, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}, // 9
}};

// Serifed capitals A to G.
constexpr std::array<LetterGlyph, 7> Letters{{
    {0b00100, 0b01010, 0b01010, 0b11111, 0b10001, 0b11011}, // A
    {0b11110, 0b01001, 0b01110, 0b01001, 0b01001, 0b11110}, // B
    {0b01110, 0b10001, 0b10000, 0b10000, 0b10001, 0b01110}, // C
    {0b11110, 0b01001, 0b01001, 0b01001, 0b01001, 0b11110}, // D
    {0b11111, 0b01001, 0b01100, 0b01000, 0b01001, 0b11111}, // E
    {0b11111, 0b01001, 0b01100, 0b01000, 0b01000, 0b11100}, // F
    {0b01110, 0b10001, 0b10000, 0b10011, 0b10001, 0b01110}, // G
}};

// The white keys' letters, slot by slot from note 35; the cut-off key left of it is an A.
constexpr std::string_view OctaveLetters = "BCDEFGA";

// Leader-line columns under the labels: white keys by slot, black keys in BlackKeyZones order.
constexpr std::array<int, 28> WhiteLeaderColumns{42,  55,  73,  92,  104, 123, 139, 158, 170, 190,
                                                 208, 220, 239, 256, 274, 286, 305, 324, 336, 355,
                                                 372, 390, 402, 421, 440, 452, 471, 488};
constexpr std::array<int, 19> BlackLeaderColumns{65,  82,  115, 131, 148, 181, 198, 230, 247, 264,
                                                 297, 313, 347, 363, 380, 413, 429, 463, 479};

// Unnumbered black keys cut off at the ends: first and last columns.
constexpr std::array<std::array<int, 2>, 2> EndBlackKeys{{{28, 36}, {492, 500}}};

constexpr int BlackLabelTop = 8;
constexpr int WhiteLabelTop = 24;
constexpr int LabelRows = 11; // two turned digits and the pixel between them
constexpr int LeaderBottom = 57;
constexpr int LeaderGap = 4;   // blank rows between a label and its leader line
constexpr int LabelOffset = 4; // the label's first column lies this far left of its leader

constexpr int TopEdgeLeft = 25;
constexpr int BottomEdgeLeft = 23;
constexpr int LetterTop = 115;
constexpr int LetterRows = 6;
constexpr int DigitRows = 8;

// A held white key is multiplied by the first colour (its white becomes it, its letter stays black),
// a held black key screened with the second (its black becomes it).
const QColor HeldWhite(150, 200, 255);
const QColor HeldBlack(40, 100, 210);
// Held by the sustain pedal: the same hue, a white key deeper and a black key lighter than a held
// one, so that a key the player still holds stands out from it, and it from the key (3:1 at least).
const QColor PedalWhite(80, 130, 220);
const QColor PedalBlack(120, 165, 235);

// Computer key labels: a dark red that stays dark under the held white key's tint, a pale yellow that
// stays light under the held black key's.
const QColor WhiteKeyLabel(150, 30, 0);
const QColor BlackKeyLabel(255, 225, 130);
// The rows a label's capitals take, and below them on a black key room for a descender (as J has).
constexpr int WhiteKeyLabelTop = BlackKeyBottomRow + 1;
constexpr int KeyLabelRows = LetterTop - 1 - WhiteKeyLabelTop; // a blank row above the letter
constexpr int BlackKeyLabelTop = 94;
constexpr int BlackKeyDescent = 2;

// The left break line as (row, column) points, joined by half-cosine swings; the right one is the
// same curve further right.
struct CurvePoint {
    int row;
    int column;
};
constexpr std::array<CurvePoint, 6> BreakLine{
    {{55, 24}, {69, 27}, {78, 27}, {102, 21}, {120, 21}, {130, 24}}};
constexpr int BreakLineShift = 480;

// How far along a half-cosine swing from 0 to 1 is at `t` (0 to 1): (1 - cos(pi t)) / 2, as the odd
// series of sin(pi (t - 1/2)), exact to 1e-11. The picture is drawn while the window starts, and the C
// library's cos would bring in pages of the maths library for this alone.
constexpr double halfCosineSwing(double t) {
    const double x = std::numbers::pi * (t - 0.5);
    double term = x, sine = x;
    for (int n = 1; n <= 8; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sine += term;
    }
    return (1 + sine) / 2;
}
static_assert(halfCosineSwing(0) < 1e-11 && halfCosineSwing(1) > 1 - 1e-11);
static_assert(halfCosineSwing(0.5) == 0.5);

// The filled rectangle of a black key over the given columns.
QRect blackKeyRect(int first, int last) {
    return {first, KeyTopRow, last - first + 1, BlackKeyBottomRow - KeyTopRow + 1};
}

QRect blackKeyRect(const BlackKeyZone& key) {
    return blackKeyRect(key.L, key.wide ? key.U : key.U - 1);
}

void dot(QPainter& painter, int x, int y) {
    painter.fillRect(x, y, 1, 1, Qt::black);
}

void verticalLine(QPainter& painter, int x, int top, int bottom) {
    painter.fillRect(x, top, 1, bottom - top + 1, Qt::black);
}

void horizontalLine(QPainter& painter, int y, int left, int right) {
    painter.fillRect(left, y, right - left + 1, 1, Qt::black);
}

double pixelRatio(const QPainter& painter) {
    return painter.device()->devicePixelRatio();
}

// The hand-made glyphs fit the picture's own pixels; finer pixels get the font.
bool handMadeGlyphs(const QPainter& painter) {
    return pixelRatio(painter) == 1;
}

// A rectangle in the painter's coordinates with its edges moved to the device pixels nearest to them, as
// the painter places the edges of filled rectangles.
QRectF onDevicePixels(const QPainter& painter, const QRectF& rect) {
    const QTransform toDevice = painter.deviceTransform();
    const QRectF device = toDevice.mapRect(rect);
    const auto nearest = [](QPointF at) {
        return QPointF(std::floor(at.x() + 0.5), std::floor(at.y() + 0.5));
    };
    return toDevice.inverted().mapRect(QRectF(nearest(device.topLeft()), nearest(device.bottomRight())));
}

// One character of `font`, its ink fitted into `cell` (in the painter's coordinates): as tall as the
// cell, no wider than it, centred. Its outline is filled at the device's resolution.
void fillCharacter(QPainter& painter, const QFont& font, QChar character, const QRectF& pictureCell) {
    const QRectF cell = onDevicePixels(painter, pictureCell);
    QPainterPath outline;
    outline.addText(0, 0, font, QString(character));
    const QRectF ink = outline.boundingRect();
    if (ink.isEmpty())
        return; // no font on the system at all
    const double height = cell.height() / ink.height();
    const double width = std::min(height, cell.width() / ink.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(cell.center());
    painter.scale(width, height);
    painter.translate(-ink.center());
    painter.fillPath(outline, Qt::black);
    painter.restore();
}

QFont outlineFont(const QString& family, QFont::StyleHint hint) {
    QFont font(family);
    font.setStyleHint(hint);
    font.setPixelSize(64); // outlines only: scaled to the cell when filled
    return font;
}

// The note number turned a quarter turn counter-clockwise: it reads upward, the first digit lowest,
// the tops of the digits facing left.
void drawLabel(QPainter& painter, int note, int leader, int top) {
    const std::string digits = std::to_string(note);
    const int left = leader - LabelOffset;
    verticalLine(painter, leader, top + LabelRows + LeaderGap, LeaderBottom);
    if (!handMadeGlyphs(painter)) {
        // Upright, the digits stand side by side in cells as wide as the glyphs; turned, the upright
        // x axis runs upward from the label's bottom row and the upright y axis to the right.
        const QFont font = outlineFont(QStringLiteral("Liberation Sans"), QFont::SansSerif);
        painter.save();
        painter.translate(left, top + LabelRows);
        painter.rotate(-90);
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const QRectF cell(static_cast<double>(i) * (GlyphWidth + 1), 0, GlyphWidth, DigitRows);
            fillCharacter(painter, font, QLatin1Char(digits[i]), cell);
        }
        painter.restore();
        return;
    }
    int bottom = top + LabelRows - 1;
    for (const char digit : digits) {
        const DigitGlyph& glyph = Digits[static_cast<std::size_t>(digit - '0')];
        for (int gy = 0; gy < static_cast<int>(glyph.size()); ++gy) {
            for (int gx = 0; gx < GlyphWidth; ++gx) {
                if (glyph[static_cast<std::size_t>(gy)] >> (GlyphWidth - 1 - gx) & 1)
                    dot(painter, left + gy, bottom - gx);
            }
        }
        bottom -= GlyphWidth + 1;
    }
}

void drawLetter(QPainter& painter, char letter, int left) {
    if (!handMadeGlyphs(painter)) {
        const QFont font = outlineFont(QStringLiteral("Liberation Serif"), QFont::Serif);
        fillCharacter(painter, font, QLatin1Char(letter), QRectF(left, LetterTop, GlyphWidth, LetterRows));
        return;
    }
    const LetterGlyph& glyph = Letters[static_cast<std::size_t>(letter - 'A')];
    for (int gy = 0; gy < static_cast<int>(glyph.size()); ++gy) {
        for (int gx = 0; gx < GlyphWidth; ++gx) {
            if (glyph[static_cast<std::size_t>(gy)] >> (GlyphWidth - 1 - gx) & 1)
                dot(painter, left + gx, LetterTop + gy);
        }
    }
}

// Stepping down one device row at a time, each step placed to the device pixel, and as many whole device
// pixels wide as fit in a picture pixel, so that it never reaches into the next picture column.
void drawBreakLine(QPainter& painter, int shift) {
    const double ratio = pixelRatio(painter);
    for (std::size_t i = 1; i < BreakLine.size(); ++i) {
        const CurvePoint from = BreakLine[i - 1];
        const CurvePoint to = BreakLine[i];
        const auto firstRow = std::lround(from.row * ratio), endRow = std::lround(to.row * ratio);
        for (auto deviceRow = firstRow; deviceRow < endRow; ++deviceRow) {
            const double row = static_cast<double>(deviceRow) / ratio;
            const double t = (row - from.row) / (to.row - from.row);
            const double swing = halfCosineSwing(t);
            const double column =
                std::round((from.column + swing * (to.column - from.column)) * ratio) / ratio;
            painter.fillRect(QRectF(shift + column, row, std::floor(ratio) / ratio, 1 / ratio), Qt::black);
        }
    }
    dot(painter, shift + BreakLine.back().column, BreakLine.back().row);
}

} // namespace

QImage drawKeyboardPicture(double devicePixelRatio) {
    // The painter then works in picture pixels; without antialiasing neighbouring parts meet on device
    // pixels, without seams or blur.
    // As many device pixels as Qt gives a widget of the picture's size.
    QImage image((QSizeF(KeyboardPictureWidth, KeyboardPictureHeight) * devicePixelRatio).toSize(),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The painter puts an edge on the device pixel nearest to it; half a device pixel further on, the
    // edge of picture pixel p falls on the first device pixel d with floor(d / ratio) = p.
    painter.translate(0.4999 / devicePixelRatio, 0.4999 / devicePixelRatio);

    for (std::size_t slot = 0; slot < WhiteKeyNotes.size(); ++slot)
        drawLabel(painter, WhiteKeyNotes[slot], WhiteLeaderColumns[slot], WhiteLabelTop);
    for (std::size_t key = 0; key < BlackKeyZones.size(); ++key)
        drawLabel(painter, BlackKeyZones[key].note, BlackLeaderColumns[key], BlackLabelTop);

    horizontalLine(painter, KeysTopEdge, TopEdgeLeft, TopEdgeLeft + BreakLineShift);
    horizontalLine(painter, KeysBottomEdge, BottomEdgeLeft, BottomEdgeLeft + BreakLineShift);
    for (const int x : DividerColumns)
        verticalLine(painter, x, KeyTopRow, WhiteKeyBottomRow);

    for (const BlackKeyZone& key : BlackKeyZones)
        painter.fillRect(blackKeyRect(key), Qt::black);
    for (const auto& [first, last] : EndBlackKeys)
        painter.fillRect(blackKeyRect(first, last), Qt::black);

    // Each letter sits in the middle of its key; the cut-off A at the left end is placed as if its
    // key were whole, so it runs into the break line.
    const int firstWidth = DividerColumns[1] - DividerColumns[0];
    drawLetter(painter, OctaveLetters.back(), (2 * DividerColumns[0] - firstWidth) / 2 - GlyphWidth / 2);
    for (std::size_t slot = 0; slot < WhiteKeyNotes.size(); ++slot) {
        const int middle = (DividerColumns[slot] + DividerColumns[slot + 1]) / 2;
        drawLetter(painter, OctaveLetters[slot % OctaveLetters.size()], middle - GlyphWidth / 2);
    }

    drawBreakLine(painter, 0);
    drawBreakLine(painter, BreakLineShift);
    return image;
}

QRegion keyArea(std::int32_t note) {
    if (const auto* black = std::ranges::find(BlackKeyZones, note, &BlackKeyZone::note);
        black != BlackKeyZones.end())
        return blackKeyRect(*black);
    const auto* white = std::ranges::find(WhiteKeyNotes, note);
    if (white == WhiteKeyNotes.end())
        return {};
    const auto slot = static_cast<std::size_t>(white - WhiteKeyNotes.begin());
    const int left = DividerColumns[slot] + 1;
    QRegion area(left, KeyTopRow, DividerColumns[slot + 1] - left, WhiteKeyBottomRow - KeyTopRow + 1);
    for (const BlackKeyZone& key : BlackKeyZones)
        area -= blackKeyRect(key);
    for (const auto& [first, last] : EndBlackKeys)
        area -= blackKeyRect(first, last);
    return area;
}

QRect keyLabelArea(std::int32_t note) {
    if (const auto* black = std::ranges::find(BlackKeyZones, note, &BlackKeyZone::note);
        black != BlackKeyZones.end()) {
        const QRect key = blackKeyRect(*black);
        return {key.left(), BlackKeyLabelTop, key.width(), KeyLabelRows + BlackKeyDescent};
    }
    const auto* white = std::ranges::find(WhiteKeyNotes, note);
    if (white == WhiteKeyNotes.end())
        return {};
    const auto slot = static_cast<std::size_t>(white - WhiteKeyNotes.begin());
    const int left = DividerColumns[slot] + 1;
    return {left, WhiteKeyLabelTop, DividerColumns[slot + 1] - left, KeyLabelRows};
}

void drawKeyLabel(QPainter& painter, std::int32_t note, const QString& label) {
    const QRect area = keyLabelArea(note);
    if (area.isEmpty() || label.isEmpty())
        return;
    const bool black = std::ranges::find(BlackKeyZones, note, &BlackKeyZone::note) != BlackKeyZones.end();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPixelSize(KeyLabelRows + 2); // its capitals about as tall as their rows
    painter.save();
    // The clip's edges on the device pixels the picture's own edges take (see drawKeyboardPicture); the
    // smoothed text is placed as computed.
    const double ratio = pixelRatio(painter);
    painter.translate(0.4999 / ratio, 0.4999 / ratio);
    painter.setClipRect(area);
    painter.translate(-0.4999 / ratio, -0.4999 / ratio);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(black ? BlackKeyLabel : WhiteKeyLabel);
    // Centred across the key, its capitals centred in their rows; a character wider than the key is
    // narrowed to fit. One that reaches past the rows (Q's tail, a bracket's foot, an accent) is made
    // smaller and moved until it fits whole: cut off, a Q would read as an O.
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(label);
    const double squeeze = std::min(1.0, (area.width() - 1) / width);
    QPainterPath outline;
    outline.addText(0, 0, font, label);
    const QRectF ink = outline.boundingRect();
    const double top = area.top(), bottom = area.top() + area.height();
    double baseline = area.top() + (KeyLabelRows + metrics.capHeight()) / 2;
    double scale = 1;
    if (baseline + ink.top() < top || baseline + ink.bottom() > bottom) {
        scale = std::min(1.0, area.height() / ink.height());
        baseline = std::max(top - scale * ink.top(), std::min(baseline, bottom - scale * ink.bottom()));
    }
    painter.translate(area.left() + area.width() / 2.0, baseline);
    painter.scale(std::min(squeeze, scale), scale);
    painter.drawText(QPointF(-width / 2, 0), label);
    painter.restore();
}

namespace {

void tintKey(QPainter& painter, std::int32_t note, const QColor& white, const QColor& blackColour) {
    const bool black = std::ranges::find(BlackKeyZones, note, &BlackKeyZone::note) != BlackKeyZones.end();
    painter.save();
    // Edges on the device pixels the picture's own edges take (see drawKeyboardPicture).
    const double ratio = pixelRatio(painter);
    painter.translate(0.4999 / ratio, 0.4999 / ratio);
    painter.setCompositionMode(black ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_Multiply);
    for (const QRect& part : keyArea(note))
        painter.fillRect(part, black ? blackColour : white);
    painter.restore();
}

} // namespace

void paintLitKey(QPainter& painter, std::int32_t note) {
    tintKey(painter, note, HeldWhite, HeldBlack);
}

void paintPedalKey(QPainter& painter, std::int32_t note) {
    tintKey(painter, note, PedalWhite, PedalBlack);
}
