#pragma once

#include <QApplication>

// Shows an exception that escapes an event handler in a modal error box; the event loop goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static void showException(const QString& message);

    // Settings the platform reads when the application object is built; call this before that.
    static void prepareEnvironment();

    // From here until startedUp(), a platform that cannot start (no display, a broken X or Wayland
    // session) ends the program with one line on stderr and exit code 1, where Qt would abort.
    static void watchStartUp();
    static void startedUp();
};
