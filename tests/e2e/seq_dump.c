/* seq_dump: an ALSA sequencer client "seq_dump" with a writable port "in", whose input queue holds as
 * many events as the sequencer allows. It prints each note and key-pressure event it reads, a line
 * each, flushed, in the form "130:0 Note on 9, note 64, velocity 100".
 *
 * A reader whose queue fills loses more than the overflow: the sequencer empties the whole queue at
 * its next read. A test that sends a burst through the program to a slow reader in a virtual machine
 * then loses the notes it looks for; with room for the whole burst, it loses none. */
#include <alsa/asoundlib.h>
#include <stdio.h>

int main(void) {
    snd_seq_t* seq;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) < 0) {
        fprintf(stderr, "seq_dump: no ALSA sequencer\n");
        return 1;
    }
    /* The sequencer's most: more than the bursts the tests send. */
    const size_t room = 2000;
    if (snd_seq_set_client_pool_input(seq, room) < 0 || snd_seq_set_client_name(seq, "seq_dump") < 0 ||
        snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION) < 0) {
        fprintf(stderr, "seq_dump: could not set up the client\n");
        return 1;
    }
    for (;;) {
        snd_seq_event_t* event;
        const int read = snd_seq_event_input(seq, &event);
        if (read == -ENOSPC) {
            printf("overflow: events were lost\n");
            fflush(stdout);
            continue;
        }
        if (read < 0) {
            fprintf(stderr, "seq_dump: %s\n", snd_strerror(read));
            return 1;
        }
        const snd_seq_ev_note_t* note = &event->data.note;
        const char* name = event->type == SND_SEQ_EVENT_NOTEON     ? "Note on"
                           : event->type == SND_SEQ_EVENT_NOTEOFF  ? "Note off"
                           : event->type == SND_SEQ_EVENT_KEYPRESS ? "Polyphonic aftertouch"
                                                                   : NULL;
        if (name) {
            printf("%d:%d %s %d, note %d, %s %d\n", event->source.client, event->source.port, name,
                   note->channel, note->note, event->type == SND_SEQ_EVENT_KEYPRESS ? "value" : "velocity",
                   note->velocity);
            fflush(stdout);
        }
    }
}
