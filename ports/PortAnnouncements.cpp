#include "ports/PortAnnouncements.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Listeners {
    // Held while listeners are called, so that a listener let go of is never called after.
    std::mutex mutex;
    std::vector<std::shared_ptr<PortAnnouncements::Listener>> all;
};

// Never destroyed: a service's notification thread may announce while the process exits.
Listeners& listeners() {
    static auto* l = new Listeners;
    return *l;
}

} // namespace

PortAnnouncements::Listening::~Listening() {
    Listeners& l = listeners();
    const std::lock_guard lock(l.mutex);
    std::erase(l.all, listener_);
}

std::unique_ptr<PortAnnouncements::Listening> PortAnnouncements::listen(Listener listener) {
    auto shared = std::make_shared<Listener>(std::move(listener));
    Listeners& l = listeners();
    const std::lock_guard lock(l.mutex);
    l.all.push_back(shared);
    return std::unique_ptr<Listening>(new Listening(std::move(shared)));
}

void PortAnnouncements::announce() {
    Listeners& l = listeners();
    const std::lock_guard lock(l.mutex);
    for (const auto& listener : l.all)
        (*listener)();
}
