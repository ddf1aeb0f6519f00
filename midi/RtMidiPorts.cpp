#include "RtMidiPorts.h"

#include "MidiOutput.h"
#include "QuietLibraries.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

// Errors reach this callback instead of being thrown; the last one is kept for the caller.
void keepError(RtMidiError::Type type, const std::string& text, void* lastError) {
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        *static_cast<std::string*>(lastError) = text;
}

// RtMidi reports some failures of its constructors on std::cerr before an error callback can be
// installed; this keeps them off the terminal for the scope of one call.
class SilencedCerr {
public:
    SilencedCerr()
        : saved_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~SilencedCerr() { std::cerr.rdbuf(saved_); }
    SilencedCerr(const SilencedCerr&) = delete;
    SilencedCerr& operator=(const SilencedCerr&) = delete;

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

class RtMidiOutput final : public MidiOutput {
public:
    RtMidiOutput(std::unique_ptr<RtMidiOut> out, std::unique_ptr<std::string> lastError, std::string name)
        : out_(std::move(out))
        , lastError_(std::move(lastError))
        , name_(std::move(name)) {}

    bool send(std::span<const std::uint8_t> message) override {
        lastError_->clear();
        out_->sendMessage(message.data(), message.size());
        return lastError_->empty();
    }

    std::string name() const override { return name_; }

private:
    std::unique_ptr<RtMidiOut> out_;
    std::unique_ptr<std::string> lastError_;
    std::string name_;
};

} // namespace

struct RtMidiPorts::Client {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<std::string> lastError = std::make_unique<std::string>();
};

RtMidiPorts::RtMidiPorts() {
    quietenSoundLibraries();
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    for (const RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end())
            continue;
        auto client = std::make_unique<Client>();
        try {
            SilencedCerr silenced;
            client->out = std::make_unique<RtMidiOut>(api, "velorin");
            client->out->setErrorCallback(keepError, client->lastError.get());
        } catch (const RtMidiError&) {
            continue;
        }
        const unsigned int count = client->out->getPortCount();
        for (unsigned int number = 0; number < count; ++number) {
            std::string name = client->out->getPortName(number);
            if (name.empty())
                continue;
            ports_.push_back({RtMidi::getApiDisplayName(api), std::move(name)});
            entries_.push_back({client.get(), number});
        }
        if (count > 0)
            clients_.push_back(std::move(client));
    }
}

RtMidiPorts::~RtMidiPorts() = default;

std::unique_ptr<MidiOutput> RtMidiPorts::open(std::size_t index) {
    if (index >= entries_.size())
        return nullptr;
    const Entry entry = entries_[index];
    auto owner = std::find_if(clients_.begin(), clients_.end(),
                              [&](const auto& c) { return c.get() == entry.client; });
    if (owner == clients_.end()) {
        std::fprintf(stderr, "velorin: only one MIDI output can be opened per interface\n");
        return nullptr;
    }
    Client& client = **owner;
    client.lastError->clear();
    client.out->openPort(entry.number, "out");
    if (!client.lastError->empty() || !client.out->isPortOpen()) {
        std::fprintf(stderr, "velorin: cannot open MIDI output \"%s\": %s\n", ports_[index].name.c_str(),
                     client.lastError->c_str());
        return nullptr;
    }
    auto output = std::make_unique<RtMidiOutput>(std::move(client.out), std::move(client.lastError),
                                                 ports_[index].api + " " + ports_[index].name);
    clients_.erase(owner);
    return output;
}
