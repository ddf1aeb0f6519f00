#pragma once

// How the play routines spend time: a blocking pause, and a pump that handles every pending window
// event (other handlers, other routines among them, run inside it) and returns once none is waiting.
class Pacer {
public:
    virtual void pause(int milliseconds) = 0;
    virtual void pump() = 0;

protected:
    ~Pacer() = default;
};
