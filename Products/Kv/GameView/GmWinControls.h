// GmWinControls: the controls of the windows' library that the game view's
// panels make (Products/Kv/Windows/Controls: the skill icon, list and card,
// the item icon and the selection highlight). That library builds on the game view and the programs
// link it beside it; the game view's own tests link a recording fake or
// nothing. The references are weak: each accessor gives the procedure, or
// null where it is not linked (a frame made with null stays a plain frame).
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t GmCtlSkImageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlSkListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlSkCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlItemImageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlSelectionProc(const FrMsgRecord* record, uintptr_t arg, void* out);
extern decltype(GmCtlSkImageProc) GmCtlSkImageProc __attribute__((weak));
extern decltype(GmCtlSkListProc) GmCtlSkListProc __attribute__((weak));
extern decltype(GmCtlSkCardProc) GmCtlSkCardProc __attribute__((weak));
extern decltype(GmCtlItemImageProc) GmCtlItemImageProc __attribute__((weak));
extern decltype(GmCtlSelectionProc) GmCtlSelectionProc __attribute__((weak));

inline FrProc GmSkImageProc() { return &GmCtlSkImageProc != nullptr ? GmCtlSkImageProc : nullptr; }
inline FrProc GmSkListProc() { return &GmCtlSkListProc != nullptr ? GmCtlSkListProc : nullptr; }
inline FrProc GmSkCardProc() { return &GmCtlSkCardProc != nullptr ? GmCtlSkCardProc : nullptr; }
inline FrProc GmItemImageProc() { return &GmCtlItemImageProc != nullptr ? GmCtlItemImageProc : nullptr; }
inline FrProc GmSelectionProc() { return &GmCtlSelectionProc != nullptr ? GmCtlSelectionProc : nullptr; }
