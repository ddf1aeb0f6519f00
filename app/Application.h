#pragma once

#include <QApplication>

// Shows an exception that escapes an event handler in a modal error box; the event loop goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static void showException(const QString& message);
};
