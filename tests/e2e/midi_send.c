/* A JACK MIDI sender for the tests. Usage: midi_send CLIENT-NAME; registers CLIENT-NAME:out and sends
 * each line read from standard input, hex bytes such as "90 3c 64", as one message at the start of
 * the next cycle. At the end of its input it keeps running, with its port, until SIGINT or SIGTERM:
 * a test kills it to make a sender that goes away. */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct message {
    uint8_t size;
    uint8_t bytes[3];
};

static jack_port_t* output;
static jack_ringbuffer_t* queue;
static volatile sig_atomic_t stopping;

static int process(jack_nframes_t frames, void* arg) {
    (void)arg;
    void* buffer = jack_port_get_buffer(output, frames);
    jack_midi_clear_buffer(buffer);
    struct message m;
    while (jack_ringbuffer_peek(queue, (char*)&m, sizeof m) == sizeof m) {
        if (jack_midi_event_write(buffer, 0, m.bytes, m.size) != 0)
            break;
        jack_ringbuffer_read_advance(queue, sizeof m);
    }
    return 0;
}

static void stop(int signal) {
    (void)signal;
    stopping = 1;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: midi_send CLIENT-NAME\n");
        return 2;
    }
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, NULL);
    if (!client) {
        fprintf(stderr, "midi_send: no JACK server\n");
        return 1;
    }
    queue = jack_ringbuffer_create(1024 * sizeof(struct message));
    output = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!queue || !output || jack_set_process_callback(client, process, NULL) != 0 ||
        jack_activate(client) != 0) {
        fprintf(stderr, "midi_send: could not set up the client\n");
        return 1;
    }
    signal(SIGINT, stop);
    signal(SIGTERM, stop);
    char line[256];
    while (!stopping && fgets(line, sizeof line, stdin)) {
        struct message m = {0, {0}};
        char* next = line;
        char* end;
        for (long byte; m.size < sizeof m.bytes && (byte = strtol(next, &end, 16), end != next); next = end)
            m.bytes[m.size++] = (uint8_t)byte;
        if (m.size > 0 && jack_ringbuffer_write_space(queue) >= sizeof m)
            jack_ringbuffer_write(queue, (const char*)&m, sizeof m);
    }
    while (!stopping)
        pause();
    jack_client_close(client);
    return 0;
}
