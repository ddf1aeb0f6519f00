/*
 * Looks for SoundFonts and judges output paths by reading the environment and the file system
 * afresh on each call. The SoundFont search crosses known file names with the data folders into an
 * ordered list, which the renderer tries until one loads. The path check reflects only the moment
 * of the call, so a later write can still fail.
 */
#include "synth/SynthOptions.h"

#include "midi/ReplacingFile.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> generalMidiSoundFonts{"TimGM6mb.sf2", "default-GM.sf2",
                                                                "default-GM.sf3"};
constexpr std::array<std::string_view, 3> soundFontFolders{"sounds/sf2", "sounds/sf3", "soundfonts"};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The XDG data folders, most personal first.
std::vector<fs::path> dataFolders() {
    std::vector<fs::path> folders;
    const std::string home = environment("XDG_DATA_HOME");
    if (!home.empty())
        folders.emplace_back(home);
    else if (!environment("HOME").empty())
        folders.push_back(fs::path(environment("HOME")) / ".local/share");
    std::string shared = environment("XDG_DATA_DIRS");
    if (shared.empty())
        shared = "/usr/local/share:/usr/share";
    // Empty pieces add no folder: "a::b" gives "a" at 0, nothing at 2 and "b" at 3; start then
    // becomes 5, past the size of 4, and the loop ends.
    for (std::size_t start = 0; start <= shared.size();) {
        const std::size_t end = std::min(shared.find(':', start), shared.size());
        if (end > start)
            folders.emplace_back(shared.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

} // namespace

OutputPort builtInSynthPort() {
    return {PortService::BuiltIn, "General MIDI synthesizer", true};
}

std::vector<std::string> soundFontChoices(const std::string& requested) {
    std::vector<std::string> choices;
    // Added unchecked, so a missing file is still tried first and loadSoundFont() can report it.
    if (!requested.empty())
        choices.push_back(requested);
    std::vector<fs::path> seen;
    const std::vector<fs::path> folders = dataFolders();
    // The name outranks the folder: TimGM6mb.sf2 in a shared folder comes before default-GM.sf2 in
    // the personal one.
    for (const std::string_view name : generalMidiSoundFonts) {
        for (const fs::path& data : folders) {
            for (const std::string_view folder : soundFontFolders) {
                const fs::path candidate = data / folder / name;
                std::error_code error;
                // Resolving links fails for a missing file, and lets two paths to one file count
                // once, under the first found.
                const fs::path real = fs::canonical(candidate, error);
                if (error || !fs::is_regular_file(real, error) ||
                    std::find(seen.begin(), seen.end(), real) != seen.end())
                    continue;
                seen.push_back(real);
                choices.push_back(candidate.string());
            }
        }
    }
    return choices;
}

std::string audioFileProblem(const std::string& path) {
    std::error_code error;
    const fs::path file(path);
    if (path.empty() || fs::is_directory(file, error))
        return "it is a folder";
    if (fs::exists(file, error)) {
        if (access(path.c_str(), W_OK) != 0)
            return std::strerror(errno);
        // A device is written in place.
        if (!fs::is_regular_file(file, error))
            return {};
    }
    // A new file, or one replaced by a file made beside it.
    const fs::path target = ReplacingFile::target(path);
    // A bare name such as "song.wav" has no parent path, so the current folder is checked.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        return "no such folder";
    // Making a file in a folder takes both write and search permission on it.
    return access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
}

std::optional<AudioFormat> audioFormatOf(const std::string& path) {
    constexpr std::array<std::pair<std::string_view, AudioFormat>, 3> suffixes{
        {{".wav", AudioFormat::Wav}, {".flac", AudioFormat::Flac}, {".ogg", AudioFormat::Ogg}}};
    for (const auto& [suffix, format] : suffixes) {
        // The strict comparison refuses a bare ".wav"; "A.WAV" has 5 characters against 4, and its
        // last four are lowered before they are compared.
        if (path.size() > suffix.size() &&
            std::equal(suffix.begin(), suffix.end(), path.end() - std::ptrdiff_t(suffix.size()),
                       [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); }))
            return format;
    }
    return std::nullopt;
}
