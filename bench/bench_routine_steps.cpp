// Time a play routine spends on a step beyond its pause: from one note-on to the next at the
// recording backend, less the pause. Also the overshoot of the pause itself. See README.md.
#include "BenchWindow.h"
#include "MidiFileWriter.h"
#include "PushButton.h"
#include "RealPacer.h"
#include "TrackBar.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double medianTarget = 0.3;
constexpr double p99Target = 2.0;

void report(const char* what, const std::vector<double>& samples, bool withTargets) {
    const Percentiles f = percentiles(samples);
    const bool met = f.median <= medianTarget && f.p99 <= p99Target;
    std::printf("%-42s n=%4zu  median %.3f ms  p99 %.3f ms  max %.3f ms%s\n", what, samples.size(), f.median,
                f.p99, f.max, withTargets ? (met ? "  (target met)" : "  (target missed)") : "");
}

// Plays Scale `runs` times at the given pause, through the window's own click handler and pacer.
std::vector<double> stepOverheads(TForm1& form, RecordingOutput& recording, int pause, int runs) {
    form.TrackBarTempo->SetPosition(1000 - pause);
    std::vector<double> result;
    for (int run = 0; run < runs; ++run) {
        recording.clear();
        form.ButtonPlayScale->click();
        std::chrono::steady_clock::time_point previous{};
        for (const RecordingOutput::Message& message : recording.messages()) {
            if (message.bytes[0] != 0x90)
                continue;
            if (previous != std::chrono::steady_clock::time_point{})
                result.push_back(Milliseconds(message.at - previous).count() - pause);
            previous = message.at;
        }
    }
    return result;
}

std::vector<double> pauseOvershoots(int pause, int count) {
    RealPacer pacer;
    std::vector<double> result;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pacer.pause(pause);
        result.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count() - pause);
    }
    return result;
}

// What --midi-file does: every message sent also goes into a MIDI file, here in a temporary folder.
class MidiFileRecording {
public:
    MidiFileRecording() {
        setMidiRecorder([this](auto message, auto at) { writer_.record(message, at); });
    }
    ~MidiFileRecording() { setMidiRecorder({}); }

private:
    QTemporaryDir folder_;
    MidiFileWriter writer_{folder_.filePath("steps.mid").toStdString()};
};

} // namespace

int main(int argc, char** argv) {
    BenchWindow bench(argc, argv);
    TForm1& form = bench.form();
    RecordingOutput& recording = bench.recording();

    report("pause overshoot at 20 ms", pauseOvershoots(20, 200), false);
    report("step overhead, Scale at 20 ms", stepOverheads(form, recording, 20, 6), true);
    report("step overhead, Scale at 220 ms", stepOverheads(form, recording, 220, 1), true);
    for (const int pause : {0, 20}) {
        // Scales alternately without and with the MIDI file, so that both meet the same load.
        std::vector<double> without;
        std::vector<double> with;
        for (int run = 0; run < (pause == 0 ? 40 : 6); ++run) {
            std::ranges::copy(stepOverheads(form, recording, pause, 1), std::back_inserter(without));
            MidiFileRecording midiFile;
            std::ranges::copy(stepOverheads(form, recording, pause, 1), std::back_inserter(with));
        }
        const std::string at = "step overhead, Scale at " + std::to_string(pause) + " ms";
        report((at + ", no file").c_str(), without, true);
        report((at + ", MIDI file").c_str(), with, true);
    }
    return 0;
}
