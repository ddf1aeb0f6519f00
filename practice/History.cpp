/*
 * Keeps the practice history, a tab-separated text file with one line per run. A finished run is
 * turned into a record, formatted as a line and added by reading the file's tail, appending,
 * dropping the oldest lines when it grows too long, and replacing the file as a whole. Reading
 * goes through the same tail reader and parses line by line, counting what is not a run instead of
 * failing. The writer class queues the same append so that the caller need not wait for the disk.
 */
#include "practice/History.h"

#include "midi/FileDescriptor.h"
#include "midi/ReplacingFile.h"
#include "midi/Report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

namespace {

// The order is the file format: formatPracticeRun() writes and parsePracticeRun() reads by
// position. With a name changed, the header of an existing file is no longer recognised and counts
// as a damaged line.
constexpr std::array<const char*, 12> Columns{"started", "file",   "parts",          "mode",
                                              "speed",   "bars",   "notes",          "right",
                                              "wrong",   "missed", "mean_offset_ms", "spread_ms"};
// practiceRun() picks from these by index, 0 for waiting and 1 for in time; a line with another
// mode does not parse.
constexpr std::array<QLatin1StringView, 2> Modes{QLatin1StringView("wait"), QLatin1StringView("time")};

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A value as one column can hold it: no tab or line end of its own.
QByteArray column(const QString& value) {
    // Replacing single bytes is sound in UTF-8, where these three values do not occur inside a
    // longer character.
    QByteArray text = value.toUtf8();
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// The file's bytes, at most MaxPracticeHistorySize of them from its end, from the start of a line;
// `problem` says why there are none (a missing file is no problem), `cut` whether the file had more.
// Never opens a FIFO or a device.
QByteArray readTail(const QString& path, QString& problem, bool& cut) {
    // O_NONBLOCK keeps the open from waiting for the other end of a FIFO, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is then checked on the open descriptor,
    // so what is checked is what is read.
    const FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        if (errno != ENOENT)
            problem = "cannot be read (" + systemError(errno) + ")";
        return {};
    }
    struct stat status {};
    if (fstat(file.get(), &status) != 0) {
        problem = "cannot be read (" + systemError(errno) + ")";
        return {};
    }
    if (!S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode) ? "cannot be read (it is a folder)"
                                          : "cannot be read (it is not a plain file)";
        return {};
    }
    // Of a 10 MiB file the last 8 MiB are read, from offset 2 MiB on; a shorter file is read from
    // its start.
    const qint64 size = std::min<qint64>(status.st_size, MaxPracticeHistorySize);
    QByteArray text(size, Qt::Uninitialized);
    qint64 length = 0;
    while (length < size) {
        const ssize_t got = ::pread(file.get(), text.data() + length, static_cast<size_t>(size - length),
                                    status.st_size - size + length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = "cannot be read (" + systemError(errno) + ")";
            return {};
        }
        // The file became shorter after fstat(); the buffer is cut to what was read, as its rest
        // is uninitialized.
        if (got == 0)
            break;
        length += got;
    }
    text.truncate(length);
    // A file grown past the size by hand, or by another program: its first line read is cut.
    cut = size < status.st_size;
    if (cut)
        text.remove(0, text.indexOf('\n') + 1);
    return text;
}

// Adds `runs` to the file at `path`.
QString appendRuns(const QString& path, const std::vector<PracticeRun>& runs) {
    namespace fs = std::filesystem;
    // The folder made, the text read and the file replaced all go by this one path.
    const fs::path target = ReplacingFile::target(QFile::encodeName(path).toStdString());
    const fs::path folder = target.parent_path();
    if (const std::string problem = ReplacingFile::makeFolderOf(target); !problem.empty())
        return QString::fromLocal8Bit(problem.c_str());
    QString problem;
    bool cut = false;
    QByteArray text = readTail(QFile::decodeName(target.c_str()), problem, cut);
    // What cannot be read is not written over.
    if (!problem.isEmpty())
        return "the history there " + problem;
    const QByteArray header = practiceHistoryHeader();
    // A new file needs the header, and a cut text has lost it with its beginning.
    if (text.isEmpty() || cut)
        text.prepend(header);
    // A last line without its line end, as an editor may leave it, would otherwise run together
    // with the new run.
    if (!text.endsWith('\n'))
        text += '\n';
    for (const PracticeRun& run : runs)
        text += formatPracticeRun(run);
    if (text.size() > MaxPracticeHistorySize) {
        // The oldest runs make room; the header stays.
        const qsizetype body = text.startsWith(header) ? header.size() : 0;
        // The search starts where header and rest would just fill the limit, and the cut comes
        // after the next line end, so whole lines remain. With a limit of 100, a header of 20 and
        // a text of 130, it starts at 50; a line end at 57 leaves 20 + 72 = 92 bytes. The text
        // ends with a line end, so one is found.
        const qsizetype cut = text.indexOf('\n', text.size() - MaxPracticeHistorySize + body);
        text = text.left(body) + text.mid(cut + 1);
    }
    ReplacingFile file(target.string());
    if (file.fd() < 0)
        return QString("cannot write in %1 (%2)")
            .arg(QFile::decodeName(folder.c_str()), systemError(file.openError()));
    // A failed write returns before commit(), which is what puts the new text in place.
    if (const int cause = file.writeAll(text.constData(), static_cast<std::size_t>(text.size())); cause != 0)
        return systemError(cause);
    if (const int cause = file.commit(); cause != 0)
        return systemError(cause);
    return {};
}

} // namespace

// Parts are stored by number, so indexes 1 and 2 become "2,3". The values follow the field order
// of PracticeRun. Early and late notes have no column: in a run judged in time, right and missed
// may add up to less than notes.
PracticeRun practiceRun(const QDateTime& started, const QString& filePath, std::span<const std::size_t> parts,
                        bool inTime, int speed, const BarRange& bars, const RunResult& result) {
    QStringList numbers;
    for (const std::size_t part : parts)
        numbers << QString::number(part + 1);
    return {started,
            QFileInfo(filePath).fileName(),
            numbers.join(','),
            Modes[inTime ? 1 : 0],
            speed,
            formatBars(bars),
            result.notes,
            result.right,
            result.wrong,
            result.missed,
            result.meanOffsetMs,
            result.spreadMs};
}

QByteArray practiceHistoryHeader() {
    QByteArray line;
    for (const char* name : Columns)
        line += (line.isEmpty() ? "" : "\t") + QByteArray(name);
    return line + '\n';
}

// A run read back may differ from the one written: Qt::ISODate leaves out the milliseconds, and
// the two timings keep one decimal.
QByteArray formatPracticeRun(const PracticeRun& run) {
    const QList<QByteArray> values{column(run.started.toString(Qt::ISODate)),
                                   column(run.file),
                                   column(run.parts),
                                   column(run.mode),
                                   QByteArray::number(run.speed),
                                   column(run.bars),
                                   QByteArray::number(qulonglong(run.notes)),
                                   QByteArray::number(qulonglong(run.right)),
                                   QByteArray::number(qulonglong(run.wrong)),
                                   QByteArray::number(qulonglong(run.missed)),
                                   QByteArray::number(run.meanOffsetMs, 'f', 1),
                                   QByteArray::number(run.spreadMs, 'f', 1)};
    return values.join('\t') + '\n';
}

std::optional<PracticeRun> parsePracticeRun(const QByteArray& line) {
    QByteArray text = line;
    // The line end goes first, then a carriage return before it, so lines saved with CRLF parse
    // too.
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);
    // Columns added after these are read past.
    const QList<QByteArray> values = text.split('\t');
    if (values.size() < qsizetype(Columns.size()))
        return std::nullopt;
    PracticeRun run;
    run.started = QDateTime::fromString(QString::fromUtf8(values[0]), Qt::ISODate);
    run.file = QString::fromUtf8(values[1]);
    run.parts = QString::fromUtf8(values[2]);
    run.mode = QString::fromUtf8(values[3]);
    run.bars = QString::fromUtf8(values[5]);
    // One flag for each of the seven numbers and one for the mode; a single failure rejects the
    // line, so no run comes back with a zero standing for an unreadable number.
    bool ok[8] = {};
    run.speed = values[4].toInt(&ok[0]);
    run.notes = values[6].toULongLong(&ok[1]);
    run.right = values[7].toULongLong(&ok[2]);
    run.wrong = values[8].toULongLong(&ok[3]);
    run.missed = values[9].toULongLong(&ok[4]);
    run.meanOffsetMs = values[10].toDouble(&ok[5]);
    run.spreadMs = values[11].toDouble(&ok[6]);
    ok[7] = std::ranges::find(Modes, QLatin1StringView(values[3])) != Modes.end();
    if (!run.started.isValid() || !std::ranges::all_of(ok, [](bool b) { return b; }))
        return std::nullopt;
    return run;
}

QString practiceHistoryPath() {
    // A relative state folder is to be ignored, as if it were not set.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + "/.local/state";
    return state + "/velorin/practice.tsv";
}

PracticeHistory readPracticeHistory(const QString& path, const QString& file) {
    PracticeHistory history;
    bool cut = false;
    const QByteArray text = readTail(path, history.problem, cut);
    const QByteArray header = practiceHistoryHeader();
    for (const QByteArray& line : text.split('\n')) {
        // Blank lines and the header are skipped wherever they stand and do not count as damaged;
        // split() also gives an empty piece after the last line end.
        if (line.isEmpty() || line + '\n' == header)
            continue;
        std::optional<PracticeRun> run = parsePracticeRun(line);
        if (!run)
            ++history.damaged;
        else if (file.isEmpty() || run->file == file)
            history.runs.push_back(std::move(*run));
    }
    return history;
}

QString appendPracticeRun(const QString& path, const PracticeRun& run) {
    return appendRuns(path, {run});
}

// What the caller's thread and the writer share, under the mutex; it outlives the writer's owner when
// the writer is abandoned.
PracticeHistoryWriter::PracticeHistoryWriter(QString path)
    : path_(std::move(path))
    , writes_("cannot add the run to the practice history " + QFile::encodeName(path_).toStdString() +
                  ": no thread to write it",
              "the practice history " + QFile::encodeName(path_).toStdString() +
                  " could not be written in time (the disk does not answer); it may lack the last runs") {}

PracticeHistoryWriter::~PracticeHistoryWriter() = default;

// The job holds its own copies of the path and the run, so it can still finish or report after
// this object is gone.
void PracticeHistoryWriter::add(const PracticeRun& run) {
    // Each run is a line of its own: none gives way to another.
    writes_.post([path = path_, run] {
        const QString problem = appendRuns(path, {run});
        if (!problem.isEmpty())
            report("cannot add 1 run(s) to the practice history %s: %s", QFile::encodeName(path).constData(),
                   problem.toLocal8Bit().constData());
    });
}
