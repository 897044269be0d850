// AgMusic: the avatar layer's music state and the agent manager's warning
// switch that the map state drives.
#pragma once

#include <cstdint>

// Sets music state n (below 23) from the avatar layer's music table.
void AvSetMusicState(uint32_t n);
// Silences the agent manager's out-of-sync warning.
void AgDisableSyncWarning();
