// GmTipKind: the material tooltip of the game interface (tip data: a
// material kind), shown by the material storage's empty element slots.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t GmTipItemKindProc(const FrMsgRecord* record, uintptr_t arg, void* out);
