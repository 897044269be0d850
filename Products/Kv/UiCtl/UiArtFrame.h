// UiArtFrame: the front end's art frame procedure, the base of the front
// end's plain panels (the name step of character creation, the camera help
// panel). It adds no look of its own: a panel on it draws its art itself.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t UiArtProc(const FrMsgRecord* record, uintptr_t arg, void* out);
