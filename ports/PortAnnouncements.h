#pragma once

#include <functional>
#include <memory>

// What the MIDI services say when their ports change: JACK's client, port and connection callbacks and
// its shutdown, the ALSA sequencer's announcements of clients and ports that start, exit or change.
// Whoever follows a port listens here and looks at once, instead of asking the services again and
// again. A listener is called on the service's own notification thread: it only wakes its owner.
class PortAnnouncements {
public:
    using Listener = std::function<void()>;

    // Listens while the returned handle lives; once it is gone, the listener is not called again and no
    // call to it is under way.
    class Listening {
    public:
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

    private:
        friend class PortAnnouncements;
        explicit Listening(std::shared_ptr<Listener> listener)
            : listener_(std::move(listener)) {}
        std::shared_ptr<Listener> listener_;
    };

    static std::unique_ptr<Listening> listen(Listener listener);
    // Tells every listener that a service's ports may have changed. From any thread.
    static void announce();
};
