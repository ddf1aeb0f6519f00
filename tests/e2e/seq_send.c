/* An ALSA sequencer sender for the tests. Usage: seq_send CLIENT-NAME; makes the client CLIENT-NAME
 * with a port "out" that others can subscribe to for reading (aplaymidi's port cannot be), and sends
 * each line read from standard input, hex bytes such as "90 3c 64", to its subscribers as one event.
 * It ends at the end of its input, and its port goes with it. */
#include <alsa/asoundlib.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: seq_send CLIENT-NAME\n");
        return 2;
    }
    snd_seq_t* seq;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
        fprintf(stderr, "seq_send: no ALSA sequencer\n");
        return 1;
    }
    snd_midi_event_t* encoder;
    /* Named before the port is made: the port's announcement comes with the name. */
    const int named = snd_seq_set_client_name(seq, argv[1]);
    const int port =
        snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (named < 0 || port < 0 || snd_midi_event_new(16, &encoder) < 0) {
        fprintf(stderr, "seq_send: could not set up the client\n");
        return 1;
    }
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        uint8_t bytes[3];
        long size = 0;
        char* next = line;
        char* end;
        for (long byte; size < (long)sizeof bytes && (byte = strtol(next, &end, 16), end != next); next = end)
            bytes[size++] = (uint8_t)byte;
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_midi_event_reset_encode(encoder);
        if (size == 0 || snd_midi_event_encode(encoder, bytes, size, &event) != size ||
            event.type == SND_SEQ_EVENT_NONE) {
            fprintf(stderr, "seq_send: not a message: %s", line);
            continue;
        }
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        if (snd_seq_event_output_direct(seq, &event) < 0)
            fprintf(stderr, "seq_send: could not send %s", line);
    }
    snd_midi_event_free(encoder);
    snd_seq_close(seq);
    return 0;
}
