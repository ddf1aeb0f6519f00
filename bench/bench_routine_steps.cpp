// Time a play routine's step takes beyond its pause: from one note-on to the next at the recording
// backend, less the pause; beside it, in the same run, the floor: a bare loop of the same pacer's
// pause with nothing else in it, measured the same way. See README.md.
#include "app/widgets/PushButton.h"
#include "app/widgets/TrackBar.h"
#include "app/window/RealPacer.h"
#include "bench/BenchWindow.h"
#include "midifile/KeptTake.h"
#include "midifile/MidiFileWriter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double ourWorkTarget = 0.1;
constexpr double p99Target = 2.0;

void report(const char* what, int pause, const std::vector<double>& samples) {
    const Percentiles f = percentiles(samples);
    std::printf("%-36s at %3d ms  n=%4zu  median %.3f ms  p99 %.3f ms  max %.3f ms\n", what, pause,
                samples.size(), f.median, f.p99, f.max);
}

// The intervals between successive time points, less the pause.
void addIntervals(const std::vector<Clock::time_point>& points, int pause, std::vector<double>& to) {
    for (std::size_t i = 1; i < points.size(); ++i)
        to.push_back(Milliseconds(points[i] - points[i - 1]).count() - pause);
}

// Plays Scale once at the given pause, through the window's own click handler and pacer.
void scaleStep(TForm1& form, RecordingOutput& recording, int pause, std::vector<double>& overheads) {
    form.TrackBarTempo->SetPosition(1000 - pause);
    recording.clear();
    form.ButtonPlayScale->click();
    std::vector<Clock::time_point> noteOns;
    for (const RecordingOutput::Message& message : recording.messages()) {
        if (message.bytes[0] == 0x90)
            noteOns.push_back(message.at);
    }
    addIntervals(noteOns, pause, overheads);
}

// The floor: `count` pauses of a pacer of its own, back to back.
void bareLoop(int pause, int count, std::vector<double>& overheads) {
    RealPacer pacer;
    std::vector<Clock::time_point> ends;
    for (int i = 0; i < count; ++i) {
        pacer.pause(pause);
        ends.push_back(Clock::now());
    }
    addIntervals(ends, pause, overheads);
}

// The work a step does beside its pause, timed alone after a sleep of the pause's length (on caches
// that went cold meanwhile): the new "Key #" text and its repaint.
std::vector<double> readoutRepaints(TForm1& form, int pause, int count) {
    std::vector<double> result;
    for (int i = 0; i < count; ++i) {
        QTest::qSleep(pause);
        const auto start = Clock::now();
        form.showKey(35 + i % 47);
        QCoreApplication::processEvents();
        result.push_back(Milliseconds(Clock::now() - start).count());
    }
    return result;
}

// Scale and the floor in turn, `runs` times, so that the machine's drift hits both alike.
void compare(TForm1& form, RecordingOutput& recording, int pause, int runs) {
    std::vector<double> floor, steps;
    for (int run = 0; run < runs; ++run) {
        bareLoop(pause, 48, floor);
        scaleStep(form, recording, pause, steps);
    }
    report("floor, bare pause loop", pause, floor);
    report("step overhead, Scale", pause, steps);
    const Percentiles f = percentiles(floor), s = percentiles(steps);
    const double ours = s.median - f.median;
    std::printf("our work per step at %3d ms: %.3f ms above the floor (median), step p99 %.3f ms%s\n", pause,
                ours, s.p99,
                ours <= ourWorkTarget && s.p99 <= p99Target ? "  (target met)" : "  (target missed)");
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

// What every run does: every message sent is kept in the take, here a take of the program's bound.
class KeptTakeRecording {
public:
    KeptTakeRecording() {
        setMidiRecorder([this](auto message, auto at) { take_.keep(message, at); });
    }
    ~KeptTakeRecording() { setMidiRecorder({}); }

private:
    KeptTake take_;
};

} // namespace

int main(int argc, char** argv) {
    BenchWindow bench(argc, argv);
    TForm1& form = bench.form();
    RecordingOutput& recording = bench.recording();

    report("readout repaint after a sleep", 20, readoutRepaints(form, 20, 200));
    compare(form, recording, 20, 6);
    compare(form, recording, 220, 2);
    for (const int pause : {0, 20}) {
        // Scales in turn without and with the MIDI file and the kept take, so that all meet the same load.
        std::vector<double> without, with, kept;
        for (int run = 0; run < (pause == 0 ? 40 : 6); ++run) {
            scaleStep(form, recording, pause, without);
            {
                MidiFileRecording midiFile;
                scaleStep(form, recording, pause, with);
            }
            KeptTakeRecording take;
            scaleStep(form, recording, pause, kept);
        }
        report("step overhead, Scale, no file", pause, without);
        report("step overhead, Scale, MIDI file", pause, with);
        report("step overhead, Scale, kept take", pause, kept);
    }
    return 0;
}
