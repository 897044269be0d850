// MsgTables: the message layouts of the authentication protocol and of the
// game protocol, generated at build time from MsgTables.txt (MsgTablesGen.py)
// as one group per message unit: the group's send layouts and the layouts of
// its receive entries. The groups only provide layouts; the units that own
// the messages pair the receive layouts with their handlers and register
// both tables (MsgRegisterProtocol). Every layout passes the registration's
// checks; the generator stops the build otherwise.
#pragma once

#include "Net/Msg/Msg.h"

#include <cstdint>

// One group of layouts.
struct MsgTableGroup {
    const char* name;    // "auth", "session", "account", "character", ...
    uint32_t protocol;   // MSG_PROTOCOL_AUTH or MSG_PROTOCOL_GAME (side 0)
    const MsgDef* send;  // send layouts (null when none), in table order
    uint32_t sendCount;
    const MsgDef* recv;  // layouts of the receive entries (null when none)
    uint32_t recvCount;
};

// Number of groups.
uint32_t MsgTablesGroupCount();
// Group by index (asserts on an index beyond MsgTablesGroupCount).
const MsgTableGroup* MsgTablesGroupAt(uint32_t index);
// Group by name, or null.
const MsgTableGroup* MsgTablesFind(const char* name);
// The layout of code among count layouts, or null.
const MsgDef* MsgTablesFindDef(const MsgDef* defs, uint32_t count, uint32_t code);
