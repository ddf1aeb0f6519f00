/*
 * Derives the socket's path from the environment anew on each call: user 1000 with neither
 * variable set gets jack_default_1000_0.
 */
#include "ports/JackServerSocket.h"

#include <unistd.h>

#include <cstdlib>

std::string jackServerSocketFolder() {
    return "/dev/shm";
}

std::string jackServerSocketName() {
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    // An empty variable counts as unset.
    const std::string name = std::string("jack_") + (server && *server ? server : "default") + "_";
    if (std::getenv("JACK_PROMISCUOUS_SERVER"))
        return name + "0";
    return name + std::to_string(getuid()) + "_0";
}
