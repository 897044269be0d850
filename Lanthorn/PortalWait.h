// The bounded wait of the library's shutdown.
#pragma once

#include <cstdint>

// Asks done() until it answers true or limitMs of the Host clock have passed
// since the call, sleeping sleepMs (Host clock) between two questions.
// Returns done()'s last answer.
bool PortalWaitUntil(bool (*done)(), uint32_t limitMs, uint32_t sleepMs);
