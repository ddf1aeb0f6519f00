#include "RealPacer.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

void RealPacer::pause(int milliseconds) {
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void RealPacer::pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
