/* A JACK MIDI sender far faster than a MIDI cable, for the tests. Usage: midi_flood CLIENT-NAME DESTINATION
 * COUNT PER-CYCLE; registers CLIENT-NAME:out, connects it to DESTINATION, then writes PER-CYCLE note-ons
 * and note-offs of middle C every cycle, each cycle as many as the port's buffer takes, until COUNT have
 * gone out, and prints "sent COUNT". */
#include <jack/jack.h>
#include <jack/midiport.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static jack_port_t* output;
static long count, per_cycle;
static atomic_long sent;
static atomic_int started;

static int process(jack_nframes_t frames, void* arg) {
    (void)arg;
    void* buffer = jack_port_get_buffer(output, frames);
    jack_midi_clear_buffer(buffer);
    if (!atomic_load(&started))
        return 0;
    for (long i = 0; i < per_cycle && atomic_load(&sent) < count; ++i) {
        const jack_midi_data_t message[3] = {atomic_load(&sent) % 2 ? 0x80 : 0x90, 0x3c, 0x40};
        if (jack_midi_event_write(buffer, 0, message, sizeof message) != 0)
            break;
        atomic_fetch_add(&sent, 1);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: midi_flood CLIENT-NAME DESTINATION COUNT PER-CYCLE\n");
        return 2;
    }
    count = atol(argv[3]);
    per_cycle = atol(argv[4]);
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, NULL);
    if (!client) {
        fprintf(stderr, "midi_flood: no JACK server\n");
        return 1;
    }
    output = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!output || jack_set_process_callback(client, process, NULL) != 0 || jack_activate(client) != 0 ||
        jack_connect(client, jack_port_name(output), argv[2]) != 0) {
        fprintf(stderr, "midi_flood: could not set up the client\n");
        return 1;
    }
    atomic_store(&started, 1);
    while (atomic_load(&sent) < count)
        usleep(10000);
    usleep(100000); /* the last cycle's messages are read */
    printf("sent %ld\n", atomic_load(&sent));
    jack_client_close(client);
    return 0;
}
