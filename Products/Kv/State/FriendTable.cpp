// The friend table: records by slot, a free list, per-type counters and two
// exact-name hashes (see FriendTable.h for the invariants).
#include "Products/Kv/State/FriendTable.h"

#include <cstddef>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

// The buckets each hash starts with.
constexpr uint32_t kInitialBuckets = 8;

// A text cut to a name: at most 19 characters and a terminator.
void CopyName(char16_t out[FRIEND_NAME_CHARS], const char16_t* text)
{
    StrCopyW(out, text, FRIEND_NAME_CHARS);
}

// Any type, for FindIn.
constexpr uint32_t kAnyType = 0xFFFFFFFFu;

// Walks the entries filed under the name's hash. keyOffset picks which of the record's two name
// fields is compared, so one loop serves both hashes.
FriendRecord* FindIn(const Hash* hash, const char16_t* name, size_t keyOffset, uint32_t type = kAnyType)
{
    for (void* e = HashFindFirst(hash, StrHashW(name)); e != nullptr; e = HashFindNext(hash, e)) {
        const auto* key = reinterpret_cast<const char16_t*>(static_cast<const char*>(e) + keyOffset);
        // Different names can share a hash value, so the text itself decides.
        if (StrCmpNW(key, name) == 0 && (type == kAnyType || static_cast<FriendRecord*>(e)->type == type))
            return static_cast<FriendRecord*>(e);
    }
    return nullptr;
}

void CountAdd(FriendTable* table, uint32_t type)
{
    if (type < FRIEND_TYPE_COUNT)
        ++table->typeCounts[type];
}

void CountRemove(FriendTable* table, uint32_t type)
{
    if (type < FRIEND_TYPE_COUNT) {
        // A count of 0 would wrap to 4294967295 on the decrement.
        ED_ASSERT(table->typeCounts[type] > 0);
        --table->typeCounts[type];
    }
}

FriendRecord* Held(FriendTable* table, uint32_t slot)
{
    ED_ASSERT(slot < table->records.Count());
    FriendRecord* const record = table->records[slot];
    ED_ASSERT(record != nullptr);
    return record;
}

} // namespace

void FriendTableInit(FriendTable* table)
{
    ED_ASSERT(table != nullptr);
    // This drops the arrays but not the records they point to, so the table must hold none when it
    // is initialised.
    table->records.Free();
    table->freeSlots.Free();
    std::memset(table->typeCounts, 0, sizeof table->typeCounts);
    // Each hash is given the offset of its own link inside FriendRecord, which lets one record sit
    // in both hashes at once.
    HashInit(&table->byName, offsetof(FriendRecord, byName), kInitialBuckets);
    HashInit(&table->byCharacter, offsetof(FriendRecord, byCharacter), kInitialBuckets);
    table->records.Add(nullptr);
}

void FriendTableClear(FriendTable* table)
{
    // Going through FriendTableRemove keeps counters and hashes in step. The bound holds during
    // the loop because removal never shortens records.
    for (uint32_t slot = 1; slot < table->records.Count(); ++slot) {
        if (table->records[slot] != nullptr)
            FriendTableRemove(table, slot);
    }
    // Every slot but 0 is free now: the emptied table is left as new, so a
    // table filled again numbers its records from slot 1.
    table->records.Shrink(1);
    // The free list must go too: a leftover number such as 3 would lie past the shortened array,
    // and the next add would write there.
    table->freeSlots.Shrink(0);
    table->ownStatus = FRIEND_STATUS_NONE;
}

void FriendTableDestroy(FriendTable* table)
{
    // With no record held, every slot except 0 is free: three records removed one by one leave 3 +
    // 1 = 4, a cleared table 0 + 1 = 1. A table that never went through FriendTableInit fails
    // here.
    ED_ASSERT(table->freeSlots.Count() + 1 == table->records.Count());
    ED_ASSERT(HashFirst(&table->byName) == nullptr);
    ED_ASSERT(HashFirst(&table->byCharacter) == nullptr);
    for (uint32_t count : table->typeCounts)
        ED_ASSERT(count == 0);
    table->records.Free();
    table->freeSlots.Free();
    HashDestroy(&table->byName);
    HashDestroy(&table->byCharacter);
}

FriendRecord* FriendTableAdd(FriendTable* table, uint32_t type, uint32_t status, const char16_t* name,
                             const char16_t* characterName)
{
    ED_ASSERT(name != nullptr && characterName != nullptr);
    char16_t key[FRIEND_NAME_CHARS];
    // The name is cut before the lookup, so a 25-character name finds the record already stored
    // under its first 19 characters.
    CopyName(key, name);
    if (FriendRecord* const old = FriendTableFind(table, key))
        FriendTableRemove(table, old->slot);

    auto* const record = static_cast<FriendRecord*>(MEM_ALLOC(sizeof(FriendRecord), MEM_FLAG_ZERO));
    record->type = type;
    record->status = status;
    record->mapId = 0;
    std::memcpy(record->name, key, sizeof key);
    // The fallback to the name means no record is filed under an empty character name.
    CopyName(record->characterName, characterName[0] != 0 ? characterName : key);

    if (!table->freeSlots.Empty()) {
        record->slot = table->freeSlots.PopBack();
        table->records[record->slot] = record;
    } else {
        // Count is taken before the append, so it equals the index the record gets: 1 in a new
        // table, where only the null slot 0 exists.
        record->slot = table->records.Count();
        table->records.Add(record);
    }
    CountAdd(table, type);
    HashEntryInit(&table->byName, record);
    HashEntryInit(&table->byCharacter, record);
    // Both hash values come from the stored, cut names, so the names must be in place by now.
    HashAdd(&table->byName, record, StrHashW(record->name));
    HashAdd(&table->byCharacter, record, StrHashW(record->characterName));
    return record;
}

void FriendTableRemove(FriendTable* table, uint32_t slot)
{
    FriendRecord* const record = Held(table, slot);
    table->freeSlots.Add(slot);
    table->records[slot] = nullptr;
    CountRemove(table, record->type);
    HashRemove(&table->byName, record);
    HashRemove(&table->byCharacter, record);
    // Freed last, because the counter update reads the record's type and both hash removals work
    // on links inside it.
    MemFree(record);
}

void FriendTableSetType(FriendTable* table, uint32_t slot, uint32_t type)
{
    ED_ASSERT(type < FRIEND_TYPE_COUNT);
    FriendRecord* const record = Held(table, slot);
    // A record whose old type has no counter is skipped here, so moving it from type 5 to 1 only
    // raises the count of type 1.
    CountRemove(table, record->type);
    CountAdd(table, type);
    record->type = type;
}

void FriendTableSetCharacterName(FriendTable* table, uint32_t slot, const char16_t* text)
{
    ED_ASSERT(text != nullptr);
    FriendRecord* const record = Held(table, slot);
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, text);
    // The comparison uses the cut text, so a longer text with the same first 19 characters changes
    // nothing.
    if (name[0] == 0 || StrCmpNW(name, record->characterName) == 0)
        return;
    // The record is filed under the hash of its old text. It has to leave the hash before the text
    // changes and return under the new value, or a lookup of the new name would miss it. The name
    // hash is unaffected.
    HashRemove(&table->byCharacter, record);
    std::memcpy(record->characterName, name, sizeof name);
    HashAdd(&table->byCharacter, record, StrHashW(record->characterName));
}

void FriendTableSetStatus(FriendTable* table, uint32_t slot, uint32_t status)
{
    Held(table, slot)->status = status;
}

void FriendTableSetMapId(FriendTable* table, uint32_t slot, uint32_t mapId)
{
    Held(table, slot)->mapId = mapId;
}

FriendRecord* FriendTableFind(const FriendTable* table, const char16_t* name)
{
    ED_ASSERT(name != nullptr);
    return FindIn(&table->byName, name, offsetof(FriendRecord, name));
}

FriendRecord* FriendTableFindCharacter(const FriendTable* table, const char16_t* name)
{
    ED_ASSERT(name != nullptr);
    return FindIn(&table->byCharacter, name, offsetof(FriendRecord, characterName));
}

FriendRecord* FriendTableFindCharacterOfType(const FriendTable* table, const char16_t* name, uint32_t type)
{
    ED_ASSERT(name != nullptr);
    // The type is tested during the walk, since the first match may be a friend sharing the
    // character name and would hide an ignored entry behind it.
    return FindIn(&table->byCharacter, name, offsetof(FriendRecord, characterName), type);
}

FriendRecord* FriendTableGet(const FriendTable* table, uint32_t slot)
{
    // Unlike Held, this accepts any number. Slot 0 needs no test of its own because its element is
    // null.
    return slot < table->records.Count() ? table->records[slot] : nullptr;
}

uint32_t FriendTableCount(const FriendTable* table)
{
    return HashCount(&table->byName);
}

void FriendCopyNameField(char16_t out[FRIEND_NAME_CHARS], const void* field)
{
    // Always reads the full 40 bytes (20 units of 2), so field must have that many; copying bytes
    // also works when the field is not aligned.
    std::memcpy(out, field, FRIEND_NAME_CHARS * sizeof(char16_t));
    // A field filled with 20 characters loses its last one here; a shorter text keeps its own
    // earlier terminator.
    out[FRIEND_NAME_CHARS - 1] = 0;
}
