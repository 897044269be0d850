// ItCliMark: the per-item marker byte the bag panels show as icon marker A.
#pragma once

#include <cstdint>

// The item's marker byte (0 none).
uint32_t ItCliGetItemMarkFlag(uint32_t item);
