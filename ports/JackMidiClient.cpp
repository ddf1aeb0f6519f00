#include "JackMidiClient.h"

#include <jack/midiport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// One message in the ring: its length and up to three bytes (what a channel message takes).
struct Record {
    std::uint8_t size;
    std::uint8_t bytes[3];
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

} // namespace

std::unique_ptr<JackMidiClient> JackMidiClient::connect(const std::string& clientName) {
    jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, nullptr);
    if (!client)
        return nullptr;
    jack_ringbuffer_t* ring = jack_ringbuffer_create(ringMessages * sizeof(Record));
    if (!ring) {
        jack_client_close(client);
        return nullptr;
    }
    std::unique_ptr<JackMidiClient> made(new JackMidiClient(client, ring));
    jack_on_shutdown(client, &JackMidiClient::shutDown, made.get());
    if (jack_set_process_callback(client, &JackMidiClient::process, made.get()) != 0 ||
        jack_activate(client) != 0)
        return nullptr;
    return made;
}

JackMidiClient::JackMidiClient(jack_client_t* client, jack_ringbuffer_t* ring)
    : client_(client)
    , ring_(ring) {}

JackMidiClient::~JackMidiClient() {
    drain();
    jack_client_close(client_);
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
    while (!serverGone_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < deadline) {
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

void JackMidiClient::shutDown(void* self) {
    static_cast<JackMidiClient*>(self)->serverGone_.store(true, std::memory_order_release);
}

std::vector<std::string> JackMidiClient::destinations() const {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ports)
        return names;
    for (const char** port = ports; *port; ++port)
        names.emplace_back(*port);
    jack_free(ports);
    return names;
}

std::string JackMidiClient::connectTo(const std::string& destination) {
    jack_port_t* port = port_.load(std::memory_order_relaxed);
    if (!port) {
        port = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!port)
            return "JACK did not create the program's port";
        port_.store(port, std::memory_order_release);
    }
    if (!connected_.empty() && connected_ != destination)
        jack_disconnect(client_, jack_port_name(port), connected_.c_str());
    connected_.clear();
    const int result = jack_connect(client_, jack_port_name(port), destination.c_str());
    if (result != 0 && result != EEXIST)
        return "JACK did not connect the program's port to it";
    connected_ = destination;
    connectedClient_ = clientIdOf(client_, destination);
    return {};
}

bool JackMidiClient::reachesConnected() const {
    return !connected_.empty() && !connectedClient_.empty() &&
           clientIdOf(client_, connected_) == connectedClient_;
}

bool JackMidiClient::send(std::span<const std::uint8_t> message) {
    if (message.empty())
        return true;
    Record record{};
    record.size = static_cast<std::uint8_t>(std::min(message.size(), sizeof record.bytes));
    std::memcpy(record.bytes, message.data(), record.size);
    if (jack_ringbuffer_write_space(ring_) < sizeof record)
        return false;
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&record), sizeof record);
    return true;
}

// The server's process thread: everything queued goes out at the start of the cycle. What the port's
// buffer cannot take this cycle waits for the next.
int JackMidiClient::process(jack_nframes_t frames, void* self) {
    auto& client = *static_cast<JackMidiClient*>(self);
    jack_port_t* port = client.port_.load(std::memory_order_acquire);
    if (!port)
        return 0;
    void* buffer = jack_port_get_buffer(port, frames);
    jack_midi_clear_buffer(buffer);
    Record record;
    while (jack_ringbuffer_peek(client.ring_, reinterpret_cast<char*>(&record), sizeof record) ==
           sizeof record) {
        if (jack_midi_event_write(buffer, 0, record.bytes, record.size) != 0)
            break;
        jack_ringbuffer_read_advance(client.ring_, sizeof record);
    }
    client.cycles_.fetch_add(1, std::memory_order_release);
    return 0;
}
