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
// the UI messages below (StateMsgSend), a failed request also as a
// chat line on channel 7.
//
// The Game frame calls FriendStartup when it is created and FriendShutdown
// when it is destroyed; the login dialog calls FriendClearTable when a login
// is submitted. Everything runs on the main context's thread, without locks.
#pragma once

#include <cstdint>

#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/FriendTable.h"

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

// Queries and changes of the lists. Entry numbers are the table's slots.
// The next entry from *cursor's number on (empty numbers skipped); *cursor
// moves past it. Null at the end. A cursor of 0 starts at the first entry.
FriendRecord* FriendNext(uint32_t* cursor);
// The entry of number (a number that holds no entry is a caller error).
FriendRecord* FriendGet(uint32_t number);
// Entries of type 0..4.
uint32_t FriendGetTypeCount(uint32_t type);
// Whether an ignored entry (type 2) has this character name (not the name of
// the list's entry).
bool FriendIsIgnored(const char16_t* characterName);
// Both names non-empty. Types 1 and 2 (others travel as 3) are asked of the
// account server (the answer arrives as message 38) and give null. The
// client-only types 3 and 4: the entry of that name when there is one (no
// broadcast), otherwise a new entry (status 1) is added, announced, and
// null is returned.
FriendRecord* FriendAdd(const char16_t* characterName, const char16_t* name, uint32_t type);
// A client-only entry is removed (announced); the server's entries are asked
// to be removed (type 0).
void FriendRemove(uint32_t number);
// Moves an entry to type: a client-only entry is asked of the server with
// the new type and removed locally (announced); the server's entries are
// asked to change. An entry moved to type 2 forgets its map id.
void FriendSetType(uint32_t number, uint32_t type);
// A recent name: kinds 3 (party members) and 4 (trade partners) go to the
// client-only recent-names lists, other kinds to the server (FriendAdd with
// the kind as the list type). A name that is null or empty is not added; an
// empty account name takes the name.
void FriendAddRecentName(const char16_t* name, const char16_t* accountName, uint32_t kind);
// A local list type on the wire: 0..2 as they are, any other 3.
uint32_t FriendWireType(uint32_t type);

// A status as the server reports it: 0..3 as they are, any other value 4.
uint32_t FriendMapStatus(uint32_t status);
// A list type as the server reports it: 0..2 as they are, any other value 5.
uint32_t FriendMapType(uint32_t type);
