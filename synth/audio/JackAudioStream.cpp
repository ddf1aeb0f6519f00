#include "synth/audio/JackAudioStream.h"

#include "midi/Report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

// The socket a JACK server listens on, which libjack names after the server and the user
// (/dev/shm/jack_<server>_<uid>_0); a server that starts anew makes a new one. Unknown (zero) where
// there is no such file, as with another JACK implementation.
struct ServerSocket {
    dev_t device = 0;
    ino_t inode = 0;
    bool known() const { return inode != 0; }
    bool operator==(const ServerSocket&) const = default;
};

ServerSocket serverSocket() {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string path = "/dev/shm/jack_" + std::string(server && *server ? server : "default") + "_" +
                             std::to_string(getuid()) + "_0";
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_dev, status.st_ino};
}

} // namespace

struct JackAudioStream::Connection {
    JackAudioStream* stream = nullptr;
    jack_client_t* client = nullptr;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
    ServerSocket socket;
    // The server shut the client down, or its socket is another: the client is not touched again.
    std::atomic<bool> gone{false};

    // Whether the server is still the one the client was opened on, as far as its socket tells.
    bool serverReplaced() const { return socket.known() && serverSocket() != socket; }
};

JackAudioStream::JackAudioStream(std::string clientName, Render render)
    : clientName_(std::move(clientName))
    , render_(std::move(render))
    , current_(open()) {
    if (current_)
        follower_ = std::jthread([this](std::stop_token stop) { follow(stop); });
}

JackAudioStream::~JackAudioStream() {
    follower_.request_stop();
    if (follower_.joinable())
        follower_.join();
    if (current_ && !current_->gone.load(std::memory_order_acquire) && !current_->serverReplaced())
        jack_client_close(current_->client);
}

std::unique_ptr<JackAudioStream::Connection> JackAudioStream::open() {
    jack_client_t* client = jack_client_open(clientName_.c_str(), JackNoStartServer, nullptr);
    if (!client)
        return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->stream = this;
    connection->client = client;
    connection->socket = serverSocket();
    connection->left = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    connection->right = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_on_info_shutdown(client, &JackAudioStream::shutDown, connection.get());
    if (!connection->left || !connection->right ||
        jack_set_process_callback(client, &JackAudioStream::process, connection.get()) != 0 ||
        jack_activate(client) != 0) {
        if (!connection->gone.load(std::memory_order_acquire))
            jack_client_close(client);
        return nullptr;
    }
    if (const char** playback =
            jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical)) {
        if (playback[0]) {
            jack_connect(client, jack_port_name(connection->left), playback[0]);
            if (playback[1])
                jack_connect(client, jack_port_name(connection->right), playback[1]);
        }
        jack_free(playback);
    }
    return connection;
}

// The follower thread: waits for the server to go, then opens the client again once a server answers.
void JackAudioStream::follow(std::stop_token stop) {
    const auto pause = [&](auto until) {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, stop, retryInterval, until);
    };
    while (!stop.stop_requested()) {
        // The shutdown wakes the thread. The socket is looked at too: when another part of the program
        // opens a client before libjack has told ours of the shutdown, libjack deletes ours unannounced.
        pause([this] { return current_->gone.load(std::memory_order_acquire); });
        if (stop.stop_requested())
            return;
        if (!current_->gone.load(std::memory_order_acquire) && !current_->serverReplaced())
            continue;
        current_->gone.store(true, std::memory_order_release);
        report("the JACK server has gone; the built-in synthesizer is silent until it is back");
        abandoned_.push_back(std::move(current_));
        // No server is back at once; the program's other clients of the old one are let go of first.
        do {
            pause([] { return false; });
            if (stop.stop_requested())
                return;
        } while (!(current_ = open()));
        report("the JACK server is back; the built-in synthesizer plays through it again");
    }
}

int JackAudioStream::process(jack_nframes_t frames, void* connection) {
    auto& own = *static_cast<Connection*>(connection);
    auto* left = static_cast<float*>(jack_port_get_buffer(own.left, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(own.right, frames));
    // A client given up on while its server still ran: only the new one renders.
    if (own.gone.load(std::memory_order_acquire)) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return 0;
    }
    own.stream->render_(left, right, frames);
    return 0;
}

void JackAudioStream::shutDown(jack_status_t, const char*, void* connection) {
    auto& own = *static_cast<Connection*>(connection);
    own.gone.store(true, std::memory_order_release);
    // Taken and let go of, so the follower is either waiting already or sees the flag before it waits.
    { const std::lock_guard lock(own.stream->mutex_); }
    own.stream->woken_.notify_all();
}
