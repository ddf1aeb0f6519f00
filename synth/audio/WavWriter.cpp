#include "WavWriter.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>

struct WavWriter::File {
    explicit File(SNDFILE* handle)
        : handle(handle) {}
    ~File() { sf_close(handle); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void updateHeader() { sf_command(handle, SFC_UPDATE_HEADER_NOW, nullptr, 0); }

    SNDFILE* handle;
};

namespace {

// What the last failed call says: the system's reason when there is one.
std::string failure(SNDFILE* handle, int error) {
    return error != 0 ? std::strerror(error) : sf_strerror(handle);
}

} // namespace

WavWriter::WavWriter(const std::string& path, int sampleRate, std::size_t headerEvery)
    : headerEvery_(headerEvery) {
    SF_INFO format{};
    format.samplerate = sampleRate;
    format.channels = 2;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    errno = 0;
    SNDFILE* handle = sf_open(path.c_str(), SFM_WRITE, &format);
    if (!handle) {
        problem_ = failure(nullptr, errno);
        return;
    }
    file_ = std::make_unique<File>(handle);
    // Out-of-range samples become full scale rather than wrapping round.
    sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_->updateHeader();
}

WavWriter::~WavWriter() = default;

bool WavWriter::write(const float* left, const float* right, std::size_t frames) {
    if (!file_ || !problem_.empty())
        return false;
    if (bufferFrames_ < frames) {
        buffer_ = std::make_unique<float[]>(2 * frames);
        bufferFrames_ = frames;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        buffer_[2 * i] = left[i];
        buffer_[2 * i + 1] = right[i];
    }
    errno = 0;
    const sf_count_t done = sf_writef_float(file_->handle, buffer_.get(), sf_count_t(frames));
    if (done != sf_count_t(frames)) {
        problem_ = failure(file_->handle, errno);
        // A write cut short can leave part of a frame: keep the whole frames only.
        sf_count_t whole = sf_count_t(written_) + done;
        sf_command(file_->handle, SFC_FILE_TRUNCATE, &whole, sizeof whole);
        written_ = std::uint64_t(whole);
        file_->updateHeader();
        return false;
    }
    written_ += frames;
    sinceHeader_ += frames;
    if (sinceHeader_ >= headerEvery_) {
        file_->updateHeader();
        sinceHeader_ = 0;
    }
    return true;
}
