#pragma once

#include <string>

// Where the server libjack connects to (JACK_DEFAULT_SERVER, else "default") makes its socket, as
// jackd2 names it: /dev/shm/jack_NAME_UID_0, or jack_NAME_0 with JACK_PROMISCUOUS_SERVER set. Its
// arrival says a server started; a new file under the name says the server is another one.
std::string jackServerSocketFolder();
std::string jackServerSocketName();
