#include "Application.h"

#include <QMessageBox>

#include <exception>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv) {
    // Wayland compositors find the window's icon and name through the desktop entry of this name.
    setDesktopFileName(QStringLiteral(VELORIN_APP_ID));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showException(QString());
    }
    return false;
}

void Application::showException(const QString& message) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), message);
}

void Application::prepareEnvironment() {
    // Repaints reach the X server as plain image requests, not through shared memory: before painting
    // over a shared image again Qt waits for the server to be done with it, a round trip at every note
    // of a play routine, which "Key #" repaints each time.
    qputenv("QT_XCB_NO_MITSHM", "1");
}
