#pragma once

#include <QObject>

#include <functional>
#include <memory>

// The one way results come back to the window's thread from a thread of the program's own: `post`
// may be called from any thread, and the call then runs on the receiver's thread, in its event loop.
// Calls still on their way when the receiver is deleted are dropped, so a worker left running past
// its deadline cannot reach a window that has gone. Copies share one carrier, deleted with the last.
class PostBack {
public:
    explicit PostBack(QObject* receiver);

    void post(std::function<void()> call) const;

private:
    class Carrier;
    std::shared_ptr<Carrier> carrier_;
};
