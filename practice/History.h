#pragma once

#include "midi/DeadlineWorker.h"
#include "midi/WriteQueue.h"
#include "practice/Loop.h"
#include "practice/Run.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

// One line of the practice history: a run and what it came to.
struct PracticeRun {
    QDateTime started;
    QString file;  // the piece's file name, without its folder
    QString parts; // the parts played, by their numbers: "2", "2,3"
    QString mode;  // "wait" or "time"
    int speed = 100;
    QString bars; // "1-12"
    std::size_t notes = 0;
    std::size_t right = 0;
    std::size_t wrong = 0;
    std::size_t missed = 0;
    double meanOffsetMs = 0;
    double spreadMs = 0;

    bool operator==(const PracticeRun&) const = default;
};

// The line for a run of the file at `filePath`, with `parts` as indexes into the piece's parts.
PracticeRun practiceRun(const QDateTime& started, const QString& filePath, std::span<const std::size_t> parts,
                        bool inTime, int speed, const BarRange& bars, const RunResult& result);

// The history is tab-separated text: a header line naming the columns, then one line per run.
QByteArray practiceHistoryHeader();
QByteArray formatPracticeRun(const PracticeRun& run);
// A line read back; nothing when it is not one (too few columns, a number or a time that is not one).
std::optional<PracticeRun> parsePracticeRun(const QByteArray& line);

// The history grows by a line a run; past 8 MiB (some 80,000 runs) the oldest lines make room.
inline constexpr qint64 MaxPracticeHistorySize = 8 * 1024 * 1024;

// $XDG_STATE_HOME/velorin/practice.tsv, by default ~/.local/state/velorin/practice.tsv.
QString practiceHistoryPath();

struct PracticeHistory {
    std::vector<PracticeRun> runs;
    std::size_t damaged = 0; // lines that were not runs, left out
    QString problem;         // why the file could not be read; empty when it is missing
};
// The runs of the piece in `file` (every run when it is empty), oldest first. Blocking.
PracticeHistory readPracticeHistory(const QString& path, const QString& file = {});
// Adds one run to the file, written whole through a temporary file renamed into place, with the
// header when the file is new. Blocking; empty on success, else why it failed.
QString appendPracticeRun(const QString& path, const PracticeRun& run);

// The history written off the caller's thread: each run is queued, and one writer adds the queued
// runs in order. A run that cannot be written is one line on stderr.
class PracticeHistoryWriter {
public:
    using Clock = DeadlineWorker::Clock;

    explicit PracticeHistoryWriter(QString path);
    // Abandons a writer held up by the disk.
    ~PracticeHistoryWriter();
    PracticeHistoryWriter(const PracticeHistoryWriter&) = delete;
    PracticeHistoryWriter& operator=(const PracticeHistoryWriter&) = delete;

    void add(const PracticeRun& run);
    // Waits until every queued run is written, or failed, or `deadline` has passed; true when done.
    bool waitUntilWritten(Clock::time_point deadline) { return writes_.waitUntilDone(deadline); }
    // Ends the writer after the queued runs, waiting for it until `deadline`; runs not written by then
    // are one line on stderr and the writer is abandoned. True when everything was written.
    bool finish(Clock::time_point deadline) { return writes_.finish(deadline); }

private:
    QString path_;
    WriteQueue writes_;
};
