// GmTip: the game view's tooltip procedures that the game windows set on
// their frames with FrSetTip. Data records are 32-bit words:
// GmTipItemProc {item id, 255}; GmTipItemQuantityProc {item id, count, 255};
// GmTipPvpItemProc and GmTipPvpEntryProc {id, 255}.
#pragma once

#include "Engine/Controls/Fr.h"

uint32_t GmTipItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipItemQuantityProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipPvpItemProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmTipPvpEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
