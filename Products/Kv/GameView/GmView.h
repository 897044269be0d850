// GmView: the game view, child 6 of the Game frame (style 128, order -1),
// created with the map load's connect flags as its parameter.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t GmViewProc(const FrMsgRecord* record, uintptr_t arg, void* out);
