// DnApi: the download manager, the one entry point through which the game
// asks for files. So far: whether it is enabled.
#pragma once

#include <cstdint>

// Enables (1) or disables (0) the manager; enabled from the start.
void DnEnable(uint32_t flag);
// Whether the manager is enabled.
uint32_t DnIsEnabled();
