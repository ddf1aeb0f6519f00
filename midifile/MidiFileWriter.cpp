#include "midifile/MidiFileWriter.h"

#include "midi/DeadlineWorker.h"
#include "midi/ReplacingFile.h"
#include "midi/Report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Queued {
    std::array<std::uint8_t, 3> bytes;
    std::uint8_t length;
    std::chrono::steady_clock::time_point at;
};

// Writes all of `bytes` at `offset`; false with errno set when that fails, a short write included.
bool writeAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

constexpr const char* cannotRewrite =
    "it is a pipe or a terminal, and the MIDI file is rewritten complete every half second, which only a "
    "file can take; give the path of a file (other programs can read it while Velorin plays)";

// Whether `fd` can be written at any place, as a file on disk can.
bool rewritable(int fd) {
    return lseek(fd, 0, SEEK_CUR) >= 0;
}

std::string openProblem(int error) {
    switch (error) {
    case ENOENT:
        return "no such folder";
    case EISDIR:
        return "it is a folder";
    default:
        return std::strerror(error);
    }
}

} // namespace

struct MidiFileWriter::State {
    std::string path;
    std::chrono::milliseconds flushInterval;
    std::unique_ptr<ReplacingFile> file;
    int fd = -1;
    // Where the recording is while a file it replaces stays at the path; empty once it is at the path.
    std::string aside;

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Queued> queue; // guarded by mutex, as are the flags and inFlight
    std::size_t inFlight = 0;  // messages taken from the queue and not yet written
    bool stopping = false;
    bool failed = false;

    // The writing thread's own.
    std::size_t eventBytes = 0;
    bool started = false;
    std::chrono::steady_clock::time_point first;
    MidiTrackEncoder encoder;

    void run();
    bool write(const std::vector<Queued>& batch);
    void complete();
};

void MidiFileWriter::State::run() {
    std::vector<Queued> batch;
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait_for(lock, flushInterval, [this] { return stopping; });
        const bool last = stopping;
        // After a failed write nothing more goes in, not even what was recorded while it failed: a
        // later, smaller batch could fit again and leave a gap in the middle of the file.
        const bool writing = !failed;
        batch.swap(queue);
        inFlight = writing ? batch.size() : 0;
        lock.unlock();
        const bool written = !writing || batch.empty() || write(batch);
        batch.clear();
        lock.lock();
        inFlight = 0;
        if (!written)
            failed = true;
        if (last)
            break;
    }
    lock.unlock();
    complete();
}

// After the last write: the recording, whatever it kept, takes the place of a file that was there.
void MidiFileWriter::State::complete() {
    if (const int error = file->commit(); error != 0) {
        file->keep();
        report("completing the MIDI file \"%s\" failed: %s; what was played is in \"%s\"", path.c_str(),
               std::strerror(error), file->writingPath().c_str());
    }
}

bool MidiFileWriter::State::write(const std::vector<Queued>& batch) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(batch.size() * 5 + MidiFileEndOfTrack.size());
    for (const Queued& message : batch) {
        if (!started) {
            started = true;
            first = message.at;
        }
        const auto ms = std::chrono::round<std::chrono::milliseconds>(message.at - first).count();
        encoder.append(
            {static_cast<std::uint64_t>(std::max<decltype(ms)>(ms, 0)), message.bytes, message.length},
            bytes);
    }
    const std::size_t newEvents = bytes.size();
    bytes.insert(bytes.end(), MidiFileEndOfTrack.begin(), MidiFileEndOfTrack.end());
    // The length first, then the events with the new End of Track over the old one: in between, a reader
    // still finds the old End of Track where it was, only in a track that claims more than the file holds.
    const off_t end = static_cast<off_t>(MidiFileEventsAt + eventBytes);
    if (writeAt(fd, midiFileTrackLength(eventBytes + newEvents), MidiFileTrackLengthAt) &&
        writeAt(fd, bytes, end)) {
        eventBytes += newEvents;
        return true;
    }
    const int error = errno;
    // Back to the file the previous write left: its End of Track lies in space the file already had.
    writeAt(fd, MidiFileEndOfTrack, end);
    writeAt(fd, midiFileTrackLength(eventBytes), MidiFileTrackLengthAt);
    [[maybe_unused]] const int truncated = ftruncate(fd, end + static_cast<off_t>(MidiFileEndOfTrack.size()));
    report("writing the MIDI file \"%s\" failed: %s; it keeps what was played until now", path.c_str(),
           std::strerror(error));
    return false;
}

MidiFileWriter::MidiFileWriter(std::string path, std::chrono::milliseconds flushInterval)
    : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    state_->flushInterval = flushInterval;
    problem_ = placeProblem(state_->path);
    if (!problem_.empty()) {
        state_->failed = true;
        return;
    }
    // The file is written aside and put at the path as soon as it is whole, unless a file is there: that
    // one stays until the recording ends.
    state_->file = std::make_unique<ReplacingFile>(state_->path);
    state_->fd = state_->file->fd();
    if (state_->fd < 0)
        problem_ = openProblem(state_->file->openError());
    else if (!rewritable(state_->fd))
        problem_ = cannotRewrite;
    else if (!writeAt(state_->fd, encodeMidiFile({}), 0))
        problem_ = state_->file->failure(std::strerror(errno));
    if (!problem_.empty()) {
        state_->failed = true;
        state_->file.reset();
        return;
    }
    if (!state_->file->takeFreePath())
        state_->aside = state_->file->writingPath();
    state_->queue.reserve(1024);
    worker_ = std::make_unique<DeadlineWorker>([state = state_] { state->run(); });
}

std::string MidiFileWriter::placeProblem(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return {};
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        return cannotRewrite;
    // A device: /dev/null takes the file, a terminal does not. Opening it neither waits nor makes it
    // the process's terminal.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool canRewrite = rewritable(fd);
    close(fd);
    return canRewrite ? std::string() : cannotRewrite;
}

MidiFileWriter::~MidiFileWriter() {
    if (worker_)
        finish(std::chrono::steady_clock::now() + closeBudget);
}

void MidiFileWriter::stop() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
}

void MidiFileWriter::finish(std::chrono::steady_clock::time_point deadline) {
    if (!worker_)
        return;
    stop();
    if (!worker_->waitUntil(deadline)) {
        std::size_t missing = 0;
        {
            const std::lock_guard lock(state_->mutex);
            missing = state_->inFlight + state_->queue.size();
        }
        // The worker keeps the state alive until its write returns.
        if (state_->aside.empty())
            report("the MIDI file \"%s\" could not be completed in time; it may lack the last %zu %s",
                   state_->path.c_str(), missing, missing == 1 ? "message" : "messages");
        else
            report(
                "the MIDI file \"%s\" could not be completed in time: the file there is unchanged, and what "
                "was played is in \"%s\", which may lack the last %zu %s",
                state_->path.c_str(), state_->aside.c_str(), missing, missing == 1 ? "message" : "messages");
    }
    worker_.reset();
}

void MidiFileWriter::record(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point at) {
    Queued queued{{}, static_cast<std::uint8_t>(std::min<std::size_t>(message.size(), 3)), at};
    std::copy_n(message.begin(), queued.length, queued.bytes.begin());
    const std::lock_guard lock(state_->mutex);
    if (!state_->failed && !state_->stopping)
        state_->queue.push_back(queued);
}
