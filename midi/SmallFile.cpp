/*
 * Opens the path, asks the open descriptor what it is, and reads a plain file into a string one
 * byte longer than the limit. A failure fills `problem` and returns nothing; success leaves
 * `problem` as it was. The descriptor is closed on every way out by its owner.
 */
#include "midi/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A file descriptor closed with its owner.
struct OpenFile {
    explicit OpenFile(int descriptor)
        : fd(descriptor) {}
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

} // namespace

std::optional<std::string> readSmallFile(const std::string& path, std::size_t largest, std::string& problem) {
    // Non-blocking: a FIFO put there would otherwise wait for a writer for ever.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0) {
        problem = errno == ENOENT ? "no such file" : std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    // Asked of the descriptor rather than the path, so the answer is about the very file that is
    // read below.
    if (fstat(file.fd, &status) != 0) {
        problem = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a plain file";
        return std::nullopt;
    }
    const std::string tooLarge = "it is larger than " + std::to_string(largest) + " bytes";
    // Refuses a file already too large before any memory is taken for it.
    if (static_cast<std::size_t>(status.st_size) > largest) {
        problem = tooLarge;
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew while it was read.
    std::string bytes(largest + 1, '\0');
    std::size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + length, bytes.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::strerror(errno);
            return std::nullopt;
        }
        // The end of the file: one that shrank since fstat() is returned at its shorter length.
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    // With `largest` 10 the buffer has 11 bytes; an 11th byte read means the file is too large.
    if (length > largest) {
        problem = tooLarge;
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}
