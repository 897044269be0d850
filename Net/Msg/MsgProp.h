// MsgProp: the message layer's record in slot 9 of the property context, a
// growable array of the context's connection pointers (growth step 64).
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct CMsgConn;

// Property slot of the message layer.
constexpr uint32_t MSG_PROP_SLOT = 9;

// The slot record.
struct MsgProp {
    Array connections;   // CMsgConn* entries; null = free
};

// Registers the constructor and destructor of slot 9 (start-up, before any
// context exists).
void MsgPropRegister();
// The record of the current context (or of the default one), or null when
// the slot is not set up.
MsgProp* MsgPropGet();
// A new empty record (the slot's constructor).
void* MsgPropCreate();
// Frees a record (the slot's destructor).
void MsgPropDestroy(void* prop);
// Empties entry index of the current context's array, which must hold
// connection (asserts, as does a missing record or an index out of range).
void MsgPropClearSlot(CMsgConn* connection, uint32_t index);
