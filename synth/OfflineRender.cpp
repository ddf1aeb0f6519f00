/*
 * Renders a list of timed MIDI events to an audio file by alternating two steps: sound is rendered
 * up to an event's frame, then the event is played, so it is heard from that frame on. The events
 * must therefore be in time order. A failed write or a progress callback that returns false ends
 * the work, and the writer is then abandoned instead of finished.
 */
#include "synth/OfflineRender.h"

#include "synth/SynthOptions.h"
#include "synth/SynthRenderer.h"
#include "synth/audio/WavWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr std::size_t chunk = 1024;
constexpr std::uint64_t tailFrames = SynthRenderer::sampleRate;
// How often the progress is told, in frames: every ten seconds of sound.
constexpr std::uint64_t progressEvery = 10 * SynthRenderer::sampleRate;

// Whole milliseconds and the rest are converted apart, which keeps the products small. At 48,000
// frames a second, 1'234'567 us is 59'232 + 27 = 59'259 frames.
std::uint64_t frameOf(std::uint64_t us) {
    return us / 1000 * SynthRenderer::sampleRate / 1000 + us % 1000 * SynthRenderer::sampleRate / 1'000'000;
}

} // namespace

std::string renderOffline(const std::string& soundFont, std::span<const MidiEvent> events,
                          const std::string& path, const RenderProgress& progress) {
    const std::optional<AudioFormat> format = audioFormatOf(path);
    if (!format)
        return "its name does not end in .wav, .flac or .ogg";
    // Indexed by the value of AudioFormat, so the two orders must agree.
    constexpr std::array<WavWriter::Format, 3> formats{WavWriter::Format::Wav, WavWriter::Format::Flac,
                                                       WavWriter::Format::Ogg};
    SynthRenderer renderer(soundFont);
    // Written aside: only the finished file takes the path.
    WavWriter writer(path, SynthRenderer::sampleRate, 60 * SynthRenderer::sampleRate,
                     formats[static_cast<std::size_t>(*format)], WavWriter::Replacing::WhenFinished);
    if (!writer.problem().empty())
        return writer.problem();
    const std::uint64_t total = (events.empty() ? 0 : frameOf(events.back().us)) + tailFrames;
    std::array<float, chunk> left{};
    std::array<float, chunk> right{};
    std::uint64_t done = 0;
    std::uint64_t told = 0;
    // Does nothing when the frame is already reached, so events on the same frame play one after
    // another with no sound rendered between them.
    const auto renderUntil = [&](std::uint64_t frame) {
        while (done < frame) {
            const std::size_t frames = std::size_t(std::min<std::uint64_t>(chunk, frame - done));
            renderer.render(left.data(), right.data(), frames);
            if (!writer.write(left.data(), right.data(), frames))
                return false;
            done += frames;
            if (done - told >= progressEvery) {
                told = done;
                if (progress && !progress(double(done) / double(total)))
                    return false;
            }
        }
        return true;
    };
    const auto stopped = [&writer] {
        return writer.abandon(writer.problem().empty() ? "the render was stopped" : writer.problem());
    };
    for (const MidiEvent& event : events) {
        if (!renderUntil(frameOf(event.us)))
            return stopped();
        renderer.play(event.message());
    }
    if (!renderUntil(total))
        return stopped();
    // Finishing can still fail, so success is told only after it.
    if (std::string problem = writer.finish(); !problem.empty())
        return problem;
    if (progress)
        progress(1.0);
    return {};
}
