// CtlAttached: whether a hand-written procedure's record reaches an attached
// instance: the record has a parameter cell (class messages have none) and
// the cell holds the object (from message 9 until message 11 frees it).
#pragma once

#include "Engine/Controls/Fr.h"

inline bool CtlAttached(const FrMsgRecord* record) { return record->param != nullptr && *record->param != 0; }
