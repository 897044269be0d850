// The pre-game frame (being built).
#include "Products/Kv/Ui/UiPregame.h"

uint32_t UiPregameProc(const FrMsgRecord* record, uintptr_t arg, void* out) { return FrCallBaseProc(record, arg, out); }
