#include "midifile/SavedTake.h"

#include "midifile/MidiFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::vector<std::uint8_t> encodeTake(const MidiEvents& events) {
    std::vector<TimedMessage> messages;
    messages.reserve(events.size());
    for (const MidiEvent& event : events)
        messages.push_back({(event.us + 500) / 1000, event.bytes, event.length});
    return encodeMidiFile(messages);
}

std::string writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == ENOENT ? "no such folder" : errno == EISDIR ? "it is a folder" : std::strerror(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written == 0 ? ENOSPC : errno;
            close(fd);
            return std::strerror(error);
        }
        done += static_cast<std::size_t>(written);
    }
    if (close(fd) != 0)
        return std::strerror(errno);
    return {};
}
