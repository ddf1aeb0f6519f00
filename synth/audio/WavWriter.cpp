#include "synth/audio/WavWriter.h"

#include "midi/ReplacingFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

// Where the frames go: a WAV file on disk, or a stream into a named pipe.
struct WavWriter::Sink {
    struct Written {
        std::size_t frames = 0;  // now in the file or the stream
        std::size_t dropped = 0; // left out for a reader with no room for them
        std::string problem;     // why the rest could not be written; empty when all went
    };

    virtual ~Sink() = default;
    // Writes `frames` interleaved frames after the `before` frames already there.
    virtual Written write(const float* interleaved, std::size_t frames, std::uint64_t before) = 0;
    virtual void updateHeader() {}
    // Completes what is written; empty when that went well, else why not.
    virtual std::string complete() { return {}; }
};

namespace {

// What the last failed call says: the system's reason when there is one.
std::string failure(SNDFILE* handle, int error) {
    return error != 0 ? std::strerror(error) : sf_strerror(handle);
}

class SoundFileSink final : public WavWriter::Sink {
public:
    // FLAC and Ogg Vorbis are completed by sf_close() alone: an early header update spoils an Ogg file.
    SoundFileSink(SNDFILE* handle, bool updatesHeader)
        : handle_(handle)
        , updatesHeader_(updatesHeader) {
        // Out-of-range samples become full scale rather than wrapping round.
        sf_command(handle_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        updateHeader();
    }
    ~SoundFileSink() override { complete(); }
    SoundFileSink(const SoundFileSink&) = delete;
    SoundFileSink& operator=(const SoundFileSink&) = delete;

    Written write(const float* interleaved, std::size_t frames, std::uint64_t before) override {
        errno = 0;
        const sf_count_t done = sf_writef_float(handle_, interleaved, sf_count_t(frames));
        if (done == sf_count_t(frames))
            return {frames, 0, {}};
        const std::string problem = failure(handle_, errno);
        // A write cut short can leave part of a frame: keep the whole frames only.
        sf_count_t whole = sf_count_t(before) + done;
        sf_command(handle_, SFC_FILE_TRUNCATE, &whole, sizeof whole);
        updateHeader();
        return {std::size_t(done), 0, problem};
    }

    void updateHeader() override {
        if (updatesHeader_)
            sf_command(handle_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }

    std::string complete() override {
        if (!handle_)
            return {};
        errno = 0;
        const int error = sf_close(std::exchange(handle_, nullptr));
        return error == 0 ? std::string() : errno != 0 ? std::strerror(errno) : sf_error_number(error);
    }

private:
    SNDFILE* handle_;
    bool updatesHeader_;
};

// While it lives, a reader that closed the pipe makes write() fail with EPIPE instead of killing the
// process with SIGPIPE; a SIGPIPE raised meanwhile on this thread is taken back.
class SigPipeHeld {
public:
    SigPipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
        sigset_t pending;
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigPipeHeld() {
        sigset_t pending;
        sigpending(&pending);
        const timespec now{};
        if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1)
            sigtimedwait(&pipe_, nullptr, &now);
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigPipeHeld(const SigPipeHeld&) = delete;
    SigPipeHeld& operator=(const SigPipeHeld&) = delete;

private:
    sigset_t pipe_;
    sigset_t saved_;
    bool pendingBefore_ = false;
};

constexpr std::size_t bytesPerFrame = 4; // 16-bit stereo

void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

// The 44-byte header of a 16-bit stereo WAV whose length is not known: the RIFF and data lengths are
// the largest there are, which readers of a stream take as "until the end".
std::array<std::uint8_t, 44> streamingHeader(int sampleRate) {
    std::array<std::uint8_t, 44> header{};
    std::memcpy(&header[0], "RIFF", 4);
    putLittleEndian(&header[4], 0xFFFFFFFFu, 4);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    putLittleEndian(&header[16], 16, 4); // the format chunk's size
    putLittleEndian(&header[20], 1, 2);  // PCM
    putLittleEndian(&header[22], 2, 2);  // channels
    putLittleEndian(&header[24], std::uint32_t(sampleRate), 4);
    putLittleEndian(&header[28], std::uint32_t(sampleRate) * bytesPerFrame, 4);
    putLittleEndian(&header[32], bytesPerFrame, 2);
    putLittleEndian(&header[34], 16, 2);
    std::memcpy(&header[36], "data", 4);
    putLittleEndian(&header[40], 0xFFFFFFFFu, 4);
    return header;
}

// A named pipe, written without ever waiting: each write of at most PIPE_BUF bytes goes in whole or
// not at all, so what a full pipe refuses is whole frames, and the stream stays aligned.
class PipeSink final : public WavWriter::Sink {
public:
    explicit PipeSink(int fd)
        : fd_(fd) {}
    ~PipeSink() override { close(fd_); }
    PipeSink(const PipeSink&) = delete;
    PipeSink& operator=(const PipeSink&) = delete;

    // Empty when the header went into the pipe.
    std::string start(int sampleRate) {
        const std::array<std::uint8_t, 44> header = streamingHeader(sampleRate);
        const SigPipeHeld held;
        const ssize_t done = ::write(fd_, header.data(), header.size());
        return done == ssize_t(header.size()) ? std::string() : problemOf(done < 0 ? errno : EAGAIN);
    }

    Written write(const float* interleaved, std::size_t frames, std::uint64_t) override {
        samples_.resize(frames * bytesPerFrame);
        for (std::size_t i = 0; i < 2 * frames; ++i) {
            const float sample = std::clamp(interleaved[i], -1.0f, 1.0f);
            const auto value = std::uint16_t(std::int16_t(std::lrint(sample * 32767.0f)));
            samples_[2 * i] = std::uint8_t(value);
            samples_[2 * i + 1] = std::uint8_t(value >> 8);
        }
        constexpr std::size_t chunkFrames = PIPE_BUF / bytesPerFrame;
        const SigPipeHeld held;
        Written result;
        for (std::size_t at = 0; at < frames;) {
            const std::size_t count = std::min(chunkFrames, frames - at);
            const ssize_t done = ::write(fd_, &samples_[at * bytesPerFrame], count * bytesPerFrame);
            if (done < 0 && errno == EINTR)
                continue;
            if (done < 0 && errno == EAGAIN) {
                result.dropped = frames - at;
                return result;
            }
            if (done != ssize_t(count * bytesPerFrame)) {
                result.problem = problemOf(done < 0 ? errno : EIO);
                return result;
            }
            result.frames += count;
            at += count;
        }
        return result;
    }

private:
    static std::string problemOf(int error) {
        return error == EPIPE ? "the program reading the pipe closed it" : std::strerror(error);
    }

    int fd_;
    std::vector<std::uint8_t> samples_;
};

bool isPipe(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

} // namespace

WavWriter::WavWriter(const std::string& path, int sampleRate, std::size_t headerEvery, Format fileFormat,
                     Replacing replacing)
    : replacing_(replacing)
    , headerEvery_(headerEvery) {
    streams_ = isPipe(path);
    if (streams_) {
        // Opening a pipe for writing waits for a reader unless told not to.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            problem_ = errno == ENXIO ? "it is a pipe that no program reads; start the program that reads "
                                        "it before Velorin"
                                      : std::strerror(errno);
            return;
        }
        auto pipe = std::make_unique<PipeSink>(fd);
        problem_ = pipe->start(sampleRate);
        sink_ = std::move(pipe);
        return;
    }
    SF_INFO format{};
    format.samplerate = sampleRate;
    format.channels = 2;
    constexpr std::array<int, 3> formats{SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                         SF_FORMAT_OGG | SF_FORMAT_VORBIS};
    format.format = formats[static_cast<std::size_t>(fileFormat)];
    file_ = std::make_unique<ReplacingFile>(path);
    if (file_->fd() < 0) {
        problem_ = std::strerror(file_->openError());
        file_.reset();
        return;
    }
    errno = 0;
    SNDFILE* handle = sf_open_fd(file_->fd(), SFM_WRITE, &format, SF_FALSE);
    if (!handle) {
        problem_ = file_->failure(failure(nullptr, errno));
        file_.reset();
        return;
    }
    sink_ = std::make_unique<SoundFileSink>(handle, fileFormat == Format::Wav);
    if (replacing_ == Replacing::AsWritten)
        file_->takeFreePath();
}

WavWriter::~WavWriter() {
    if (replacing_ == Replacing::AsWritten)
        finish();
}

std::string WavWriter::finish() {
    if (finished_)
        return {};
    finished_ = true;
    std::string problem = sink_ ? sink_->complete() : std::string();
    sink_.reset();
    if (!file_)
        return problem;
    const bool render = replacing_ == Replacing::WhenFinished;
    // A render that failed takes nothing's place; a file written as it plays keeps what it could.
    if (render && (!problem_.empty() || !problem.empty()))
        return abandon(problem_.empty() ? problem : problem_);
    if (const int error = file_->commit(); error != 0) {
        problem = file_->failure(std::strerror(error));
        if (!render) {
            problem += " (what was written is in \"" + file_->writingPath() + "\")";
            file_->keep();
        }
    }
    file_.reset();
    return problem;
}

std::string WavWriter::abandon(const std::string& why) {
    finished_ = true;
    sink_.reset();
    const std::string problem = file_ ? file_->failure(why) : why;
    file_.reset();
    return problem;
}

bool WavWriter::write(const float* left, const float* right, std::size_t frames) {
    if (!sink_ || !problem_.empty())
        return false;
    if (bufferFrames_ < frames) {
        buffer_ = std::make_unique<float[]>(2 * frames);
        bufferFrames_ = frames;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        buffer_[2 * i] = left[i];
        buffer_[2 * i + 1] = right[i];
    }
    const Sink::Written done = sink_->write(buffer_.get(), frames, written_);
    written_ += done.frames;
    dropped_ += done.dropped;
    if (!done.problem.empty()) {
        problem_ = done.problem;
        return false;
    }
    sinceHeader_ += frames;
    if (sinceHeader_ >= headerEvery_) {
        sink_->updateHeader();
        sinceHeader_ = 0;
    }
    return true;
}
