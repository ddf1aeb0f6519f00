/* Renames a JACK port as a patchbay does, its connections kept, through a client of its own.
 * Usage: port_rename PORT SHORT-NAME, such as port_rename dump:input notes; exits 0 once the server
 * has done it. */
#include <jack/jack.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: port_rename PORT SHORT-NAME\n");
        return 2;
    }
    jack_client_t* client = jack_client_open("port_rename", JackNoStartServer, NULL);
    if (!client) {
        fprintf(stderr, "port_rename: no JACK server\n");
        return 1;
    }
    jack_port_t* port = jack_port_by_name(client, argv[1]);
    const int result = port ? jack_port_rename(client, port, argv[2]) : -1;
    jack_client_close(client);
    if (result != 0) {
        fprintf(stderr, "port_rename: could not rename %s\n", argv[1]);
        return 1;
    }
    return 0;
}
