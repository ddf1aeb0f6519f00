// The kept take: what keeping one message costs the sending thread, the memory of a full take, and
// rendering a dense take to WAV offline, as an audio save does.
//     build/bench/take_render [MINUTES] [FILE.wav]
// MINUTES of dense playing (60 by default): a four-note chord struck every 250 ms with its note-offs,
// a melody note every 125 ms, the pedal down and up every 2 s and a pitch wheel moved 20 times a
// second, 69 messages a second. They are kept, the whole span taken out and saved as a MIDI file, and
// rendered with the built-in synthesizer into FILE.wav (a temporary file by default).
#include "midifile/KeptTake.h"
#include "midifile/SavedTake.h"
#include "synth/OfflineRender.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The process's resident memory in MiB (anonymous and file pages).
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    double kib = 0;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssFile:", 0) == 0)
            kib += std::atof(line.c_str() + 8);
    }
    return kib / 1024;
}

struct Sent {
    Clock::duration at;
    std::vector<std::uint8_t> bytes;
};

std::vector<Sent> denseTake(int minutes) {
    std::vector<Sent> take;
    const auto end = std::chrono::minutes(minutes);
    constexpr std::array<std::uint8_t, 4> chord{48, 55, 60, 64};
    for (auto t = Clock::duration::zero(); t < end; t += std::chrono::milliseconds(25)) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
        if (ms % 250 == 0) {
            for (const std::uint8_t note : chord)
                take.push_back({t, {0x90, std::uint8_t(note + ms / 250 % 5), 90}});
        }
        if (ms % 250 == 200) {
            for (const std::uint8_t note : chord)
                take.push_back({t, {0x80, std::uint8_t(note + ms / 250 % 5), 64}});
        }
        if (ms % 125 == 0)
            take.push_back({t, {0x91, std::uint8_t(72 + ms / 125 % 12), 100}});
        if (ms % 125 == 100)
            take.push_back({t, {0x81, std::uint8_t(72 + ms / 125 % 12), 64}});
        if (ms % 2000 == 0)
            take.push_back({t, {0xB0, 64, 127}});
        if (ms % 2000 == 1900)
            take.push_back({t, {0xB0, 64, 0}});
        if (ms % 50 == 0)
            take.push_back({t, {0xE1, 0, std::uint8_t(64 + ms / 50 % 16)}});
    }
    return take;
}

} // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    std::string wav = argc > 2 ? argv[2] : "";
    char temporary[] = "/tmp/velorin-take-XXXXXX.wav";
    if (wav.empty()) {
        const int fd = mkstemps(temporary, 4);
        if (fd < 0)
            return 1;
        close(fd);
        wav = temporary;
    }

    const std::vector<Sent> take = denseTake(minutes);
    const double before = residentMiB();
    KeptTake kept;
    const auto origin = Clock::now();
    const auto keepStart = Clock::now();
    for (const Sent& message : take)
        kept.keep(message.bytes, origin + message.at);
    const double perKeep = seconds(Clock::now() - keepStart) / double(take.size());
    std::printf("take: %d minutes, %zu messages (%.0f a second), %.1f ns to keep one\n", minutes, take.size(),
                double(take.size()) / (minutes * 60.0), perKeep * 1e9);

    // Full: the ring's every slot written, twice round.
    KeptTake full;
    const double beforeFull = residentMiB();
    const std::vector<std::uint8_t> wheel{0xE0, 0, 64};
    for (std::size_t i = 0; i < 2 * full.capacity(); ++i)
        full.keep(wheel, origin + std::chrono::microseconds(i));
    std::printf("full take: %zu messages, %.1f MiB held (bound 32 MiB), resident memory %.1f MiB more "
                "(%.1f MiB with the %d-minute take)\n",
                full.capacity(), double(full.memoryBytes()) / (1 << 20), residentMiB() - beforeFull,
                beforeFull - before, minutes);

    const auto spanStart = Clock::now();
    const MidiEvents events = kept.span(std::nullopt, origin + std::chrono::minutes(minutes));
    const auto spanTime = Clock::now() - spanStart;
    const auto encodeStart = Clock::now();
    const std::vector<std::uint8_t> file = encodeTake(events);
    std::printf("span out of the take: %.3f s; as a MIDI file: %.3f s, %.1f MiB\n", seconds(spanTime),
                seconds(Clock::now() - encodeStart), double(file.size()) / (1 << 20));

    const auto renderStart = Clock::now();
    const std::string problem = renderOffline({}, events, wav, {});
    const double rendered = seconds(Clock::now() - renderStart);
    if (!problem.empty()) {
        std::fprintf(stderr, "render: %s\n", problem.c_str());
        return 1;
    }
    const double sound = double(events.back().us) / 1e6 + 1;
    std::printf("render to WAV: %.1f s for %.0f s of sound, %.1f times faster than real time\n", rendered,
                sound, sound / rendered);
    if (argc <= 2)
        unlink(wav.c_str());
    return 0;
}
