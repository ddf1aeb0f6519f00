#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a request to quit the event loop, so the program ends as when its
// window is closed (the built-in synthesizer then completes its audio file). The signal handler only
// writes a byte to a pipe; the quit happens on the event loop. After the first signal the default
// action is back, so a second one ends the program at once.
class QuitOnSignal : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

private:
    void quit();

    QSocketNotifier* notifier_ = nullptr;
};
