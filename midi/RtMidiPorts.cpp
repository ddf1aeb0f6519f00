#include "RtMidiPorts.h"

#include "MidiOutput.h"
#include "SoundLibraries.h"

#include <rtmidi/RtMidi.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

constexpr RtMidi::Api probedApis[] = {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};

bool compiledIn(RtMidi::Api api) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), api) != compiled.end();
}

// A client of one API with its error slot, or null when the API is not available here.
struct Client {
    std::unique_ptr<RtMidiOut> out;
    std::unique_ptr<std::string> lastError = std::make_unique<std::string>();
};

// Without the sequencer's device there is nothing to find, and asking ALSA would first read its whole
// configuration and load the plugins it names (PulseAudio's among them), tens of milliseconds of a start.
bool available(RtMidi::Api api) {
    return compiledIn(api) && (api != RtMidi::LINUX_ALSA || access("/dev/snd/seq", R_OK | W_OK) == 0);
}

std::optional<Client> connect(RtMidi::Api api) {
    prepareSoundLibraries();
    if (!available(api))
        return std::nullopt;
    Client client;
    try {
        SilencedCerr silenced;
        client.out = std::make_unique<RtMidiOut>(api, "velorin");
        client.out->setErrorCallback(keepError, client.lastError.get());
    } catch (const RtMidiError&) {
        return std::nullopt;
    }
    return client;
}

class RtMidiOutput final : public MidiOutput {
public:
    RtMidiOutput(Client client, std::string name)
        : client_(std::move(client))
        , name_(std::move(name)) {}

    bool send(std::span<const std::uint8_t> message) override {
        client_.lastError->clear();
        client_.out->sendMessage(message.data(), message.size());
        return client_.lastError->empty();
    }

    std::string name() const override { return name_; }

private:
    Client client_;
    std::string name_;
};

// The probe's answer travels through a pipe, one port a line: API, a tab, the port's name.
void writePorts(int fd, const std::vector<OutputPort>& ports) {
    std::string text;
    for (const OutputPort& port : ports)
        text += port.api + '\t' + port.name + '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

std::vector<OutputPort> readPorts(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    std::vector<OutputPort> ports;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            ports.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return ports;
}

} // namespace

std::vector<OutputPort> probeRtMidiPorts() {
    std::vector<OutputPort> ports;
    for (const RtMidi::Api api : probedApis) {
        std::optional<Client> client = connect(api);
        if (!client)
            continue;
        const unsigned int count = client->out->getPortCount();
        for (unsigned int number = 0; number < count; ++number) {
            std::string name = client->out->getPortName(number);
            if (!name.empty())
                ports.push_back({RtMidi::getApiDisplayName(api), std::move(name)});
        }
    }
    return ports;
}

RtMidiPorts::RtMidiPorts() {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (child == 0) {
        // The probe runs while the window comes up: on a busy machine the window goes first.
        setpriority(PRIO_PROCESS, 0, 10);
        close(fds[0]);
        writePorts(fds[1], probeRtMidiPorts());
        _exit(0);
    }
    close(fds[1]);
    pipe_ = fds[0];
    child_ = child;
}

RtMidiPorts::~RtMidiPorts() {
    collect();
}

void RtMidiPorts::collect() {
    if (child_ < 0)
        return;
    ports_ = readPorts(pipe_);
    close(pipe_);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pipe_ = child_ = -1;
}

const std::vector<OutputPort>& RtMidiPorts::ports() {
    collect();
    if (!ports_)
        ports_ = probeRtMidiPorts(); // no child could be started
    return *ports_;
}

std::unique_ptr<MidiOutput> RtMidiPorts::open(std::size_t index) {
    const std::vector<OutputPort>& listed = ports();
    if (index >= listed.size())
        return nullptr;
    const OutputPort& port = listed[index];
    const auto api = std::find_if(std::begin(probedApis), std::end(probedApis),
                                  [&](RtMidi::Api a) { return RtMidi::getApiDisplayName(a) == port.api; });
    std::optional<Client> client = api != std::end(probedApis) ? connect(*api) : std::nullopt;
    std::string error = "its MIDI interface is not available";
    if (client) {
        // Ports may have come or gone since the probe: look the port up by name again.
        const unsigned int count = client->out->getPortCount();
        unsigned int number = 0;
        while (number < count && client->out->getPortName(number) != port.name)
            ++number;
        error = "the port has gone";
        if (number < count) {
            client->out->openPort(number, "out");
            if (client->lastError->empty() && client->out->isPortOpen())
                return std::make_unique<RtMidiOutput>(std::move(*client), port.api + " " + port.name);
            error = *client->lastError;
        }
    }
    std::fprintf(stderr, "velorin: cannot open MIDI output \"%s\": %s\n", port.name.c_str(), error.c_str());
    return nullptr;
}
