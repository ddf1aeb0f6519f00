// Press to bytes: the time from a mouse press handed to Qt until the note-on's bytes reach the output
// backend (the call into the MIDI library), in the real window; and the All Quiet burst, from the
// button's click to its 47th note-off. Every message is kept in the take, as the program keeps it.
// Usage: bench/press_latency [PRESSES]

#include "app/widgets/PushButton.h"
#include "app/window/KeyboardImage.h"
#include "bench/BenchWindow.h"
#include "midi/MidiService.h"
#include "midifile/KeptTake.h"

#include <QTest>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (presses <= 0) {
        std::fputs("usage: press_latency [PRESSES]\n", stderr);
        return 2;
    }
    BenchWindow bench(argc, argv);
    TForm1& form = bench.form();
    RecordingOutput* recording = &bench.recording();
    QWindow* window = form.windowHandle();
    KeptTake take;
    setMidiRecorder([&take](auto message, auto at) { take.keep(message, at); });

    // Presses on the white key of note 60 and the black key of note 61, taking turns.
    const QPoint keys[] = {form.ImageKeyboard->mapTo(&form, QPoint(290, 110)),
                           form.ImageKeyboard->mapTo(&form, QPoint(297, 80))};
    std::vector<double> pressToBytes;
    for (int i = 0; i < presses; ++i) {
        const QPoint at = keys[i % 2];
        const std::size_t before = recording->messages().size();
        const Clock::time_point pressed = Clock::now();
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        if (recording->messages().size() != before + 1) {
            std::fputs("press_latency: a press sent no note\n", stderr);
            return 1;
        }
        pressToBytes.push_back(microseconds(recording->messages().back().at - pressed));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        if (i % 64 == 0)
            QCoreApplication::processEvents(); // let repaints of the readouts happen, as on screen
    }
    reportMicroseconds("press -> note-on bytes at the backend", pressToBytes);

    std::vector<double> burst;
    const QPoint quiet = form.ButtonQuiet->geometry().center();
    for (int i = 0; i < 200; ++i) {
        recording->clear();
        QTest::mousePress(window, Qt::LeftButton, {}, quiet);
        const Clock::time_point released = Clock::now();
        QTest::mouseRelease(window, Qt::LeftButton, {}, quiet);
        if (recording->messages().size() != 47) {
            std::fputs("press_latency: All Quiet did not send 47 messages\n", stderr);
            return 1;
        }
        burst.push_back(microseconds(recording->messages().back().at - released));
        QCoreApplication::processEvents();
    }
    reportMicroseconds("All Quiet release -> 47th note-off", burst);
    setMidiRecorder({});
    return 0;
}
