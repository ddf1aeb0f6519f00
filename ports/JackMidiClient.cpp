#include "ports/JackMidiClient.h"

#include "ports/PortAnnouncements.h"

#include <jack/midiport.h>
#include <jack/thread.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

// One message in the ring: its length and up to three bytes (what a channel message takes), and its
// moment on the steady clock when it has one.
struct Record {
    std::uint8_t size;
    std::uint8_t bytes[3];
    bool timed;
    JackMidiClient::Clock::rep due;
};

// Where in this cycle a timed message goes: the frame one period after its moment, read against the
// server's estimate of when this cycle's frames began and when the next cycle's begin.
class CycleFrames {
public:
    CycleFrames(jack_client_t* client, jack_nframes_t frames)
        : frames_(frames) {
        jack_nframes_t first = 0;
        float periodUsecs = 0;
        jack_time_t next = 0;
        known_ = jack_get_cycle_times(client, &first, &start_, &next, &periodUsecs) == 0 && next > start_;
        if (!known_)
            return;
        framesPerUsec_ = static_cast<double>(frames) / static_cast<double>(next - start_);
        // The two clocks, read together: JACK's in microseconds, the steady clock of the senders. The
        // cycle's start is the server's estimate, which may lie a little ahead of JACK's clock.
        steadyAtStart_ =
            static_cast<double>(JackMidiClient::Clock::now().time_since_epoch().count()) / 1000.0 -
            (static_cast<double>(jack_get_time()) - static_cast<double>(start_));
    }

    // The frame in this cycle, clamped to 0 for a message later than one period; `frames` or more for a
    // message of the next cycle. A message is sent at its moment or after it, so one that seems due
    // later than that is not believed (the clocks disagree): 0, as without the server's times.
    std::int64_t frameOf(JackMidiClient::Clock::rep due) const {
        if (!known_)
            return 0;
        const double sinceStart = static_cast<double>(due) / 1000.0 - steadyAtStart_;
        const std::int64_t frame = frames_ + std::llround(sinceStart * framesPerUsec_);
        return frame < 0 || frame >= 2 * std::int64_t{frames_} ? 0 : frame;
    }

private:
    static_assert(std::is_same_v<JackMidiClient::Clock::period, std::nano>);
    jack_nframes_t frames_;
    jack_time_t start_ = 0;
    bool known_ = false;
    double framesPerUsec_ = 0;
    double steadyAtStart_ = 0; // the cycle's start, in microseconds of the steady clock
};

// The server-wide id of the client that owns `port` ("client:port"); empty when there is none. The
// server never gives an id out twice, so a client that registers the same name again has a new one.
std::string clientIdOf(jack_client_t* client, const std::string& port) {
    char* id = jack_get_uuid_for_client_name(client, port.substr(0, port.find(':')).c_str());
    if (!id)
        return {};
    std::string text(id);
    jack_free(id);
    return text;
}

// One message that arrived at the input port, with the moment its cycle began.
struct Arrival {
    Record record;
    JackMidiClient::Clock::rep at;
};

// Messages the input ring holds: far more than a player can send in one cycle.
constexpr std::size_t inputRingMessages = 4096;

struct Handler {
    std::mutex mutex; // held while the handler runs
    JackMidiClient::InputHandler handler;
};

Handler& inputHandler() {
    static Handler h;
    return h;
}

// True for a port of `client` itself.
bool ownPort(jack_client_t* client, const char* port) {
    const std::string prefix = std::string(jack_get_client_name(client)) + ":";
    return std::strncmp(port, prefix.c_str(), prefix.size()) == 0;
}

std::vector<std::string> portNames(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    if (!ports)
        return names;
    for (const char** port = ports; *port; ++port) {
        if (!ownPort(client, *port))
            names.emplace_back(*port);
    }
    jack_free(ports);
    return names;
}

} // namespace

void JackMidiClient::setInputHandler(InputHandler handler) {
    Handler& h = inputHandler();
    std::lock_guard lock(h.mutex);
    h.handler = std::move(handler);
}

std::shared_ptr<JackMidiClient> JackMidiClient::shared() {
    static std::mutex mutex;
    static std::weak_ptr<JackMidiClient> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<JackMidiClient> client = current.lock();
    if (client && !client->serverGone())
        return client;
    client = open("velorin", true);
    if (!client)
        return nullptr;
    current = client;
    return client;
}

// Registers the input port and starts the delivery thread; the client is still inactive, so no
// cycle runs yet.
bool JackMidiClient::openInput() {
    if (sem_init(&arrivals_, 0, 0) != 0)
        return false;
    inRing_ = jack_ringbuffer_create(inputRingMessages * sizeof(Arrival));
    if (!inRing_) {
        sem_destroy(&arrivals_);
        return false;
    }
    inPort_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!inPort_)
        return false;
    flood_.emplace(jack_port_name(inPort_));
    try {
        delivery_ = std::thread(&JackMidiClient::deliver, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::unique_ptr<JackMidiClient> JackMidiClient::connect(const std::string& clientName) {
    return open(clientName, false);
}

std::unique_ptr<JackMidiClient> JackMidiClient::open(const std::string& clientName, bool withInput) {
    // The server's going is told to the program's followers, which then let go of the client.
    std::unique_ptr<JackClientHandle> handle =
        JackClientHandle::open(clientName, [] { PortAnnouncements::announce(); });
    if (!handle)
        return nullptr;
    jack_ringbuffer_t* ring = jack_ringbuffer_create(ringMessages * sizeof(Record));
    if (!ring)
        return nullptr;
    std::unique_ptr<JackMidiClient> made(new JackMidiClient(std::move(handle), ring));
    jack_client_t* client = made->client_;
    // Every client of ours tells the program's followers what the server says of its clients and
    // ports, so a port that goes or comes is followed at once.
    jack_set_client_registration_callback(client, &JackMidiClient::clientRegistered, nullptr);
    jack_set_port_registration_callback(client, &JackMidiClient::portRegistered, made.get());
    jack_set_port_rename_callback(client, &JackMidiClient::portRenamed, nullptr);
    jack_set_port_connect_callback(client, &JackMidiClient::connectionChanged, made.get());
    if (jack_set_process_callback(client, &JackMidiClient::process, made.get()) != 0 ||
        (withInput && !made->openInput()) || jack_activate(client) != 0)
        return nullptr;
    made->noteRunningPorts();
    return made;
}

JackMidiClient::JackMidiClient(std::unique_ptr<JackClientHandle> handle, jack_ringbuffer_t* ring)
    : handle_(std::move(handle))
    , client_(handle_->get())
    , ring_(ring) {}

JackMidiClient::~JackMidiClient() {
    drain();
    // Closing stops the process thread and the notifications: nothing wakes the delivery thread after.
    // A client whose server went is not closed, and its server runs no cycles.
    handle_.reset();
    if (delivery_.joinable()) {
        stopDelivery_.store(true, std::memory_order_release);
        sem_post(&arrivals_);
        delivery_.join();
    }
    if (flood_)
        flood_->finish();
    if (inRing_) {
        sem_destroy(&arrivals_);
        jack_ringbuffer_free(inRing_);
    }
    jack_ringbuffer_free(ring_);
}

// Waits until the ring is empty and one more cycle has ended after the one that emptied it, so the
// last messages sent (an All Quiet's note-offs, say) reach the destination even when it runs before
// us in the cycle and so reads our port one cycle late; not once the server has gone, and not past
// drainTime for a server that stopped running cycles.
void JackMidiClient::drain() {
    if (!port_.load(std::memory_order_relaxed))
        return;
    const auto deadline = std::chrono::steady_clock::now() + drainTime;
    std::uint64_t emptiedBy = 0;
    bool empty = false;
    while (!handle_->knownGone() && std::chrono::steady_clock::now() < deadline) {
        const std::uint64_t cycles = cycles_.load(std::memory_order_acquire);
        if (!empty && jack_ringbuffer_read_space(ring_) == 0) {
            empty = true;
            emptiedBy = cycles;
        }
        if (empty && cycles > emptiedBy + 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void JackMidiClient::clientRegistered(const char*, int, void*) {
    PortAnnouncements::announce();
}

// The server tells of a port when its client starts running, or when a running client registers it.
void JackMidiClient::portRegistered(jack_port_id_t id, int registered, void* self) {
    auto& client = *static_cast<JackMidiClient*>(self);
    jack_port_t* port = jack_port_by_id(client.client_, id);
    {
        const std::lock_guard lock(client.runningMutex_);
        std::erase(client.running_, port);
        if (registered)
            client.running_.push_back(port);
    }
    PortAnnouncements::announce();
}

// Once ours runs: the ports there now are taken as running; those registered later are told of.
void JackMidiClient::noteRunningPorts() {
    const char** ports = jack_get_ports(client_, nullptr, nullptr, 0);
    if (!ports)
        return;
    const std::lock_guard lock(runningMutex_);
    for (const char** name = ports; *name; ++name) {
        jack_port_t* port = jack_port_by_name(client_, *name);
        if (port && std::find(running_.begin(), running_.end(), port) == running_.end())
            running_.push_back(port);
    }
    jack_free(ports);
}

bool JackMidiClient::runs(jack_port_t* port) const {
    const std::lock_guard lock(runningMutex_);
    return std::find(running_.begin(), running_.end(), port) != running_.end();
}

void JackMidiClient::portRenamed(jack_port_id_t, const char*, const char*, void*) {
    PortAnnouncements::announce();
}

std::vector<std::string> JackMidiClient::destinations() const {
    if (serverGone())
        return {};
    std::vector<std::string> names = portNames(client_, JackPortIsInput);
    std::erase_if(
        names, [this](const std::string& name) { return !runs(jack_port_by_name(client_, name.c_str())); });
    return names;
}

std::vector<std::string> JackMidiClient::sources() const {
    if (serverGone())
        return {};
    return portNames(client_, JackPortIsOutput);
}

std::string JackMidiClient::inputName() const {
    return inPort_ ? jack_port_name(inPort_) : std::string();
}

std::string JackMidiClient::listenTo(const std::string& source) {
    if (!inPort_)
        return "the program has no JACK input port";
    if (serverGone())
        return "the JACK server has gone";
    // Read from the graph this process keeps, without asking the server.
    if (jack_port_connected_to(inPort_, source.c_str()))
        return {};
    std::lock_guard lock(requests_);
    const int result = jack_connect(client_, source.c_str(), jack_port_name(inPort_));
    if (result != 0 && result != EEXIST)
        return "JACK did not connect it to the program's port";
    return {};
}

bool JackMidiClient::takeOutput() {
    return !outputTaken_.exchange(true);
}

void JackMidiClient::releaseOutput() {
    drain();
    jack_port_t* port = port_.load(std::memory_order_relaxed);
    std::lock_guard lock(requests_);
    if (port && !connected_.empty() && !serverGone())
        jack_disconnect(client_, jack_port_name(port), destinationName().c_str());
    connected_.clear();
    connectedPort_ = nullptr;
    outputTaken_.store(false);
}

void JackMidiClient::connectionChanged(jack_port_id_t a, jack_port_id_t b, int connect, void* self) {
    auto& client = *static_cast<JackMidiClient*>(self);
    PortAnnouncements::announce();
    if (connect || !client.inPort_)
        return;
    if (jack_port_by_id(client.client_, a) == client.inPort_ ||
        jack_port_by_id(client.client_, b) == client.inPort_) {
        client.connectionLost_.store(true, std::memory_order_release);
        sem_post(&client.arrivals_);
    }
}

// The delivery thread: hands over what the process thread queued, in order, then a lost
// connection, so the messages that came before it are handed over first.
void JackMidiClient::deliver() {
    // Just below the server's own process threads, where the server runs in real time (and the system
    // lets us): a busy machine then delays a message by microseconds rather than milliseconds.
    if (jack_is_realtime(client_)) {
        const int priority = jack_client_real_time_priority(client_);
        if (priority > 1)
            jack_acquire_real_time_scheduling(pthread_self(), priority - 1);
    }
    for (;;) {
        waitForArrivals(flood_->look(InputFlood::Clock::now()));
        if (stopDelivery_.load(std::memory_order_acquire))
            return;
        Handler& h = inputHandler();
        std::lock_guard lock(h.mutex);
        Arrival arrival;
        while (jack_ringbuffer_read(inRing_, reinterpret_cast<char*>(&arrival), sizeof arrival) ==
               sizeof arrival) {
            if (h.handler.arrived)
                h.handler.arrived(std::span(arrival.record.bytes, arrival.record.size),
                                  Clock::time_point(Clock::duration(arrival.at)));
        }
        if (connectionLost_.exchange(false, std::memory_order_acq_rel) && h.handler.connectionLost)
            h.handler.connectionLost();
    }
}

// Until the process thread posts, or until `until` has come when given.
void JackMidiClient::waitForArrivals(std::optional<InputFlood::Clock::time_point> until) {
    if (!until) {
        while (sem_wait(&arrivals_) != 0 && errno == EINTR) {
        }
        return;
    }
    // The steady clock is CLOCK_MONOTONIC.
    const auto since = until->time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec at{static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::nanoseconds(since - seconds).count())};
    while (sem_clockwait(&arrivals_, CLOCK_MONOTONIC, &at) != 0 && errno == EINTR) {
    }
}

// On the process thread: copies every message of a channel message's length at most into the input
// ring and wakes the delivery thread. A message that finds the ring full is dropped, and counted.
void JackMidiClient::readInput(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(inPort_, frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    if (count == 0)
        return;
    const Clock::rep at = Clock::now().time_since_epoch().count();
    bool queued = false;
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0 ||
            event.size > sizeof(Record::bytes))
            continue;
        if (jack_ringbuffer_write_space(inRing_) < sizeof(Arrival)) {
            flood_->dropped();
            continue;
        }
        Arrival arrival{};
        arrival.record.size = static_cast<std::uint8_t>(event.size);
        std::memcpy(arrival.record.bytes, event.buffer, event.size);
        arrival.at = at;
        jack_ringbuffer_write(inRing_, reinterpret_cast<const char*>(&arrival), sizeof arrival);
        queued = true;
    }
    if (queued)
        sem_post(&arrivals_);
}

std::string JackMidiClient::connectTo(const std::string& destination) {
    if (serverGone())
        return "the JACK server has gone";
    std::lock_guard lock(requests_);
    jack_port_t* port = port_.load(std::memory_order_relaxed);
    // What was sent before the connection, and has not gone out yet, was meant for no destination: it
    // must not reach this one ahead of what it is to get first (its instrument).
    dropUntil_.store(sent_, std::memory_order_release);
    if (!port) {
        port = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port)
            return "JACK did not create the program's port";
        port_.store(port, std::memory_order_release);
    }
    if (const std::string before = destinationName(); !before.empty() && before != destination)
        jack_disconnect(client_, jack_port_name(port), before.c_str());
    connected_.clear();
    // A busy server may fail a request for a moment: asked again until the deadline.
    const auto deadline = Clock::now() + graphTime;
    int result = jack_connect(client_, jack_port_name(port), destination.c_str());
    while (result != 0 && result != EEXIST && !handle_->knownGone() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        result = jack_connect(client_, jack_port_name(port), destination.c_str());
    }
    if (result != 0 && result != EEXIST)
        return "JACK did not connect the program's port to it";
    connected_ = destination;
    connectedPort_ = jack_port_by_name(client_, destination.c_str());
    connectedClient_ = clientIdOf(client_, destination);
    // The server's cycles take a new connection in at the start of one: until then what our port
    // carries reaches nobody. Asked outside the process thread, libjack waits out a change under way.
    while (jack_port_connected_to(port, destination.c_str()) == 0 && !handle_->knownGone() &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

std::string JackMidiClient::connectedName() const {
    std::lock_guard lock(requests_);
    return destinationName();
}

// With requests_ held. Read from the graph this process keeps, without asking the server: a rename
// keeps the client's part of the name, and a handle another client's port took since is not ours. The
// graph of a server that went is not read (the process's graph may be a new server's by then).
std::string JackMidiClient::destinationName() const {
    const std::size_t colon = connected_.find(':');
    const char* now = connectedPort_ && colon != std::string::npos && !serverGone()
                          ? jack_port_name(connectedPort_)
                          : nullptr;
    const std::string_view client(connected_.data(), colon + 1);
    if (!now || !std::string_view(now).starts_with(client) || client.size() == std::strlen(now))
        return connected_;
    return now;
}

bool JackMidiClient::reachesConnected() const {
    if (serverGone())
        return false;
    std::lock_guard lock(requests_);
    return !connected_.empty() && !connectedClient_.empty() &&
           clientIdOf(client_, connected_) == connectedClient_;
}

bool JackMidiClient::send(std::span<const std::uint8_t> message, std::optional<Clock::time_point> due) {
    if (message.empty())
        return true;
    Record record{};
    record.size = static_cast<std::uint8_t>(std::min(message.size(), sizeof record.bytes));
    std::memcpy(record.bytes, message.data(), record.size);
    record.timed = due.has_value();
    record.due = due ? due->time_since_epoch().count() : 0;
    if (jack_ringbuffer_write_space(ring_) < sizeof record)
        return false;
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&record), sizeof record);
    ++sent_;
    return true;
}

// The server's process thread.
int JackMidiClient::process(jack_nframes_t frames, void* self) {
    auto& client = *static_cast<JackMidiClient*>(self);
    if (client.inPort_)
        client.readInput(frames);
    jack_port_t* port = client.port_.load(std::memory_order_acquire);
    if (!port)
        return 0;
    client.writeOutput(port, frames);
    client.cycles_.fetch_add(1, std::memory_order_release);
    return 0;
}

// What is queued goes out in order: a message without a time at the start of the cycle, a timed one
// at its frame, and none before the one ahead of it (JACK wants a port's events in time order). A
// timed message of a later cycle, and what the port's buffer cannot take, waits with all behind it.
void JackMidiClient::writeOutput(jack_port_t* port, jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    std::optional<CycleFrames> cycle;
    jack_nframes_t last = 0;
    Record record;
    const std::uint64_t dropUntil = dropUntil_.load(std::memory_order_acquire);
    while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&record), sizeof record) == sizeof record) {
        if (taken_ < dropUntil) {
            jack_ringbuffer_read_advance(ring_, sizeof record);
            ++taken_;
            continue;
        }
        jack_nframes_t at = last;
        if (record.timed) {
            if (!cycle)
                cycle.emplace(client_, frames);
            const std::int64_t frame = cycle->frameOf(record.due);
            if (frame >= frames)
                break;
            at = std::max(last, static_cast<jack_nframes_t>(frame));
        }
        if (jack_midi_event_write(buffer, at, record.bytes, record.size) != 0)
            break;
        last = at;
        jack_ringbuffer_read_advance(ring_, sizeof record);
        ++taken_;
    }
}
