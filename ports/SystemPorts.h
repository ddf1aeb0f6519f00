#pragma once

// The ports of the MIDI services: listed with deadlines (PortListing), opened and followed when they
// go and come back (FollowedPort).
#include "FollowedPort.h"
#include "PortListing.h"
