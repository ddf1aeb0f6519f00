/* A JACK client that goes as soon as another one comes: the moment a client whose name starts with
 * PREFIX is told of, it closes, so that its going reaches that client while it still opens.
 * Usage: jack_leaver CLIENT-NAME PREFIX; prints "ready" once its client is open, and ends once it has
 * closed it (exit code 0), or after 10 s without such a client (exit code 1). */
#include <jack/jack.h>
#include <semaphore.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static const char* prefix;
static sem_t came;

static void registered(const char* name, int coming, void* arg) {
    (void)arg;
    if (coming && strncmp(name, prefix, strlen(prefix)) == 0)
        sem_post(&came);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: jack_leaver CLIENT-NAME PREFIX\n");
        return 2;
    }
    prefix = argv[2];
    sem_init(&came, 0, 0);
    jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, NULL);
    if (!client)
        return 2;
    jack_set_client_registration_callback(client, registered, NULL);
    if (jack_activate(client) != 0)
        return 2;
    printf("ready\n");
    fflush(stdout);
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    const int status = sem_timedwait(&came, &deadline) == 0 ? 0 : 1;
    jack_client_close(client);
    return status;
}
