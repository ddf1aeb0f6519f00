#pragma once

#include "ports/ServiceClient.h"

#include <memory>

// A JACK server's side of an output: the program's own client (JackMidiClient::shared()) and its
// port "out", connected to one destination. Null when no server answers.
std::unique_ptr<ServiceClient> connectJack();
