#include "ports/FollowedPort.h"

#include "midi/MidiOutput.h"
#include "midi/Report.h"
#include "ports/AlsaSequencer.h"
#include "ports/JackOutput.h"
#include "ports/JackServerWatch.h"
#include "ports/SoundLibraries.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// An ALSA port is known by its name without the numbers (withoutAlsaAddress).
std::string_view withoutAddress(PortService service, std::string_view name) {
    return service == PortService::Alsa ? withoutAlsaAddress(name) : name;
}

// A port of ALSA or JACK. When the port goes away (its program quits, its server stops) the output
// notices it at the next watch() and reconnects once a port of the same name is back, with a new
// client when the old one lost its server.
class PortOutput final : public MidiOutput {
public:
    PortOutput(PortService service, std::unique_ptr<ServiceClient> client, std::string port)
        : service_(service)
        , client_(std::move(client))
        , port_(std::move(port)) {
        waitForServer();
    }

    // An output for a port that is not there yet: it connects at the first watch() that finds it,
    // calling `beforeConnecting` just before.
    static std::unique_ptr<PortOutput> awaiting(PortService service, std::string port,
                                                std::function<void()> beforeConnecting) {
        auto output = std::make_unique<PortOutput>(service, nullptr, std::move(port));
        output->lost_ = true;
        output->beforeConnecting_ = std::move(beforeConnecting);
        // The sequencer announces the port's arrival only to a client that listens: an ALSA client
        // listens from now on, or the port would be found by the safety net's first look, seconds
        // later. A JACK client is made at the first look.
        if (service == PortService::Alsa)
            output->connectClient();
        return output;
    }

    // While the destination is away messages still go to the program's own port, where whatever is
    // connected to it by hand (a patchbay, another receiver) still gets them.
    bool send(std::span<const std::uint8_t> message) override { return client_ && client_->send(message); }
    bool sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) override {
        return client_ && client_->sendAt(message, due);
    }

    std::string name() const override { return std::string(serviceText(service_)) + " " + port_; }

    Presence watch() override {
        dropDeadClient();
        if (!lost_) {
            followRename();
            if (client_ && client_->reaches(port_))
                return Presence::Unchanged;
            lost_ = true;
            // The ports of the same name still there when ours went (another copy of the same
            // program) are not the one that comes back; our own port's name, listed again by a
            // program that replaced the old one at once, is.
            presentAtLoss_ = client_ ? client_->names() : std::vector<std::string>{};
            return Presence::Lost;
        }
        if (!reconnect())
            return Presence::Unchanged;
        lost_ = false;
        return Presence::Regained;
    }

private:
    // A JACK port renamed while we are connected to it keeps the connection: the output plays on there,
    // under the new name, and says so once.
    void followRename() {
        if (!client_)
            return;
        std::string now = client_->renamed(port_);
        if (now == port_)
            return;
        const std::string service(serviceText(service_));
        report("MIDI output \"%s %s\" is now called \"%s\"; Velorin plays on through it", service.c_str(),
               port_.c_str(), now.c_str());
        port_ = std::move(now);
    }

    // A JACK client whose server stopped lists no ports and stays dead, even once a new server of the
    // same name runs; it is closed before a new client connects, as libjack's shared state of the
    // process goes with it.
    void dropDeadClient() {
        if (client_ && client_->dead()) {
            client_.reset();
            waitForServer();
        }
    }

    // With no JACK client, the server's return is heard by its socket (JackServerWait), from now on.
    void waitForServer() {
        if (!client_ && service_ == PortService::Jack)
            serverWait_ = std::make_unique<JackServerWait>();
    }

    // The port's own name, or a port of the same name under new numbers that was not there when
    // the port went.
    std::optional<std::string> returned() const {
        if (client_->lists(port_))
            return port_;
        for (const std::string& name : client_->names()) {
            if (withoutAddress(service_, name) == withoutAddress(service_, port_) &&
                std::find(presentAtLoss_.begin(), presentAtLoss_.end(), name) == presentAtLoss_.end())
                return name;
        }
        return std::nullopt;
    }

    void connectClient() {
        client_ = connectToService(service_);
        if (client_)
            client_->announceChanges();
    }

    // A new client is kept while the port is away, so that waiting does not connect to the service
    // anew at every look.
    bool reconnect() {
        if (!client_ && (!serverWait_ || serverWait_->worthTrying()))
            connectClient();
        if (!client_)
            return false;
        serverWait_.reset();
        const std::optional<std::string> name = returned();
        if (!name)
            return false;
        if (beforeConnecting_)
            std::exchange(beforeConnecting_, nullptr)();
        if (!client_->connectTo(*name).empty())
            return false;
        port_ = *name;
        return true;
    }

    PortService service_;
    std::unique_ptr<ServiceClient> client_;
    std::string port_;
    bool lost_ = false;
    std::vector<std::string> presentAtLoss_;
    std::function<void()> beforeConnecting_;
    std::unique_ptr<JackServerWait> serverWait_; // while a JACK output holds no client
};

} // namespace

std::unique_ptr<MidiOutput> openWith(std::unique_ptr<ServiceClient> client, const OutputPort& port) {
    std::string error = "its MIDI service is not available";
    if (client) {
        // Ports may have come or gone since they were listed: the port is looked up by name again.
        error = client->connectTo(port.name);
        if (error.empty())
            return std::make_unique<PortOutput>(port.service, std::move(client), port.name);
    }
    report("cannot open MIDI output \"%s %s\": %s; nothing will sound until another output is chosen",
           std::string(serviceText(port.service)).c_str(), port.name.c_str(), error.c_str());
    return nullptr;
}

std::unique_ptr<ServiceClient> connectToService(PortService service) {
    prepareSoundLibraries();
    switch (service) {
    case PortService::Alsa:
        return connectAlsa();
    case PortService::Jack:
        return connectJack();
    case PortService::BuiltIn:
    case PortService::Unknown:
        break;
    }
    return nullptr;
}

std::unique_ptr<MidiOutput> openSystemPort(const OutputPort& port) {
    return openWith(connectToService(port.service), port);
}

std::unique_ptr<MidiOutput> awaitSystemPort(const OutputPort& port, std::function<void()> beforeConnecting) {
    if (port.service != PortService::Alsa && port.service != PortService::Jack)
        return nullptr;
    return PortOutput::awaiting(port.service, port.name, std::move(beforeConnecting));
}
