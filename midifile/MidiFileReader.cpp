/*
 * Turns the bytes of a Standard MIDI File into events with times in microseconds, and for a piece
 * also into parts, tempos and meters. gather() checks the header and has readTrack() collect each
 * track in ticks; timed() then sorts the collected lists in place and works out the times. What is
 * built after timed() relies on that order. Inside the parser a fault in the bytes is thrown as
 * Malformed, and gather() turns it into the `problem` text that callers see.
 */
#include "midifile/MidiFileReader.h"

#include "midi/MidiStatus.h"
#include "midifile/MidiFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

namespace {

// Microseconds per quarter note until the first tempo event: 120 beats a minute.
constexpr std::uint32_t defaultTempo = 500'000;
// The top bit of the time division marks SMPTE time code.
constexpr std::uint16_t smpteDivision = 0x8000;

// A channel message at its tick from the start of its track. Its status byte is always filled in,
// even where the file left it out.
struct Tick {
    std::uint64_t tick;
    std::array<std::uint8_t, 3> bytes;
    std::uint8_t length;
    std::uint16_t track;
};

// A tempo in force from `tick` on. The tempos of all tracks go into one list and apply to all of
// them.
struct Tempo {
    std::uint64_t tick;
    std::uint32_t usPerQuarter;
};

// Thrown inside the reader only; becomes the file's problem.
struct Malformed {
    std::string what;
};

// Reads forward through a stretch of bytes and throws Malformed, naming the stretch, instead of
// reading past its end. The position never passes the end, so left() cannot wrap round. It views
// the bytes without owning them, so they must outlive it.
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
    // `count` is at most 4, what the result can hold. The whole count is checked first, so a
    // failed read does not move the position.
    std::uint32_t bigEndian(int count) {
        need(static_cast<std::size_t>(count));
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | bytes_[at_++];
        return value;
    }
    // Each byte adds seven low bits: 0x83 0x74 gives 3 * 128 + 116 = 500. A fourth byte that still
    // announces another is refused.
    std::uint32_t quantity() {
        std::uint32_t value = 0;
        for (int i = 0; i < MidiQuantity::MostBytes; ++i) {
            const std::uint8_t next = byte();
            value = value << MidiQuantity::Bits | (next & MidiQuantity::Group);
            if (!(next & MidiQuantity::More))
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
        // Compared with what is left rather than by adding to the position, so a huge count from
        // the file cannot overflow the sum.
        if (left() < count)
            throw Malformed{where_ + " is cut short"};
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    std::string where_;
};

// What the tracks hold besides their channel messages and tempo changes: what a piece to practise needs.
struct TrackFacts {
    std::vector<std::string> names; // each track's first name, empty when it has none
    std::vector<MidiMeter> meters;
};

// Reads a track's events, tempo changes, name and time signatures; gives the tick it ends at: its End of
// Track's, else its last event's.
std::uint64_t readTrack(Cursor track, std::uint16_t number, std::vector<Tick>& events,
                        std::vector<Tempo>& tempos, TrackFacts& facts) {
    // Every track adds an entry, named or not, so that a track's number is its index in `names`;
    // partsOf() looks names up that way.
    facts.names.emplace_back();
    std::uint64_t tick = 0;
    // The last channel status, for events that leave theirs out. 0 means none yet, which no status
    // byte can be.
    std::uint8_t running = 0;
    while (!track.atEnd()) {
        // Delta times add up over all events, including those skipped below; leaving one out would
        // shift everything after it.
        tick += track.quantity();
        const std::uint8_t first = track.peek();
        if (first == MidiMeta::Event) {
            track.byte();
            const std::uint8_t type = track.byte();
            // The data is taken whatever the type, so an unknown meta event is stepped over and
            // the next delta time is read from the right place.
            const auto data = track.take(track.quantity());
            if (type == MidiMeta::Tempo && data.size() == MidiMeta::TempoBytes) {
                // Three bytes, high first: 0x07 0xA1 0x20 is 500,000, or 120 beats a minute.
                const std::uint32_t tempo =
                    std::uint32_t(data[0]) << 16 | std::uint32_t(data[1]) << 8 | data[2];
                // A tempo of 0 would give every later tick the same time, so it is passed over and
                // the tempo before it stays in force.
                if (tempo > 0)
                    tempos.push_back({tick, tempo});
            }
            // The first name that is not empty wins; later ones are ignored.
            if (type == MidiMeta::TrackName && facts.names.back().empty())
                facts.names.back().assign(data.begin(), data.end());
            // Data of 6 and 3 is a bar of six eighth notes. A meter with no beats, or with too
            // short a beat, is passed over without failing the file.
            if (type == MidiMeta::TimeSignature && data.size() == MidiMeta::TimeSignatureBytes &&
                data[0] > 0 && data[1] <= MidiMeta::LargestBeatPower)
                facts.meters.push_back({tick, data[0], data[1]});
            // Whatever follows End of Track in the chunk is not read.
            if (type == MidiMeta::EndOfTrack)
                return tick;
            continue;
        }
        // System exclusive, and the packets that go on with one, which start with its end byte.
        if (first == MidiStatus::SystemExclusive || first == MidiStatus::EndOfExclusive) {
            // Exclusive data is stepped over by its length and adds no event, though its delta
            // time has been counted.
            track.byte();
            track.take(track.quantity());
            continue;
        }
        if (MidiStatus::isStatus(first)) {
            // 0xF0, 0xF7 and 0xFF were dealt with above, so only channel statuses get past this
            // check into `running`.
            if (first > MidiStatus::System)
                throw Malformed{track.where() + " holds a system message, which a file cannot"};
            // Only a status byte is consumed here. After 0x90 0x3C 0x40, an event that begins with
            // 0x3E leaves that byte for the loop below, which reads it as the note of another
            // 0x90.
            running = track.byte();
        } else if (running == 0) {
            throw Malformed{track.where() + " has a data byte where a status byte belongs"};
        }
        Tick event{
            tick, {running, 0, 0}, static_cast<std::uint8_t>(1 + MidiStatus::dataLength(running)), number};
        // Reads the one or two data bytes the status calls for; a byte not called for stays 0.
        for (std::uint8_t i = 1; i < event.length; ++i) {
            event.bytes[i] = track.byte();
            if (MidiStatus::isStatus(event.bytes[i]))
                throw Malformed{track.where() + " has a status byte where a data byte belongs"};
        }
        events.push_back(event);
    }
    return tick;
}

// Microseconds from the file's start to `tick`, in a stretch that began at `startTick`, `startUs` with
// `usPerTick` = numerator / denominator; held at the largest time there is rather than wrapping round.
std::uint64_t timeOf(std::uint64_t tick, std::uint64_t startTick, std::uint64_t startUs,
                     std::uint64_t numerator, std::uint64_t denominator) {
    // The product is taken in 128 bits, where two 64-bit numbers cannot overflow it, and divided
    // last to keep the fractions: at 500,000 over 480, one tick is 1,041 µs but 480 ticks are
    // exactly 500,000. `tick` must not be before `startTick`, nor `denominator` 0.
    const unsigned __int128 us =
        startUs + static_cast<unsigned __int128>(tick - startTick) * numerator / denominator;
    return us > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                          : static_cast<std::uint64_t>(us);
}

// The events in time order with their times, and the time of `endTick`.
MidiFileContents timed(std::vector<Tick>& ticks, std::vector<Tempo>& tempos, std::uint16_t division,
                       std::uint64_t endTick) {
    // Stable, so events at one tick keep the order they were gathered in: by track, and within a
    // track as the file has them. A release before a new start of the same note stays before it.
    std::stable_sort(ticks.begin(), ticks.end(),
                     [](const Tick& a, const Tick& b) { return a.tick < b.tick; });
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    MidiFileContents contents;
    MidiEvents& events = contents.events;
    events.reserve(ticks.size());
    if (division & smpteDivision) {
        // SMPTE: frames per second (negative, in the high byte; 29 stands for 29.97) times ticks per frame.
        const int frames = -static_cast<std::int8_t>(division >> 8);
        // A division of 0xE728 is 25 frames of 40 ticks: 1,000 ticks a second, 1,000 µs each.
        const std::uint64_t perFrame = division & 0xFF;
        // 29.97 frames a second is 30,000 / 1,001, kept as whole numbers so that no rounding
        // builds up. Time code fixes the length of a tick, so tempo events play no part here.
        const std::uint64_t numerator = frames == 29 ? 1'001'000'000 : 1'000'000;
        const std::uint64_t denominator = (frames == 29 ? 30'000 : std::uint64_t(frames)) * perFrame;
        for (const Tick& tick : ticks)
            events.push_back({timeOf(tick.tick, 0, 0, numerator, denominator), tick.bytes, tick.length});
        contents.endUs = timeOf(endTick, 0, 0, numerator, denominator);
        return contents;
    }
    std::uint64_t startTick = 0;
    std::uint64_t startUs = 0;
    std::uint32_t tempo = defaultTempo;
    auto next = tempos.begin();
    // Moves through the tempos and never back, so it must be called with ticks that do not fall.
    // At 480 ticks a quarter and a change to 250,000 at tick 480, tick 960 comes at 500,000 +
    // 250,000 = 750,000 µs.
    const auto until = [&](std::uint64_t tick) {
        for (; next != tempos.end() && next->tick <= tick; ++next) {
            startUs = timeOf(next->tick, startTick, startUs, tempo, division);
            startTick = next->tick;
            tempo = next->usPerQuarter;
        }
        return timeOf(tick, startTick, startUs, tempo, division);
    };
    for (const Tick& tick : ticks)
        events.push_back({until(tick.tick), tick.bytes, tick.length});
    // No event comes after the end: the last track's end is at or after every event.
    contents.endUs = until(endTick);
    return contents;
}

// Everything the tracks hold, before it is put in time order; `problem` says why there is nothing.
struct Gathered {
    std::string problem;
    std::uint16_t format = 0;
    std::uint16_t division = 0;
    std::uint64_t endTick = 0;
    std::vector<Tick> events;
    std::vector<Tempo> tempos;
    TrackFacts facts;
};

// Gives either all the tracks or a `problem` and nothing else. Events are still in track order
// here, and times are still ticks.
Gathered gather(std::span<const std::uint8_t> bytes) {
    Gathered found;
    const auto fail = [&found](std::string problem) {
        // Drops what earlier tracks had gathered, so a file that fails halfway gives no partial
        // result.
        found = {};
        found.problem = std::move(problem);
        return std::move(found);
    };
    try {
        Cursor file(bytes, "the file");
        if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0)
            return fail("it is not a Standard MIDI File (it does not begin with \"MThd\")");
        // The least a file can have: 4 bytes of name, 4 of length and 6 of header data.
        if (bytes.size() < 14)
            return fail("the file's header is cut short");
        file.take(4);
        Cursor header(file.take(8), "the file's header");
        const std::uint32_t headerLength = header.bigEndian(4);
        if (headerLength < 6)
            return fail("the file's header is cut short");
        // Format and track count are already taken from `file` but counted in the header's length,
        // hence the 4.
        if (headerLength > file.left() + 4)
            return fail("the file's header claims more bytes than the file holds");
        const std::uint16_t format = static_cast<std::uint16_t>(header.bigEndian(2));
        const std::uint16_t tracks = static_cast<std::uint16_t>(header.bigEndian(2));
        // Takes the rest of the header by its stated length: 2 bytes for the usual 6. In a longer
        // header the bytes after the division are skipped, and the first chunk is found where it
        // begins.
        Cursor rest(file.take(headerLength - 4), "the file's header");
        const std::uint16_t division = static_cast<std::uint16_t>(rest.bigEndian(2));
        if (format > 1)
            return fail("it is a MIDI file of format " + std::to_string(format) +
                        ", whose tracks are separate pieces; only formats 0 and 1 are played");
        // timed() divides by these numbers without checking them, so a zero must be stopped here.
        if (division == 0 || ((division & smpteDivision) &&
                              ((division & 0xFF) == 0 || -static_cast<std::int8_t>(division >> 8) <= 0)))
            return fail("its time division is 0");
        found.format = format;
        found.division = division;
        // `n` counts only track chunks. Chunks of other kinds are stepped over and take no number,
        // which keeps `n` in step with the names.
        for (std::uint16_t n = 0; n < tracks;) {
            const std::string name = "track " + std::to_string(n + 1);
            if (file.left() == 0)
                return fail("the file ends before " + name + " of " + std::to_string(tracks));
            if (file.left() < 8)
                return fail(name + " is cut short");
            const auto id = file.take(4);
            const std::uint32_t length = file.bigEndian(4);
            const bool isTrack = std::memcmp(id.data(), "MTrk", 4) == 0;
            // Checked ahead of take(), which would refuse it too, so that the message can name the
            // chunk and its length.
            if (length > file.left())
                return fail((isTrack ? name : std::string("a chunk before ") + name) + " claims " +
                            std::to_string(length) + " bytes, past the end of the file");
            // The track gets a cursor of its own chunk, so a damaged track cannot read on into the
            // next one.
            Cursor chunk(file.take(length), name);
            // Chunks of other kinds are for other readers.
            if (!isTrack)
                continue;
            // The piece ends with its longest track, which may hold silence after the last note.
            found.endTick =
                std::max(found.endTick, readTrack(chunk, n, found.events, found.tempos, found.facts));
            ++n;
        }
        return found;
    } catch (const Malformed& malformed) {
        return fail(malformed.what);
    }
}

// A note-on of velocity 0 is a release and starts nothing.
bool isNoteStart(const Tick& event) {
    return MidiStatus::kind(event.bytes[0]) == MidiStatus::NoteOn && event.bytes[2] > 0;
}

// The parts of a file whose events are in time order: each track with notes, or in a file of format 0
// each channel with notes, in the order of the tracks and then the channels.
std::vector<MidiPart> partsOf(const Gathered& found) {
    const bool byChannel = found.format == 0;
    // The map's order, track first and then channel, is the order of the parts returned.
    std::map<std::pair<std::uint16_t, int>, MidiPart> parts;
    // The first program change on each channel of each track: the instrument a part starts with.
    std::map<std::pair<std::uint16_t, int>, std::uint8_t> programs;
    for (const Tick& event : found.events) {
        const int channel = MidiStatus::channel(event.bytes[0]);
        // Only the first program change is kept, which is the earliest because the events are
        // sorted by now.
        if (MidiStatus::kind(event.bytes[0]) == MidiStatus::ProgramChange)
            programs.try_emplace({event.track, channel}, event.bytes[1]);
        if (!isNoteStart(event))
            continue;
        // In format 1 the second half of the key is always 0, so a track with notes on channels 0
        // and 9 is one part; in format 0 the same notes make two.
        auto [at, isNew] = parts.try_emplace({event.track, byChannel ? channel : 0});
        MidiPart& part = at->second;
        if (isNew) {
            part.track = event.track;
            // For a whole track this is the channel of its first note, and the part's program is
            // looked up on it.
            part.channel = channel;
            part.wholeTrack = !byChannel;
            part.name = found.facts.names[event.track];
        }
        ++part.notes;
        part.lowest = std::min(part.lowest, event.bytes[1]);
        part.highest = std::max(part.highest, event.bytes[1]);
    }
    std::vector<MidiPart> list;
    list.reserve(parts.size());
    for (auto& entry : parts) {
        MidiPart& part = entry.second;
        // A part whose channel has no program change in its track keeps the program it was made
        // with.
        if (const auto program = programs.find({part.track, part.channel}); program != programs.end())
            part.program = program->second;
        list.push_back(std::move(part));
    }
    return list;
}

} // namespace

MidiFileContents readMidiFile(std::span<const std::uint8_t> bytes) {
    Gathered found = gather(bytes);
    if (!found.problem.empty())
        return {{}, found.problem};
    return timed(found.events, found.tempos, found.division, found.endTick);
}

MidiPiece readMidiPiece(std::span<const std::uint8_t> bytes) {
    Gathered found = gather(bytes);
    MidiPiece piece;
    if (!found.problem.empty()) {
        piece.contents.problem = found.problem;
        return piece;
    }
    // Put in time order by timed(), which the parts and the tracks of the events then follow.
    piece.contents = timed(found.events, found.tempos, found.division, found.endTick);
    piece.format = found.format;
    piece.endTick = found.endTick;
    piece.trackOf.reserve(found.events.size());
    piece.tickOf.reserve(found.events.size());
    // One entry for each event in `contents.events`, at the same index; partHolds() depends on it.
    for (const Tick& event : found.events) {
        piece.trackOf.push_back(event.track);
        piece.tickOf.push_back(event.tick);
    }
    piece.parts = partsOf(found);
    if (found.division & smpteDivision) {
        // Time code counts no beats: a beat of one second, which is as good as any.
        const int frames = -static_cast<std::int8_t>(found.division >> 8);
        // 29 counts as 30 frames, with the beat lengthened to 1,001,000 µs to match, which agrees
        // with the tick length timed() uses.
        piece.ticksPerQuarter = std::uint32_t(frames == 29 ? 30 : frames) * (found.division & 0xFF);
        piece.tempos.push_back({0, 0, frames == 29 ? 1'001'000u : 1'000'000u});
    } else {
        piece.ticksPerQuarter = found.division;
        // The list always has an entry at tick 0, so that each tempo in the file has one before it
        // to be timed from.
        piece.tempos.push_back({0, 0, defaultTempo});
        for (const Tempo& tempo : found.tempos) {
            MidiTempoChange& last = piece.tempos.back();
            const std::uint64_t us =
                timeOf(tempo.tick, last.tick, last.us, last.usPerQuarter, found.division);
            // A later tempo at the same tick replaces the earlier one, so ticks strictly rise in
            // the list. A tempo at tick 0 thus takes the place of the default.
            if (tempo.tick == last.tick)
                last.usPerQuarter = tempo.usPerQuarter;
            else
                piece.tempos.push_back({tempo.tick, us, tempo.usPerQuarter});
        }
    }
    std::vector<MidiMeter>& meters = found.facts.meters;
    std::stable_sort(meters.begin(), meters.end(),
                     [](const MidiMeter& a, const MidiMeter& b) { return a.tick < b.tick; });
    // Four quarter notes to the bar until the file says otherwise. As with the tempos, a meter at
    // a tick already listed replaces the one there.
    piece.meters.push_back({0, 4, 2});
    for (const MidiMeter& meter : meters) {
        if (meter.tick == piece.meters.back().tick)
            piece.meters.back() = meter;
        else
            piece.meters.push_back(meter);
    }
    return piece;
}

// `event` is an index into the piece's events and must be in range. For a part that is one channel
// of a track, the channel has to match as well.
bool partHolds(const MidiPiece& piece, const MidiPart& part, std::size_t event) {
    return piece.trackOf[event] == part.track &&
           (part.wholeTrack || MidiStatus::channel(piece.contents.events[event].bytes[0]) == part.channel);
}

namespace {

// The bytes of the file at `path`, or why there are none.
std::vector<std::uint8_t> loadBytes(const std::string& path, std::string& problem) {
    // Non-blocking, so that opening a FIFO does not wait for a writer; the check for a plain file
    // then refuses it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        problem = errno == ENOENT ? "no such file" : std::strerror(errno);
        return {};
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        problem = S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a file";
        return {};
    }
    // Refused by its size before a buffer of that size is made.
    if (static_cast<std::size_t>(status.st_size) > largestMidiFile) {
        close(fd);
        problem = "it is larger (" + std::to_string(status.st_size) +
                  " bytes) than a MIDI file to play can be (" + std::to_string(largestMidiFile) + " bytes)";
        return {};
    }
    // Sized once: bytes added to the file afterwards are not read, while a file that shrinks ends
    // the loop early and is refused below.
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
    // Kept before close(), which may set errno itself.
    const int error = errno;
    close(fd);
    if (done < bytes.size()) {
        problem = done == 0 && error != 0 ? std::strerror(error) : "it could not be read whole";
        return {};
    }
    return bytes;
}

} // namespace

MidiFileContents loadMidiFile(const std::string& path) {
    std::string problem;
    const std::vector<std::uint8_t> bytes = loadBytes(path, problem);
    // `problem` tells a failure, not the absence of bytes: an empty file loads without one, and
    // gather() then refuses it for its missing "MThd".
    if (!problem.empty())
        return {{}, problem};
    return readMidiFile(bytes);
}

MidiPiece loadMidiPiece(const std::string& path) {
    std::string problem;
    const std::vector<std::uint8_t> bytes = loadBytes(path, problem);
    // The piece carries a loading problem in its contents, the same place readMidiPiece() puts a
    // parsing one, so callers have one field to check.
    if (!problem.empty()) {
        MidiPiece piece;
        piece.contents.problem = problem;
        return piece;
    }
    return readMidiPiece(bytes);
}
