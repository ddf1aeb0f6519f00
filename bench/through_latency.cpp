// Through latency: a message from a MIDI keyboard, from its arrival at "velorin:in" to its hand-over to
// the output (the output switch's queue), through a running JACK server. A sender client writes one
// note message a cycle and stamps the start of that cycle; the program's input port reads it in the
// same cycle (the sender runs first, as its port feeds ours), and a stamping output notes the moment
// the message is handed over. Run it through bench/through.sh, which starts the server.
// Usage: bench/through_latency [MESSAGES]

#include "bench/BenchWindow.h"
#include "bench/StampingOutput.h"
#include "inputs/MidiInput.h"
#include "midi/MidiStatus.h"
#include "ports/JackMidiClient.h"

#include <jack/midiport.h>

#include <atomic>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The keyboard: one message every cycle until `sent` is full, the start of each such cycle stamped.
struct Sender {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<Clock::time_point> sent;
    std::atomic<std::size_t> count{0};
    std::atomic<bool> go{false}; // set once the connection stands

    static int process(jack_nframes_t frames, void* self) {
        auto& sender = *static_cast<Sender*>(self);
        void* buffer = jack_port_get_buffer(sender.port, frames);
        jack_midi_clear_buffer(buffer);
        const std::size_t at = sender.count.load(std::memory_order_relaxed);
        if (!sender.go.load(std::memory_order_acquire) || at >= sender.sent.size())
            return 0;
        sender.sent[at] = Clock::now();
        const std::uint8_t status = at % 2 ? MidiStatus::NoteOff : MidiStatus::NoteOn;
        const std::uint8_t message[3] = {status, 60, 100};
        jack_midi_event_write(buffer, 0, message, sizeof message);
        sender.count.store(at + 1, std::memory_order_release);
        return 0;
    }
};

} // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (messages <= 0) {
        std::fputs("usage: through_latency [MESSAGES]\n", stderr);
        return 2;
    }
    std::vector<Clock::time_point> handedOver(static_cast<std::size_t>(messages));
    std::atomic<std::size_t> count{0};
    MidiInput input(std::make_unique<StampingOutput>(handedOver, count), {});
    const std::shared_ptr<JackMidiClient> program = JackMidiClient::shared();
    if (!program) {
        std::fputs("no JACK server (start one, or use bench/through.sh)\n", stderr);
        return 1;
    }

    Sender sender;
    sender.client = jack_client_open("bench-keys", JackNoStartServer, nullptr);
    if (!sender.client)
        return 1;
    sender.port = jack_port_register(sender.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    sender.sent.resize(static_cast<std::size_t>(messages));
    jack_set_process_callback(sender.client, &Sender::process, &sender);
    if (!sender.port || jack_activate(sender.client) != 0 ||
        jack_connect(sender.client, jack_port_name(sender.port), program->inputName().c_str()) != 0) {
        std::fputs("could not connect the sender to the program's input port\n", stderr);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the connection takes effect
    sender.go.store(true, std::memory_order_release);
    const auto deadline = Clock::now() + std::chrono::milliseconds(10 * messages + 5000);
    while (count.load(std::memory_order_acquire) < static_cast<std::size_t>(messages) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    jack_client_close(sender.client);
    const std::size_t arrived = count.load(std::memory_order_acquire);
    if (arrived < static_cast<std::size_t>(messages)) {
        std::fprintf(stderr, "only %zu of %d messages were handed over\n", arrived, messages);
        return 1;
    }
    std::vector<double> latency;
    for (std::size_t i = 0; i < arrived; ++i)
        latency.push_back(microseconds(handedOver[i] - sender.sent[i]));
    reportMicroseconds("through: arrival at velorin:in -> hand-over", latency);
    return 0;
}
