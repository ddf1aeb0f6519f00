#pragma once

#include "practice/Bars.h"
#include "practice/InTime.h"
#include "practice/LearnerPart.h"

#include <QString>

#include <optional>
#include <vector>

// The bars practised, A to B, both from 1 and both played: the whole piece unless the learner picks.
struct BarRange {
    int first = 1;
    int last = 1;
    bool operator==(const BarRange&) const = default;
};

BarRange wholePiece(const Bars& bars);
// "A-B" (or one bar, "A") within the piece's bars; nothing when it is not such bars.
std::optional<BarRange> parseBars(const QString& text, const Bars& bars);
// As the history and the practice bar write it: "5-12".
QString formatBars(const BarRange& range);

// Where the bars start and end in the piece.
std::uint64_t rangeStartUs(const Bars& bars, const BarRange& range);
std::uint64_t rangeEndUs(const Bars& bars, const BarRange& range);
// The chords that start within the bars.
std::vector<Chord> chordsWithin(const std::vector<Chord>& chords, const Bars& bars, const BarRange& range);
// The bounds of playing the bars in time: a count-in of bar A's beats, and the loop if it loops.
InTime::Bounds inTimeBounds(const Bars& bars, const BarRange& range, bool loops);
