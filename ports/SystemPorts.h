#pragma once

// The ports of the MIDI services: listed with deadlines (PortListing), opened and followed when they
// go and come back (FollowedPort).
#include "ports/FollowedPort.h"
#include "ports/PortListing.h"
