/*
 * Checks bar ranges typed as text and turns them into times. A range runs from the start of its
 * first bar up to, but not including, the start of the bar after its last, and chord picking and
 * in-time bounds share those two ends.
 */
#include "practice/Loop.h"

#include <QStringList>

#include <algorithm>

BarRange wholePiece(const Bars& bars) {
    return {1, std::max(bars.count(), 1)};
}

std::optional<BarRange> parseBars(const QString& text, const Bars& bars) {
    // "5" splits into one piece, so front and back are the same and both ends become 5. "-3"
    // leaves an empty first piece, which toInt refuses.
    const QStringList ends = text.trimmed().split('-');
    if (ends.size() > 2)
        return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    const int first = ends.front().trimmed().toInt(&firstOk);
    const int last = ends.back().trimmed().toInt(&lastOk);
    if (!firstOk || !lastOk || first < 1 || last < first || last > wholePiece(bars).last)
        return std::nullopt;
    return BarRange{first, last};
}

QString formatBars(const BarRange& range) {
    return QString("%1-%2").arg(range.first).arg(range.last);
}

std::uint64_t rangeStartUs(const Bars& bars, const BarRange& range) {
    return bars.barStartUs(range.first);
}

// For the piece's last bar this asks barStartUs for the bar after it, one past the count.
std::uint64_t rangeEndUs(const Bars& bars, const BarRange& range) {
    return bars.barStartUs(range.last + 1);
}

std::vector<Chord> chordsWithin(const std::vector<Chord>& chords, const Bars& bars, const BarRange& range) {
    const std::uint64_t start = rangeStartUs(bars, range);
    const std::uint64_t end = rangeEndUs(bars, range);
    std::vector<Chord> within;
    std::ranges::copy_if(chords, std::back_inserter(within),
                         [start, end](const Chord& chord) { return chord.us >= start && chord.us < end; });
    return within;
}

InTime::Bounds inTimeBounds(const Bars& bars, const BarRange& range, bool loops) {
    return {rangeStartUs(bars, range), rangeEndUs(bars, range), loops, bars.beatsIn(range.first),
            bars.beatUs(range.first)};
}
