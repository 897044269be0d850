// Agent: the client's copy of the world objects the game server simulates.
#pragma once

#include <cstdint>

// Removes every agent of both agent tables.
void AgRemoveAll(uint32_t flag);
