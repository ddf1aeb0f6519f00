/*
 * Lists the presets in a SoundFont's RIFF chunks and finds their names by bank and program. A
 * worker thread tries the candidate files in order until one yields presets, and fills a Book that
 * it shares with the object. The ready flag is set last and checked before the other fields are
 * read, so they need no lock. Until then lookups give nothing.
 */
#include "synth/SoundFontNames.h"

#include "midi/DeadlineWorker.h"
#include "synth/SynthOptions.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace {

// A preset header: a 20-byte name, preset (program), bank, bag index, then three unused 32-bit values.
constexpr std::size_t PresetHeaderSize = 38;
constexpr int DrumBank = 128;
// Counted from 0, so this is General MIDI's channel 10.
constexpr int DrumChannel = 9;

// Reading through unsigned char keeps bytes above 127 from turning negative, and the top byte is
// widened first because shifted by 24 it may not fit an int.
std::uint32_t little32(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

int little16(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return bytes[0] | bytes[1] << 8;
}

// The body of the chunk `id` among the chunks in `area`, or empty.
std::span<const char> chunk(std::span<const char> area, std::string_view id, std::string_view listType = {}) {
    while (area.size() >= 8) {
        const std::uint32_t size = little32(area.data() + 4);
        // A chunk that claims more than the area holds ends the search with nothing found.
        if (size > area.size() - 8)
            return {};
        const std::span<const char> body = area.subspan(8, size);
        const std::string_view name(area.data(), 4);
        // With a listType, the body must also begin with those four letters. They are cut from the
        // result, so it starts at the first chunk inside the list.
        if (name == id &&
            (listType.empty() || (body.size() >= 4 && std::string_view(body.data(), 4) == listType)))
            return listType.empty() ? body : body.subspan(4);
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes. The
        // limit covers a last chunk without its padding.
        area = area.subspan(std::min<std::size_t>(area.size(), 8 + size + (size & 1)));
    }
    return {};
}

} // namespace

std::vector<SoundFontPreset> parseSoundFontPresets(std::span<const char> file) {
    if (file.size() < 12 || std::string_view(file.data(), 4) != "RIFF" ||
        std::string_view(file.data() + 8, 4) != "sfbk")
        return {};
    const std::span<const char> riff =
        file.subspan(12, std::min<std::size_t>(little32(file.data() + 4), file.size() - 8) - 4);
    const std::span<const char> headers = chunk(chunk(riff, "LIST", "pdta"), "phdr");
    std::vector<SoundFontPreset> presets;
    // The last header, "EOP", only ends the list.
    for (std::size_t at = 0; at + 2 * PresetHeaderSize <= headers.size(); at += PresetHeaderSize) {
        // A whole further header must follow this one, so three headers (114 bytes) give two
        // presets.
        const char* header = headers.data() + at;
        presets.push_back(
            {little16(header + 22), little16(header + 20), std::string(header, strnlen(header, 20))});
    }
    return presets;
}

std::vector<SoundFontPreset> readSoundFontPresets(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parseSoundFontPresets(file);
}

// What the reading thread leaves for the object. Both own it, so it outlasts whichever goes first.
struct SoundFontNames::Book {
    std::atomic<bool> ready = false;
    std::vector<SoundFontPreset> presets; // written before ready, read after
    std::string path;                     // likewise
};

SoundFontNames::SoundFontNames(std::string requested)
    : book_(std::make_shared<Book>()) {
    // Captures the book, not this, as the read may still be running when the object is gone.
    auto work = [book = book_, requested = std::move(requested)] {
        for (const std::string& path : soundFontChoices(requested)) {
            book->presets = readSoundFontPresets(path);
            if (!book->presets.empty()) {
                book->path = path;
                break;
            }
        }
        // Must stay the last write: from here on other threads may read the presets and the path.
        book->ready = true;
    };
    try {
        reader_ = std::make_unique<DeadlineWorker>(std::move(work));
    } catch (const std::system_error&) {
        book_->ready = true; // no thread to spare: General MIDI names only
    }
}

SoundFontNames::~SoundFontNames() = default;

bool SoundFontNames::ready() const {
    return book_->ready;
}

std::string SoundFontNames::path() const {
    return ready() ? book_->path : std::string();
}

std::optional<std::string> SoundFontNames::name(int channel, int msb, int program) const {
    if (!ready())
        return std::nullopt;
    // On the drum channel the bank select is ignored.
    const int bank = channel == DrumChannel ? DrumBank : msb;
    // If two presets share bank and program, the first in the file wins.
    const auto found = std::ranges::find_if(book_->presets, [bank, program](const SoundFontPreset& preset) {
        return preset.bank == bank && preset.program == program;
    });
    if (found == book_->presets.end())
        return std::nullopt;
    return found->name;
}
