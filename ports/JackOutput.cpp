#include "ports/JackOutput.h"

#include "ports/JackMidiClient.h"

#include <utility>

namespace {

// A JACK server through a client of our own: RtMidi's JACK output frees its message buffer while
// its process callback may still be reading it, which crashed the program now and then as it
// closed an output. The program's client is shared with the input port; an output opened while the
// one switched away from still uses the client's output port gets a client of its own.
class JackClient final : public ServiceClient {
public:
    explicit JackClient(std::shared_ptr<JackMidiClient> jack)
        : jack_(std::move(jack)) {}
    ~JackClient() override {
        if (output_)
            jack_->releaseOutput();
    }
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    std::vector<std::string> names() const override { return jack_->destinations(); }
    std::string connectTo(const std::string& name) override {
        if (!lists(name))
            return "the port has gone";
        if (!output_ && !jack_->takeOutput()) {
            std::shared_ptr<JackMidiClient> own = JackMidiClient::connect("velorin");
            if (!own || !own->takeOutput())
                return "JACK did not answer";
            jack_ = std::move(own);
        }
        output_ = true;
        return jack_->connectTo(name);
    }
    bool send(std::span<const std::uint8_t> message) override { return jack_->send(message); }
    bool sendAt(std::span<const std::uint8_t> message, std::chrono::steady_clock::time_point due) override {
        return jack_->send(message, due);
    }
    // A peer that quit and came back under the same name lists the same port, but our connection
    // went with the old one.
    bool reaches(const std::string& name) const override { return lists(name) && jack_->reachesConnected(); }
    std::string renamed(const std::string& name) const override {
        const std::string now = jack_->connectedName();
        return now.empty() ? name : now;
    }
    bool dead() const override { return jack_->serverGone(); }

private:
    std::shared_ptr<JackMidiClient> jack_;
    bool output_ = false; // this output uses the client's output port
};

} // namespace

std::unique_ptr<ServiceClient> connectJack() {
    std::shared_ptr<JackMidiClient> jack = JackMidiClient::shared();
    return jack ? std::make_unique<JackClient>(std::move(jack)) : nullptr;
}
