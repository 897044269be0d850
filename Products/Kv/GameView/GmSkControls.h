// GmSkControls: the skill controls of the windows' library (the skill
// icon, list and card of Products/Kv/Windows/Controls) as the game view's
// panels make them. That library builds on the game view and the programs
// link it beside it; the game view's own tests link a recording fake or
// nothing. The references are weak: each accessor gives the procedure, or
// null where it is not linked (a frame made with null stays a plain frame).
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

uint32_t GmCtlSkImageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlSkListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t GmCtlSkCardProc(const FrMsgRecord* record, uintptr_t arg, void* out);
extern decltype(GmCtlSkImageProc) GmCtlSkImageProc __attribute__((weak));
extern decltype(GmCtlSkListProc) GmCtlSkListProc __attribute__((weak));
extern decltype(GmCtlSkCardProc) GmCtlSkCardProc __attribute__((weak));

inline FrProc GmSkImageProc() { return &GmCtlSkImageProc != nullptr ? GmCtlSkImageProc : nullptr; }
inline FrProc GmSkListProc() { return &GmCtlSkListProc != nullptr ? GmCtlSkListProc : nullptr; }
inline FrProc GmSkCardProc() { return &GmCtlSkCardProc != nullptr ? GmCtlSkCardProc : nullptr; }
