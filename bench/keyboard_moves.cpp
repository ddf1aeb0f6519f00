// A storm of pointer moves over the keys in Move mode, in the real window: each move goes through
// Qt's delivery to the window, the picture, the handler, the lookup, the readouts and the MIDI send.
// Usage: bench/keyboard_moves [MOVES]

#include "app/widgets/RadioGroup.h"
#include "app/window/KeyboardImage.h"
#include "bench/BenchWindow.h"
#include "keyboard/KeyLookup.h"

#include <QPaintEvent>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Moves between two repaints: a mouse reports about 1000 moves a second, a screen repaints 60 times.
constexpr int MovesPerRepaint = 16;

// Back and forth along the keys, alternating between a row with black keys and one without.
QPoint movePosition(int index) {
    constexpr int first = 20, last = 508, step = 3;
    constexpr int span = (last - first) / step;
    const int leg = index / span;
    const int along = index % span;
    const int x = leg % 2 == 0 ? first + along * step : last - along * step;
    const int y = leg % 4 < 2 ? 80 : 112;
    return {x, y};
}

// Counts the window's frames (each processing of an update request paints everything pending
// in one go) and the picture pixels repainted.
class FrameCounter : public QObject {
public:
    FrameCounter(QWidget* window, QWidget* picture)
        : window_(window)
        , picture_(picture) {
        window->installEventFilter(this);
        picture->installEventFilter(this);
    }

    int frames = 0;
    long long picturePixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::UpdateRequest)
            ++frames;
        if (watched == picture_ && event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                picturePixels += static_cast<long long>(rect.width()) * rect.height();
        }
        return false;
    }

private:
    QWidget* window_;
    QWidget* picture_;
};

// One sweep along row 80, where every key has columns, from left of the keys to right of them, one
// column a move; pending events are processed every `movesPerFrame` moves.
void sweepFrames(TForm1& form, int movesPerFrame) {
    QWindow* window = form.windowHandle();
    const QPoint picture = form.ImageKeyboard->mapTo(&form, QPoint(0, 0));
    QCoreApplication::processEvents();
    FrameCounter counter(&form, form.ImageKeyboard);
    int moves = 0;
    for (int x = 20; x <= 508; ++x) {
        const QPointF local = picture + QPoint(x, 80);
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, x);
        if (++moves % movesPerFrame == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    std::printf("sweep over the 47 keys, %3d moves, events every %2d moves: %4d frames, %7lld picture "
                "pixels repainted\n",
                moves, movesPerFrame, counter.frames, counter.picturePixels);
}

} // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (moves <= 0) {
        std::fputs("usage: keyboard_moves [MOVES]\n", stderr);
        return 2;
    }
    BenchWindow bench(argc, argv);
    TForm1& form = bench.form();
    RecordingOutput* recording = &bench.recording();
    form.RadioGroupKeyStrike->item(1)->setChecked(true);
    QWindow* window = form.windowHandle();
    const QPoint picture = form.ImageKeyboard->mapTo(&form, QPoint(0, 0));

    std::vector<double> delivery, repaint, handler;
    delivery.reserve(static_cast<std::size_t>(moves));
    int timestamp = 0;
    const int warmUp = 500;
    for (int i = -warmUp; i < moves; ++i) {
        const QPointF local = picture + movePosition(i + warmUp);
        const auto start = Clock::now();
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                            QEvent::MouseMove, Qt::NoModifier, ++timestamp);
        const auto delivered = Clock::now();
        if (i >= 0)
            delivery.push_back(microseconds(delivered - start));
        if ((i + warmUp) % MovesPerRepaint == MovesPerRepaint - 1) {
            const auto paintStart = Clock::now();
            QCoreApplication::processEvents();
            if (i >= 0)
                repaint.push_back(microseconds(Clock::now() - paintStart) / MovesPerRepaint);
        }
    }
    const std::size_t notes = recording->messages().size();

    // The same positions handed straight to the handler, without Qt's delivery.
    for (int i = 0; i < moves; ++i) {
        const QPoint at = movePosition(i);
        const auto start = Clock::now();
        form.ImageKeyboardMouseMove(Qt::NoButton, Qt::NoModifier, at.x(), at.y());
        handler.push_back(microseconds(Clock::now() - start));
    }

    std::printf("%d moves in Move mode, %zu note-ons sent (warm-up included)\n", moves, notes);
    reportMicroseconds("per move through the window", delivery);
    reportMicroseconds("handler alone (lookup, readouts, send)", handler);
    reportMicroseconds("readout repaints, per move, every 16 moves", repaint);
    sweepFrames(form, 1);
    sweepFrames(form, MovesPerRepaint);
    return 0;
}
