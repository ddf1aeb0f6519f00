#include "AlsaOutput.h"

#include "AlsaAnnouncements.h"

#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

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

// The client and port numbers at the end of an ALSA port's name ("aseqdump:aseqdump 128:0").
std::optional<std::pair<int, int>> alsaAddress(std::string_view name) {
    const std::size_t space = name.rfind(' ');
    const std::size_t colon = name.rfind(':');
    if (space == std::string_view::npos || colon == std::string_view::npos || colon < space)
        return std::nullopt;
    int client = -1;
    int port = -1;
    const char* end = name.data() + name.size();
    if (std::from_chars(name.data() + space + 1, name.data() + colon, client).ec != std::errc{} ||
        std::from_chars(name.data() + colon + 1, end, port).ec != std::errc{})
        return std::nullopt;
    return std::pair{client, port};
}

// The ALSA sequencer through RtMidi, whose errors land in lastError_ instead of being thrown. Once it
// connects, the sequencer's announcements tell it when the connected client or port exits: one that
// starts again at once under the same numbers lists the same name, but our subscription went with it.
class AlsaClient final : public ServiceClient {
public:
    explicit AlsaClient(std::unique_ptr<RtMidiOut> out)
        : out_(std::move(out)) {
        out_->setErrorCallback(keepError, &lastError_);
    }

    // The program's own input port ("velorin:in ...") is writable too, and playing into it would send
    // every message round again: the program's own clients are left out.
    std::vector<std::string> names() const override {
        std::vector<std::string> listed = rtMidiNames();
        std::erase_if(listed, [](const std::string& name) { return name.starts_with("velorin:"); });
        return listed;
    }

    std::string connectTo(const std::string& name) override {
        if (!announcements_)
            announcements_ = std::make_unique<AlsaAnnouncements>([this](const AlsaAnnouncement& heard) {
                if (heard.kind == AlsaAnnouncement::Kind::Exited && heard.client == connectedClient_.load() &&
                    (heard.port < 0 || heard.port == connectedPort_.load()))
                    exited_.store(true);
            });
        const std::vector<std::string> listed = rtMidiNames();
        const auto found = std::find(listed.begin(), listed.end(), name);
        if (found == listed.end())
            return "the port has gone";
        if (out_->isPortOpen())
            out_->closePort();
        lastError_.clear();
        const std::pair<int, int> address = alsaAddress(name).value_or(std::pair{-1, -1});
        connectedClient_.store(address.first);
        connectedPort_.store(address.second);
        exited_.store(false);
        out_->openPort(static_cast<unsigned int>(found - listed.begin()), "out");
        if (lastError_.empty() && out_->isPortOpen())
            return {};
        return lastError_.empty() ? "the port did not open" : lastError_;
    }

    bool send(std::span<const std::uint8_t> message) override {
        lastError_.clear();
        out_->sendMessage(message.data(), message.size());
        return lastError_.empty();
    }

    bool reaches(const std::string& name) const override { return !exited_.load() && lists(name); }

private:
    // Every port RtMidi lists, by its port numbers.
    std::vector<std::string> rtMidiNames() const {
        std::vector<std::string> listed;
        const unsigned int count = out_->getPortCount();
        for (unsigned int number = 0; number < count; ++number)
            listed.push_back(out_->getPortName(number));
        return listed;
    }

    std::unique_ptr<RtMidiOut> out_;
    std::string lastError_;
    std::atomic<int> connectedClient_{-1};
    std::atomic<int> connectedPort_{-1};
    std::atomic<bool> exited_{false};
    // Last, so that its thread ends before what it touches goes.
    std::unique_ptr<AlsaAnnouncements> announcements_;
};

// Without the sequencer's device there is nothing to find, and asking ALSA would first read its whole
// configuration and load the plugins it names (PulseAudio's among them), tens of milliseconds of a start.
bool alsaAvailable() {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), RtMidi::LINUX_ALSA) != compiled.end() &&
           access("/dev/snd/seq", R_OK | W_OK) == 0;
}

} // namespace

std::unique_ptr<ServiceClient> connectAlsa() {
    if (!alsaAvailable())
        return nullptr;
    try {
        SilencedCerr silenced;
        return std::make_unique<AlsaClient>(std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "velorin"));
    } catch (const RtMidiError&) {
        return nullptr;
    }
}
