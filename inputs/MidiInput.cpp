/*
 * Brings the messages of an ALSA input and of the program's JACK client together in one
 * PassThrough, which hands them to the output. Each listen call sets listening_ and comes down to
 * start(), which ends the old follower, drops the old ALSA input and releases the held notes
 * before it builds anew. For a JACK source, a follower thread keeps making the connection and
 * reports it to the ALSA input through a pointer into alsa_, so the follower has to be stopped
 * before alsa_ is replaced or destroyed.
 */
#include "inputs/MidiInput.h"

#include "midi/DeadlineWorker.h"
#include "midi/MidiChannel.h"
#include "midi/MidiOutput.h"
#include "ports/AlsaSequencer.h"
#include "ports/JackMidiClient.h"
#include "ports/JackServerWatch.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

// Keeps one JACK source connected to the program's input port; holding the program's JACK client
// keeps that port there.
struct MidiInput::Follower {
    // Guards stop, and is held while connected() runs: once stopFollowing() has set stop,
    // connected() is not called again.
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    std::function<void()> connected; // called with the lock held and stop false

    void run(const std::string& source) {
        std::shared_ptr<JackMidiClient> client;
        // While there is no client, a server is tried for only when one may have come.
        std::optional<JackServerWait> serverWait;
        std::unique_lock lock(mutex);
        while (!stop) {
            // The JACK calls below can take long, so they run unlocked; stopFollowing() can then
            // set stop without waiting for them.
            lock.unlock();
            if (!client || client->serverGone()) {
                if (!serverWait)
                    serverWait.emplace();
                client = serverWait->worthTrying() ? JackMidiClient::shared() : nullptr;
                if (client)
                    serverWait.reset();
            }
            bool isConnected = false;
            if (client) {
                // Listed afresh each round, so a source that went away and came back is connected
                // again.
                for (const std::string& listed : client->sources()) {
                    if (listed == source)
                        isConnected = client->listenTo(listed).empty();
                }
            }
            lock.lock();
            // Not once told to stop: what it tells may be gone by then.
            if (isConnected && !stop)
                connected();
            // Looks again every followTime. The predicate is tested before the wait too, so a stop
            // set while the lock was open above is not missed.
            changed.wait_for(lock, followTime, [this] { return stop; });
        }
    }
};

MidiInput::MidiInput(std::unique_ptr<MidiOutput> output, PassThrough::KeyChange keyChanged)
    : output_(std::move(output))
    , through_([this](std::span<const std::uint8_t> message) { PassOnFromSource(output_.get(), message); },
               std::move(keyChanged)) {
    // The handler belongs to the class JackMidiClient, not to one client, and captures this; the
    // destructor has to clear it before through_ goes.
    JackMidiClient::setInputHandler(
        {[this](std::span<const std::uint8_t> message, auto) { through_.receive(jackSource, message); },
         [this] { through_.release(jackSource); }});
}

MidiInput::~MidiInput() {
    // The sources are cut off before releaseAll(), since a note-on arriving after it would be left
    // without its note-off.
    stopFollowing();
    alsa_.reset();
    JackMidiClient::setInputHandler({});
    through_.releaseAll();
}

bool MidiInput::Listening::includes(const OutputPort& port) const {
    switch (kind) {
    case Kind::Automatic:
        return port.service == PortService::Alsa && port.hardware && !isMidiThrough(port);
    case Kind::Source:
        // An ALSA address can change when a device is plugged in again, so the names are compared
        // without it.
        return port.service == source.service &&
               withoutAlsaAddress(port.name) == withoutAlsaAddress(source.name);
    case Kind::Nothing:
        break;
    }
    return false;
}

void MidiInput::listenAutomatically() {
    listening_ = {Listening::Kind::Automatic, {}};
    start(true, nullptr);
}

void MidiInput::listenTo(const OutputPort& source) {
    listening_ = {Listening::Kind::Source, source};
    start(false, &source);
}

void MidiInput::listenToNothing() {
    listening_ = {Listening::Kind::Nothing, {}};
    start(false, nullptr);
}

void MidiInput::listen(const Listening& listening) {
    switch (listening.kind) {
    case Listening::Kind::Automatic:
        listenAutomatically();
        return;
    case Listening::Kind::Source:
        listenTo(listening.source);
        return;
    case Listening::Kind::Nothing:
        listenToNothing();
        return;
    }
}

void MidiInput::listenAsRemembered(const Listening& listening) {
    if (listening.kind != Listening::Kind::Source) {
        listen(listening);
        return;
    }
    // Set to the remembered source at once, so listening() and includes() answer for it even while
    // the hardware sources stand in.
    listening_ = listening;
    start(true, &listening.source);
}

void MidiInput::start(bool hardware, const OutputPort* source) {
    stopFollowing();
    alsa_.reset();
    // What the sources switched away from hold ends here.
    through_.releaseAll();
    const bool alsaSource = source && source->service == PortService::Alsa;
    // An ALSA input is made for every choice, a JACK source or none included; the follower's
    // callback below relies on it.
    alsa_ = std::make_unique<AlsaInput>(
        AlsaInput::Handler{[this](int from, auto message) { through_.receive(from, message); },
                           [this](int from) { through_.release(from); }},
        AlsaInput::Wanted{hardware,
                          alsaSource ? std::string(withoutAlsaAddress(source->name)) : std::string()});
    if (!source || alsaSource)
        return;
    follower_ = std::make_shared<Follower>();
    // Stopped before alsa_ goes, and told nothing once stopped.
    follower_->connected = [alsa = alsa_.get()] { alsa->sourceFound(); };
    try {
        // The thread's function holds its own share of the follower, so an abandoned thread still
        // has its mutex and stop flag after follower_ is reset.
        following_ = std::make_unique<DeadlineWorker>(
            [follower = follower_, name = source->name] { follower->run(name); });
    } catch (const std::system_error&) {
        follower_.reset(); // no thread to spare: the source is not followed
    }
}

void MidiInput::stopFollowing() {
    // When no thread could be started, start() has already dropped follower_ and there is nothing
    // to end.
    if (!follower_)
        return;
    {
        std::lock_guard lock(follower_->mutex);
        follower_->stop = true;
    }
    follower_->changed.notify_all();
    following_->waitUntil(std::chrono::steady_clock::now() + followTime);
    following_.reset(); // abandoned when still held up in a JACK server
    follower_.reset();
}

void MidiInput::quiet() {
    // Listening goes on: the later note-off of a key still down is passed on as well and finds
    // nothing left to clear.
    through_.releaseAll();
}
