// FriendTable: the friend list's table of people (friends, ignored players
// and the client-only lists), addressed by slot.
//
// Invariants:
// - records[0] is always null, so slots start at 1; a slot holds a record or
//   is on the free list, never both. Freed slots are reused last-freed first,
//   before the array grows.
// - Every record is in both hashes: by name (the key of the list) and by
//   character name. Both compare names exactly, letter case included, and
//   hash them with StrHashW.
// - typeCounts[t] is the number of records of type t for t in 0..4. A record
//   of another type is counted nowhere (the friend messages never make one).
// - Names are at most 19 characters and a terminator; longer texts, and
//   fields from the server without a terminator, are cut to 19.
//
// Main context only: the table takes no lock. The table operations do not
// tell the interface anything; the friend list (FriendApi) does.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"

// Characters of a name field, the terminator included.
constexpr uint32_t FRIEND_NAME_CHARS = 20;
// Types with a counter (0..4) and the own status of "not reported".
constexpr uint32_t FRIEND_TYPE_COUNT = 5;
constexpr uint32_t FRIEND_STATUS_NONE = 4;

struct FriendRecord {
    uint32_t type;                                 // 1 friend, 2 ignored, 3 and 4 client-only lists
    uint32_t status;                               // 0 offline, 1..3 online states, 4 not reported
    char16_t name[FRIEND_NAME_CHARS];              // the key
    char16_t characterName[FRIEND_NAME_CHARS];     // the name when no other is known
    uint32_t slot;
    uint32_t mapId;                                // 0 until a map is reported
    HashEntry byName;
    HashEntry byCharacter;
};

struct FriendTable {
    TArray<FriendRecord*> records;        // by slot; slot 0 is null
    TArray<uint32_t> freeSlots;           // freed slots, the last freed at the back
    uint32_t typeCounts[FRIEND_TYPE_COUNT] = {};
    Hash byName;
    Hash byCharacter;
    uint32_t ownStatus = FRIEND_STATUS_NONE;   // 0..3, 4 for none
};

// Makes an empty table: no records, counters 0, empty hashes, slot 0 null.
void FriendTableInit(FriendTable* table);
// Removes every record (no message) and sets the own status to 4; the
// emptied table gives slots from 1 again, as a new one does.
void FriendTableClear(FriendTable* table);
// Frees the table's arrays and buckets; asserts that the table is empty.
void FriendTableDestroy(FriendTable* table);

// Adds a record of type, status, name and character name (the name when the
// character name is empty), map id 0, replacing a record of the same name
// without a message; returns it. The slot is the last freed one, else a new
// one at the end.
FriendRecord* FriendTableAdd(FriendTable* table, uint32_t type, uint32_t status, const char16_t* name,
                             const char16_t* characterName);
// Removes and frees the record in slot (asserted to hold one).
void FriendTableRemove(FriendTable* table, uint32_t slot);
// Moves the record in slot to type 0..4 (asserted).
void FriendTableSetType(FriendTable* table, uint32_t slot, uint32_t type);
// Gives the record in slot the character name text when text is not empty
// and differs from its character name; otherwise nothing. text not null.
void FriendTableSetCharacterName(FriendTable* table, uint32_t slot, const char16_t* text);
// Stores the status of the record in slot (no range check).
void FriendTableSetStatus(FriendTable* table, uint32_t slot, uint32_t status);
// Stores the map id of the record in slot.
void FriendTableSetMapId(FriendTable* table, uint32_t slot, uint32_t mapId);

// The record whose name equals name exactly (case-sensitive), or null.
FriendRecord* FriendTableFind(const FriendTable* table, const char16_t* name);
// The record whose character name equals name exactly, or null.
FriendRecord* FriendTableFindCharacter(const FriendTable* table, const char16_t* name);
// A record of type whose character name equals name exactly, or null
// (several records may share a character name).
FriendRecord* FriendTableFindCharacterOfType(const FriendTable* table, const char16_t* name, uint32_t type);
// The record in slot, or null for slot 0, a free slot or one past the end.
FriendRecord* FriendTableGet(const FriendTable* table, uint32_t slot);
// Records held (walks the name hash).
uint32_t FriendTableCount(const FriendTable* table);

// Copies a name field of FRIEND_NAME_CHARS units that may lack a terminator
// (raw bytes of a message) into out: at most 19 characters and a terminator.
void FriendCopyNameField(char16_t out[FRIEND_NAME_CHARS], const void* field);
