// A floor for a window that plays to a JACK port: an empty Qt 6 window with one line of text, and a
// JACK client that lists the MIDI inputs and connects its one MIDI output to the port named on the
// command line, opened beside the window as velorin opens its output. What velorin costs above this
// is its own; up to it, text and JACK cost any such program the same.
//     jack_window PORT
#include <QApplication>
#include <QLabel>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

struct ClientCloser {
    void operator()(jack_client_t* client) const { jack_client_close(client); }
};
using Client = std::unique_ptr<jack_client_t, ClientCloser>;

jack_port_t* output = nullptr;

// Every cycle, as a MIDI output must: an empty buffer.
int process(jack_nframes_t frames, void*) {
    jack_midi_clear_buffer(jack_port_get_buffer(output, frames));
    return 0;
}

Client connect(const char* target) {
    Client client(jack_client_open("jack_window", JackNoStartServer, nullptr));
    if (!client)
        return client;
    if (const char** ports = jack_get_ports(client.get(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput))
        jack_free(ports);
    output = jack_port_register(client.get(), "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client.get(), process, nullptr);
    if (!output || jack_activate(client.get()) != 0 ||
        jack_connect(client.get(), jack_port_name(output), target) != 0)
        std::fprintf(stderr, "jack_window: cannot connect to %s\n", target);
    return client;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: jack_window PORT\n", stderr);
        return 2;
    }
    Client client;
    std::thread opening([&] { client = connect(argv[1]); });
    QWidget window;
    window.resize(726, 317);
    QLabel text(QStringLiteral("Acoustic grand piano"), &window);
    text.move(16, 16);
    window.show();
    const int status = app.exec();
    opening.join();
    return status;
}
