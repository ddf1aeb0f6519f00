#include "ports/PortListing.h"

#include "midi/DeadlineWorker.h"
#include "midi/MidiOutput.h"
#include "midi/Report.h"
#include "ports/AlsaSequencer.h"
#include "ports/FollowedPort.h"
#include "ports/JackMidiClient.h"
#include "ports/ServiceClient.h"
#include "ports/SoundLibraries.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array listedServices{PortService::Alsa, PortService::Jack};

// A service's client, once connected, and the names of its ports.
struct Answer {
    std::unique_ptr<ServiceClient> client;
    std::vector<std::string> names;
};

Answer askNow(PortService service) {
    Answer answer{connectToService(service), {}};
    if (answer.client)
        answer.names = answer.client->names();
    return answer;
}

// Runs `ask` on a thread of its own and waits until `deadline`; nothing when it did not answer by
// then. The thread is then abandoned: it drops what it finds (closing a client it connected).
template <typename Result>
std::optional<Result> askWithin(std::function<Result()> ask, Clock::time_point deadline) {
    auto answer = std::make_shared<std::optional<Result>>();
    std::optional<DeadlineWorker> asking;
    try {
        asking.emplace([answer, ask] { *answer = ask(); });
    } catch (const std::system_error&) {
        return ask(); // no thread to spare: asked here, without a deadline
    }
    if (!asking->waitUntil(deadline))
        return std::nullopt;
    return std::move(*answer);
}

// The services' ports, one service at each next(): the ALSA sequencer, then a JACK server.
class ServiceListing final : public PortSession {
public:
    // A JACK server that does not answer within `patience` is left out: reported on stderr when
    // `report`, always named in silent().
    ServiceListing(std::chrono::milliseconds patience, bool report)
        : patience_(patience)
        , report_(report) {}

    bool next(std::vector<OutputPort>& ports) override {
        if (asked_ == listedServices.size())
            return false;
        const PortService service = listedServices[asked_++];
        // The ALSA sequencer is part of the kernel and answers as fast as the machine runs; a JACK
        // server is a process that may stop answering.
        std::optional<Answer> answer =
            service == PortService::Alsa
                ? askNow(service)
                : askWithin<Answer>([service] { return askNow(service); }, Clock::now() + patience_);
        if (!answer) {
            silent_.emplace_back(serviceText(service));
            if (report_)
                reportSilentServices({{}, {silent_.back()}}, patience_);
            return true;
        }
        for (const std::string& name : answer->names) {
            if (!name.empty())
                ports.push_back({service, name});
        }
        if (answer->client)
            clients_.emplace_back(service, std::move(answer->client));
        return true;
    }

    std::unique_ptr<MidiOutput> open(const OutputPort& port) override {
        const auto listed = std::find_if(clients_.begin(), clients_.end(),
                                         [&](const auto& client) { return client.first == port.service; });
        if (listed == clients_.end())
            return openSystemPort(port);
        std::unique_ptr<ServiceClient> client = std::move(listed->second);
        // The other services' clients are not needed any more.
        clients_.clear();
        return openWith(std::move(client), port);
    }

    const std::vector<std::string>& silent() const { return silent_; }

private:
    std::chrono::milliseconds patience_;
    bool report_;
    std::size_t asked_ = 0;
    std::vector<std::pair<PortService, std::unique_ptr<ServiceClient>>> clients_;
    std::vector<std::string> silent_;
};

} // namespace

void reportSilentServices(const PortSnapshot& list, std::chrono::milliseconds patience) {
    for (const std::string& service : list.silent) {
        report("the %s MIDI service did not answer within %lld ms; its ports are left out", service.c_str(),
               static_cast<long long>(patience.count()));
    }
}

std::unique_ptr<PortSession> startPortSession() {
    return std::make_unique<ServiceListing>(portProbeTime, true);
}

PortSnapshot listAllPorts(std::chrono::milliseconds patience) {
    ServiceListing listing(patience, false);
    PortSnapshot list;
    while (listing.next(list.ports)) {
    }
    list.silent = listing.silent();
    return list;
}

PortSnapshot listAllSources(std::chrono::milliseconds patience) {
    PortSnapshot list{alsaSources(), {}};
    const std::optional<std::vector<std::string>> jack = askWithin<std::vector<std::string>>(
        [] {
            prepareSoundLibraries();
            const std::shared_ptr<JackMidiClient> client = JackMidiClient::shared();
            return client ? client->sources() : std::vector<std::string>{};
        },
        Clock::now() + patience);
    if (!jack)
        list.silent.emplace_back(serviceText(PortService::Jack));
    for (const std::string& name : jack.value_or(std::vector<std::string>{}))
        list.ports.push_back({PortService::Jack, name});
    return list;
}
