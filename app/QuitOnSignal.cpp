/*
 * Passes a signal from its handler to the event loop through a pipe shared in static storage, so
 * only one object may exist at a time.
 */
#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace {

std::array<int, 2> pipeEnds{-1, -1};
constexpr std::array<int, 2> quitSignals{SIGINT, SIGTERM};

void onSignal(int) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent) {
    // Non-blocking, so the handler cannot hang on a full pipe and the read loop in quit() ends
    // once it is empty.
    if (pipe2(pipeEnds.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitOnSignal::quit);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : quitSignals)
        sigaction(signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal() {
    if (!notifier_)
        return;
    // The handlers go before the pipe is closed.
    for (const int signal : quitSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    for (int& end : pipeEnds) {
        close(end);
        end = -1;
    }
}

void QuitOnSignal::quit() {
    char bytes[16];
    while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    QCoreApplication::quit();
}
