#include "app/Application.h"

#include "midi/Report.h"

#include <QMessageBox>

#include <unistd.h>

#include <exception>
#include <string_view>

namespace {

QtMessageHandler passOn = nullptr;
// What the platform plugins said while the application object was built: the reason, should they fail.
QList<std::pair<QtMsgType, QString>> platformMessages;

void duringStartUp(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        const QString reason =
            platformMessages.isEmpty() ? text.section('\n', 0, 0) : platformMessages.first().second;
        report("cannot open the display: %s", reason.trimmed().toLocal8Bit().constData());
        _exit(1);
    }
    if (context.category && std::string_view(context.category).starts_with("qt.qpa")) {
        platformMessages.append({type, text});
        return;
    }
    passOn(type, context, text);
}

} // namespace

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

void Application::watchStartUp() {
    passOn = qInstallMessageHandler(duringStartUp);
}

void Application::startedUp() {
    qInstallMessageHandler(passOn);
    // The platform's remarks on a start that worked are shown as they would have been.
    for (const auto& [type, text] : std::as_const(platformMessages))
        passOn(type, QMessageLogContext(nullptr, 0, nullptr, "qt.qpa"), text);
    platformMessages.clear();
}
