/*
 * Turns a service's enum value into a client, or null for values without one.
 */
#include "ServiceClient.h"

#include "AlsaOutput.h"
#include "JackOutput.h"
#include "SoundLibraries.h"

std::unique_ptr<ServiceClient> connectToService(PortService service) {
    // Comes first so that connecting to JACK cannot start a server.
    prepareSoundLibraries();
    switch (service) {
    case PortService::Alsa:
        return connectAlsa();
    case PortService::Jack:
        return connectJack();
    case PortService::BuiltIn:
    case PortService::Unknown:
        break;
    }
    return nullptr;
}
