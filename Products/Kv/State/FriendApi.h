// FriendApi: the friend list. One process-wide friend table (FriendTable.h),
// built empty before main with the own status 4 and emptied then destroyed
// at exit, kept up to date by FriendOnEvent from the friend messages that
// the account session posts to the main context (event type 30):
//
//   code 38  a friend request's outcome, or the server's word on one:
//            {u32 result, u32 type, character name (20), name (20)}, 88 bytes
//   code 40  a friend's map: {name (20), u32 map id, 3 x u32}, 56 bytes
//   code 44  a friend's status: {name (20), character name (20), u32 status}, 84 bytes
//
// Every other code (39, 41-43 and all outside 38..44) is left alone. The
// handler never stops the dispatch: every other handler of type 30 sees
// every event too. A record too short for its code's payload (a damaged
// recording) is logged and ignored. What changed goes to the interface as
// the UI messages below (StateMsgBroadcast), a failed request also as a
// chat line on channel 7.
//
// The Game frame calls FriendStartup when it is created and FriendShutdown
// when it is destroyed; the login dialog calls FriendClearTable when a login
// is submitted. Everything runs on the main context's thread, without locks.
#pragma once

#include <cstdint>

#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/FriendTable.h"

// UI messages of the friend list and their argument records (valid only
// during the broadcast).
enum : uint32_t {
    // FriendMsgRecord: a friend request succeeded and made a new entry.
    UI_MSG_FRIEND_ADDED = 0x10000085,
    // No argument: a friend request failed (after its chat line).
    UI_MSG_FRIEND_REQUEST_FAILED = 0x10000086,
    // FriendMsgSlot: an entry was removed.
    UI_MSG_FRIEND_REMOVED = 0x10000087,
    // FriendMsgChange: an entry changed.
    UI_MSG_FRIEND_CHANGED = 0x10000088,
};

struct FriendMsgRecord {
    FriendRecord* record;
};

struct FriendMsgSlot {
    uint32_t slot;
};

struct FriendMsgChange {
    FriendRecord* record;
    uint32_t type;     // the entry's type before the change
    uint32_t status;   // the entry's status before the change
};

// The chat channel of a failed friend request's line.
constexpr uint32_t FRIEND_CHAT_CHANNEL = 7;

// The process-wide table.
FriendTable* FriendGetTable();
// The record of the process-wide table whose name equals name exactly, or null.
FriendRecord* FriendFindByName(const char16_t* name);

// Empties the table and sets the own status to 4; no UI message.
void FriendClearTable();
// FriendClearTable, then registers FriendOnEvent for event type 30 at
// priority 0 on the calling thread's event context.
void FriendStartup();
// Sets the own status to 0 (sent to the account server), removes
// FriendOnEvent from the current context's type-30 handlers and empties the
// table.
void FriendShutdown();
// The handler of the friend messages (event type 30).
void FriendOnEvent(const EvtEvent* event, const void* data);

// The own status, 0..3 or 4 for none.
uint32_t FriendGetOwnStatus();
// Stores the own status (0..3, asserted) and sends it on the account
// connection; while that connection is not ready nothing is sent.
void FriendSetOwnStatus(uint32_t status);

// A status as the server reports it: 0..3 as they are, any other value 4.
uint32_t FriendMapStatus(uint32_t status);
// A list type as the server reports it: 0..2 as they are, any other value 5.
uint32_t FriendMapType(uint32_t type);
