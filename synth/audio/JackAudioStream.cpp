#include "synth/audio/JackAudioStream.h"

#include "midi/Report.h"
#include "ports/JackClientHandle.h"
#include "ports/JackServerWatch.h"
#include "ports/PortAnnouncements.h"

#include <algorithm>
#include <utility>

struct JackAudioStream::Connection {
    JackAudioStream* stream = nullptr;
    std::unique_ptr<JackClientHandle> client;
    jack_port_t* left = nullptr;
    jack_port_t* right = nullptr;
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
}

std::unique_ptr<JackAudioStream::Connection> JackAudioStream::open() {
    auto connection = std::make_unique<Connection>();
    connection->stream = this;
    connection->client = JackClientHandle::open(clientName_, [this] { wake(); });
    if (!connection->client)
        return nullptr;
    jack_client_t* client = connection->client->get();
    connection->left = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    connection->right = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!connection->left || !connection->right ||
        jack_set_process_callback(client, &JackAudioStream::process, connection.get()) != 0 ||
        jack_activate(client) != 0)
        return nullptr;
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

void JackAudioStream::wake() {
    {
        const std::lock_guard lock(mutex_);
        wakeUp_ = true;
    }
    woken_.notify_all();
}

void JackAudioStream::pause(std::stop_token stop,
                            std::optional<std::chrono::steady_clock::time_point> until) {
    std::unique_lock lock(mutex_);
    const auto woken = [this] { return wakeUp_; };
    if (until)
        woken_.wait_until(lock, stop, *until, woken);
    else
        woken_.wait(lock, stop, woken);
    wakeUp_ = false;
}

// The follower thread: waits for the server to go, then for one to start, and opens the client again.
void JackAudioStream::follow(std::stop_token stop) {
    // The watch tells of a server that starts, one that takes the place of ours included.
    const std::shared_ptr<JackServerWatch> watch = JackServerWatch::hold();
    const std::unique_ptr<PortAnnouncements::Listening> listening =
        PortAnnouncements::listen([this] { wake(); });
    while (!stop.stop_requested()) {
        // The shutdown wakes the thread, and so does the watch when another server takes the place of
        // ours: when another part of the program opens a client before libjack has told ours of the
        // shutdown, libjack deletes ours unannounced. Where the watch cannot hear, the socket is looked
        // at now and then.
        if (watch->watching())
            pause(stop, std::nullopt);
        else
            pause(stop, std::chrono::steady_clock::now() + JackServerWait::blindRetryTime);
        if (stop.stop_requested())
            return;
        if (!current_->client->serverGone())
            continue;
        report("the JACK server has gone; the built-in synthesizer is silent until it is back");
        abandoned_.push_back(std::move(current_));
        JackServerWait wait;
        while (!wait.worthTrying() || !(current_ = open())) {
            pause(stop, wait.nextTry());
            if (stop.stop_requested())
                return;
        }
        report("the JACK server is back; the built-in synthesizer plays through it again");
    }
}

int JackAudioStream::process(jack_nframes_t frames, void* connection) {
    auto& own = *static_cast<Connection*>(connection);
    auto* left = static_cast<float*>(jack_port_get_buffer(own.left, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(own.right, frames));
    // A client given up on while its server still ran: only the new one renders.
    if (own.client->knownGone()) {
        std::fill_n(left, frames, 0.0f);
        std::fill_n(right, frames, 0.0f);
        return 0;
    }
    own.stream->render_(left, right, frames);
    return 0;
}
