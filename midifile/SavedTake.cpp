/*
 * Turns timed MIDI events into the bytes of a MIDI file, and writes bytes to a path through a
 * ReplacingFile, returning an empty string or the reason it failed.
 */
#include "midifile/SavedTake.h"

#include "midi/ReplacingFile.h"
#include "midifile/MidiFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

std::vector<std::uint8_t> encodeTake(const MidiEvents& events) {
    std::vector<TimedMessage> messages;
    messages.reserve(events.size());
    // Microseconds round to the nearest millisecond, halves up: 1499 gives 1, 1500 gives 2.
    for (const MidiEvent& event : events)
        messages.push_back({(event.us + 500) / 1000, event.bytes, event.length});
    return encodeMidiFile(messages);
}

std::string writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    ReplacingFile file(path);
    if (file.fd() < 0) {
        const int error = file.openError();
        return error == ENOENT ? "no such folder" : error == EISDIR ? "it is a folder" : std::strerror(error);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(file.fd(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, and retrying it could loop forever.
        if (written <= 0)
            return file.failure(std::strerror(written == 0 ? ENOSPC : errno));
        done += static_cast<std::size_t>(written);
    }
    // Comes after the last byte, so a failed write never replaces a file at the path.
    if (const int error = file.commit(); error != 0)
        return file.failure(std::strerror(error));
    return {};
}
