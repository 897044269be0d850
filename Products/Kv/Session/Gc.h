// Gc: the game-client API, the sessions' face to the rest of the client.
#pragma once

#include <cstdint>

// Starts every server session on the main context; port serves the
// authentication and the game servers.
void GcInitialize(uint32_t port);
// Shuts every server session down (the main context's quit handler).
void GcShutdown();
