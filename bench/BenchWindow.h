/*
 * Brings up the main window over a MIDI output that records, and boils timing samples down to
 * median, 99th percentile and maximum. The constructor registers the recording output before it
 * builds the window, because the window opens its output while being constructed. A benchmark then
 * drives the window through form() and reads what was sent through recording().
 */
#pragma once

#include "app/Application.h"
#include "app/widgets/ClassicLook.h"
#include "app/window/Unit1.h"
#include "midi/MidiChannel.h"
#include "midi/MidiService.h"
#include "tests/RecordingOutput.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// The program's window, shown (offscreen unless QT_QPA_PLATFORM says otherwise), with a recording
// backend as its MIDI output, set up the way the program sets itself up.
class BenchWindow {
public:
    // The comma expression runs prepare() before app_ is built, since Qt picks its platform while
    // the application object is constructed.
    BenchWindow(int& argc, char** argv)
        : app_((prepare(), argc), argv) {
        applyClassicLook(app_);
        setMidiDevice(MidiDeviceId, [this] {
            auto output = std::make_unique<RecordingOutput>();
            recording_ = output.get();
            return output;
        });
        form_ = std::make_unique<TForm1>();
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get()) || !recording_) {
            std::fputs("the window or its recording output did not come up\n", stderr);
            std::exit(1);
        }
    }

    TForm1& form() { return *form_; }
    RecordingOutput& recording() { return *recording_; }

private:
    static void prepare() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // Declared first so that it is destroyed last: widgets must not outlive the application.
    Application app_;
    RecordingOutput* recording_ = nullptr;
    std::unique_ptr<TForm1> form_;
};

struct Percentiles {
    double median;
    double p99;
    double max;
};

// Sorts its own copy; samples must not be empty, or size() - 1 wraps around.
inline Percentiles percentiles(std::vector<double> samples) {
    std::ranges::sort(samples);
    // Nearest rank: with 200 samples, p99 is 0.99 * 199 + 0.5 = 197.51, so index 197.
    const auto at = [&samples](double share) {
        return samples[static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1) + 0.5)];
    };
    return {at(0.5), at(0.99), samples.back()};
}

inline double microseconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// One line of figures in microseconds: median, 99th percentile and the worst.
inline void reportMicroseconds(const char* what, const std::vector<double>& samples) {
    const Percentiles p = percentiles(samples);
    std::printf("%-44s median %8.2f us   p99 %8.2f us   max %8.2f us\n", what, p.median, p.p99, p.max);
}
