#pragma once

#include "midi/DeadlineWorker.h"
#include "midi/WriteQueue.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// What the program remembers between runs: "group/key" -> text, such as "output/kind" -> "port".
using ChoiceMap = std::map<QString, QString>;

// A choices file is a few hundred bytes; anything larger is not one, and is not read.
inline constexpr qint64 MaxChoicesFileSize = 16 * 1024;

// The file's text is the INI form QSettings reads and writes: "[group]" lines, each followed by its
// "key=value" lines, values escaped and quoted as QSettings does. Keys are plain ASCII words.
QByteArray formatChoices(const ChoiceMap& choices);
// The choices in such a text; nothing when the text is not of that form (not UTF-8, a NUL, a line
// that is neither a group, a key nor a comment, a key outside any group).
std::optional<ChoiceMap> parseChoices(const QByteArray& text);

// What reading the file found: the choices, or why there are none. A missing file is no problem.
struct ChoicesRead {
    ChoiceMap choices;
    QString problem; // e.g. "cannot be read (Permission denied)", "are damaged"
};
// Blocking; never opens a FIFO or a device, never reads more than MaxChoicesFileSize.
ChoicesRead readChoicesFile(const QString& path);
// Writes the whole file, through a temporary file beside it renamed into place, so that a crash never
// leaves half a file; a symbolic link is kept and its target replaced. Blocking; empty on success,
// else why it failed.
QString writeChoicesFile(const QString& path, const ChoiceMap& choices);

// The choices of one file, kept in memory and written off the window's thread: the window's thread
// never waits for the disk. Each change queues a write of the whole map; a write still running when
// more changes come is followed by one write of the newest map (the last pick wins). A write that
// fails is one line on stderr, once for each new reason.
class ChoicesStore {
public:
    using Clock = DeadlineWorker::Clock;

    // An empty path remembers nothing.
    explicit ChoicesStore(QString path);
    // Abandons a writer held up by the disk.
    ~ChoicesStore();
    ChoicesStore(const ChoicesStore&) = delete;
    ChoicesStore& operator=(const ChoicesStore&) = delete;

    const QString& path() const { return path_; }

    // Reads the file, waiting for it until `deadline` (the file may be on a disk that does not answer):
    // the choices in it, or none with why (a late answer is "could not be read in time"). What is read
    // is kept; what was there before is dropped.
    ChoicesRead load(Clock::time_point deadline);
    // Changes choices and queues the write.
    void set(std::initializer_list<std::pair<QString, QString>> changes);
    const ChoiceMap& choices() const { return choices_; }
    // Drops the choices in memory, writing nothing: the next change writes only itself.
    void forget() { choices_.clear(); }

    // Waits until every queued write is done or `deadline` has passed; true when done.
    bool waitUntilWritten(Clock::time_point deadline) { return writes_.waitUntilDone(deadline); }
    // Ends the writer after its last write, waiting for it until `deadline`; a write not done by then
    // is one line on stderr and the writer is abandoned. True when everything was written.
    bool finish(Clock::time_point deadline) { return writes_.finish(deadline); }

private:
    QString path_;
    ChoiceMap choices_;
    std::shared_ptr<QString> lastProblem_; // the writes' own: said once
    WriteQueue writes_;
};
