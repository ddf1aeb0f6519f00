#include "midifile/MidiFileReader.h"

#include "midi/MidiStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::uint8_t metaEvent = 0xFF;
constexpr std::uint8_t sysEx = 0xF0;
constexpr std::uint8_t sysExContinued = 0xF7;
constexpr std::uint8_t tempoMeta = 0x51;
constexpr std::uint8_t endOfTrackMeta = 0x2F;
constexpr std::uint32_t defaultTempo = 500'000; // microseconds per quarter note

struct Tick {
    std::uint64_t tick;
    std::array<std::uint8_t, 3> bytes;
    std::uint8_t length;
};

struct Tempo {
    std::uint64_t tick;
    std::uint32_t usPerQuarter;
};

// Thrown inside the reader only; becomes the file's problem.
struct Malformed {
    std::string what;
};

class Cursor {
public:
    Cursor(std::span<const std::uint8_t> bytes, std::string where)
        : bytes_(bytes)
        , where_(std::move(where)) {}

    bool atEnd() const { return at_ >= bytes_.size(); }
    std::size_t left() const { return bytes_.size() - at_; }

    std::uint8_t peek() const {
        need(1);
        return bytes_[at_];
    }
    std::uint8_t byte() {
        need(1);
        return bytes_[at_++];
    }
    std::uint32_t bigEndian(int count) {
        need(static_cast<std::size_t>(count));
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | bytes_[at_++];
        return value;
    }
    std::uint32_t quantity() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t next = byte();
            value = value << 7 | (next & 0x7F);
            if (!(next & 0x80))
                return value;
        }
        throw Malformed{where_ + " has a variable-length quantity of more than four bytes"};
    }
    std::span<const std::uint8_t> take(std::size_t count) {
        need(count);
        const auto taken = bytes_.subspan(at_, count);
        at_ += count;
        return taken;
    }
    const std::string& where() const { return where_; }

private:
    void need(std::size_t count) const {
        if (left() < count)
            throw Malformed{where_ + " is cut short"};
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string where_;
};

void readTrack(Cursor track, std::vector<Tick>& events, std::vector<Tempo>& tempos) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (!track.atEnd()) {
        tick += track.quantity();
        const std::uint8_t first = track.peek();
        if (first == metaEvent) {
            track.byte();
            const std::uint8_t type = track.byte();
            const auto data = track.take(track.quantity());
            if (type == tempoMeta && data.size() == 3) {
                const std::uint32_t tempo =
                    std::uint32_t(data[0]) << 16 | std::uint32_t(data[1]) << 8 | data[2];
                if (tempo > 0)
                    tempos.push_back({tick, tempo});
            }
            if (type == endOfTrackMeta)
                return;
            continue;
        }
        if (first == sysEx || first == sysExContinued) {
            track.byte();
            track.take(track.quantity());
            continue;
        }
        if (MidiStatus::isStatus(first)) {
            if (first > MidiStatus::System)
                throw Malformed{track.where() + " holds a system message, which a file cannot"};
            running = track.byte();
        } else if (running == 0) {
            throw Malformed{track.where() + " has a data byte where a status byte belongs"};
        }
        Tick event{tick, {running, 0, 0}, static_cast<std::uint8_t>(1 + MidiStatus::dataLength(running))};
        for (std::uint8_t i = 1; i < event.length; ++i) {
            event.bytes[i] = track.byte();
            if (MidiStatus::isStatus(event.bytes[i]))
                throw Malformed{track.where() + " has a status byte where a data byte belongs"};
        }
        events.push_back(event);
    }
}

// Microseconds from the file's start to `tick`, in a stretch that began at `startTick`, `startUs` with
// `usPerTick` = numerator / denominator; held at the largest time there is rather than wrapping round.
std::uint64_t timeOf(std::uint64_t tick, std::uint64_t startTick, std::uint64_t startUs,
                     std::uint64_t numerator, std::uint64_t denominator) {
    const unsigned __int128 us =
        startUs + static_cast<unsigned __int128>(tick - startTick) * numerator / denominator;
    return us > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                          : static_cast<std::uint64_t>(us);
}

MidiEvents timed(std::vector<Tick>& ticks, std::vector<Tempo>& tempos, std::uint16_t division) {
    std::stable_sort(ticks.begin(), ticks.end(),
                     [](const Tick& a, const Tick& b) { return a.tick < b.tick; });
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    MidiEvents events;
    events.reserve(ticks.size());
    if (division & 0x8000) {
        // SMPTE: frames per second (negative, in the high byte; 29 stands for 29.97) times ticks per frame.
        const int frames = -static_cast<std::int8_t>(division >> 8);
        const std::uint64_t perFrame = division & 0xFF;
        const std::uint64_t numerator = frames == 29 ? 1'001'000'000 : 1'000'000;
        const std::uint64_t denominator = (frames == 29 ? 30'000 : std::uint64_t(frames)) * perFrame;
        for (const Tick& tick : ticks)
            events.push_back({timeOf(tick.tick, 0, 0, numerator, denominator), tick.bytes, tick.length});
        return events;
    }
    std::uint64_t startTick = 0;
    std::uint64_t startUs = 0;
    std::uint32_t tempo = defaultTempo;
    auto next = tempos.begin();
    for (const Tick& tick : ticks) {
        for (; next != tempos.end() && next->tick <= tick.tick; ++next) {
            startUs = timeOf(next->tick, startTick, startUs, tempo, division);
            startTick = next->tick;
            tempo = next->usPerQuarter;
        }
        events.push_back({timeOf(tick.tick, startTick, startUs, tempo, division), tick.bytes, tick.length});
    }
    return events;
}

} // namespace

MidiFileContents readMidiFile(std::span<const std::uint8_t> bytes) {
    try {
        Cursor file(bytes, "the file");
        if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0)
            return {{}, "it is not a Standard MIDI File (it does not begin with \"MThd\")"};
        if (bytes.size() < 14)
            return {{}, "the file's header is cut short"};
        file.take(4);
        Cursor header(file.take(8), "the file's header");
        const std::uint32_t headerLength = header.bigEndian(4);
        if (headerLength < 6)
            return {{}, "the file's header is cut short"};
        if (headerLength > file.left() + 4)
            return {{}, "the file's header claims more bytes than the file holds"};
        const std::uint16_t format = static_cast<std::uint16_t>(header.bigEndian(2));
        const std::uint16_t tracks = static_cast<std::uint16_t>(header.bigEndian(2));
        Cursor rest(file.take(headerLength - 4), "the file's header");
        const std::uint16_t division = static_cast<std::uint16_t>(rest.bigEndian(2));
        if (format > 1)
            return {{},
                    "it is a MIDI file of format " + std::to_string(format) +
                        ", whose tracks are separate pieces; only formats 0 and 1 are played"};
        if (division == 0 || ((division & 0x8000) &&
                              ((division & 0xFF) == 0 || -static_cast<std::int8_t>(division >> 8) <= 0)))
            return {{}, "its time division is 0"};
        std::vector<Tick> events;
        std::vector<Tempo> tempos;
        for (std::uint16_t n = 0; n < tracks;) {
            const std::string name = "track " + std::to_string(n + 1);
            if (file.left() == 0)
                return {{}, "the file ends before " + name + " of " + std::to_string(tracks)};
            if (file.left() < 8)
                return {{}, name + " is cut short"};
            const auto id = file.take(4);
            const std::uint32_t length = file.bigEndian(4);
            const bool isTrack = std::memcmp(id.data(), "MTrk", 4) == 0;
            if (length > file.left())
                return {{},
                        (isTrack ? name : std::string("a chunk before ") + name) + " claims " +
                            std::to_string(length) + " bytes, past the end of the file"};
            Cursor chunk(file.take(length), name);
            // Chunks of other kinds are for other readers.
            if (!isTrack)
                continue;
            readTrack(chunk, events, tempos);
            ++n;
        }
        return {timed(events, tempos, division), {}};
    } catch (const Malformed& malformed) {
        return {{}, malformed.what};
    }
}

MidiFileContents loadMidiFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {{}, errno == ENOENT ? "no such file" : std::strerror(errno)};
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return {{}, S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a file"};
    }
    if (static_cast<std::size_t>(status.st_size) > largestMidiFile) {
        close(fd);
        return {{},
                "it is larger (" + std::to_string(status.st_size) +
                    " bytes) than a MIDI file to play can be (" + std::to_string(largestMidiFile) +
                    " bytes)"};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    const int error = errno;
    close(fd);
    if (done < bytes.size())
        return {{}, done == 0 && error != 0 ? std::strerror(error) : "it could not be read whole"};
    return readMidiFile(bytes);
}
