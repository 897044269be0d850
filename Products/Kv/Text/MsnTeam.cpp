// MsnTeam: the instance table. Each entry stands in two structures: the
// index array (one slot per index, null where none stands) and the key
// table (a hash of HashKey32(key), entries in insertion order). Both point to
// the same allocation; the count is the number of entries.
#include "Products/Kv/Text/MsnTeam.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

#include <cstddef>

namespace {

// Stores the instance entries so that they can be reached by index, by key or in order of
// insertion. Adding links one allocation into both the array and the hash, which is why no entry
// is freed alone: entries stay until the whole table is cleared. The extra records hang off an
// entry and are freed with it. Initialise the table first; after a clear it can be filled again,
// after a destroy its storage is gone.
constexpr uint32_t kIndexHint = 64;
constexpr uint32_t kBuckets = 8;

MsnTeamEntry** Slots(const MsnTeam* table)
{
    return static_cast<MsnTeamEntry**>(table->byIndex.data);
}

void CopyName(char16_t* dst, const char16_t* src, uint32_t n)
{
    if (src != nullptr)
        StrCopyW(dst, src, n);
    else
        dst[0] = 0;
}

// Touches neither structure, so the entry must already be out of the hash, and its array slot must
// be dropped before anyone reads it.
void FreeEntry(MsnTeamEntry* entry)
{
    MemFree(entry->extra1);
    MemFree(entry->extra2);
    MemFree(entry);
}

// The entry at index, which must exist.
MsnTeamEntry* Existing(const MsnTeam* table, uint32_t index)
{
    MsnTeamEntry* entry = MsnTeamGet(table, index);
    ED_ASSERT(entry != nullptr);
    return entry;
}

} // namespace

void MsnTeamInit(MsnTeam* table)
{
    ED_ASSERT(table != nullptr);
    table->count = 0;
    ArrayInitHint(&table->byIndex, kIndexHint);
    ListHashInit(&table->byKey);
    // The hash links entries through their own link field, found by this offset, so it needs no
    // separate nodes.
    HashInit(&table->byKey, static_cast<int32_t>(offsetof(MsnTeamEntry, link)), kBuckets);
}

MsnTeamEntry* MsnTeamAdd(MsnTeam* table, uint32_t index, uint32_t key, uint32_t flags, uint32_t value,
                         uint32_t kind, const char16_t* name)
{
    ED_ASSERT(table != nullptr);
    ED_ASSERT(index < UINT32_MAX);  // index + 1 slots must be countable
    // Checked before anything is allocated or linked, so a refused entry leaves the table as it
    // was.
    if (MsnTeamGet(table, index) != nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "MsnTeamAdd: index %u already holds an entry (key %u); entry %u dropped", index,
               MsnTeamGet(table, index)->key, key);
        return nullptr;
    }
    // Zero filling leaves both extra pointers null, which the setters take as not made yet.
    auto* entry = static_cast<MsnTeamEntry*>(MEM_ALLOC(sizeof(MsnTeamEntry), MEM_FLAG_ZERO));
    entry->key = key;
    entry->index = index;
    entry->flags = flags;
    entry->value = value;
    entry->kind = kind;
    CopyName(entry->name, name, MSN_TEAM_NAME);
    HashEntryInit(&table->byKey, entry);
    HashAdd(&table->byKey, entry, HashKey32(key));
    // Adding index 3 to an empty table makes 4 slots, and 0 to 2 stay null until entries arrive
    // for them.
    if (index >= table->byIndex.count)
        ArrayGrowZero(&table->byIndex, sizeof(MsnTeamEntry*), index + 1, true);
    Slots(table)[index] = entry;
    ++table->count;
    return entry;
}

void MsnTeamSetExtra1(MsnTeam* table, uint32_t index, uint32_t value1, uint32_t value2, const char16_t* name)
{
    MsnTeamEntry* entry = Existing(table, index);
    ED_ASSERT((entry->flags & MSN_TEAM_FLAG_EXTRA1) != 0);
    // A later call reuses the record and overwrites its fields, so pointers to it stay valid.
    if (entry->extra1 == nullptr)
        entry->extra1 = static_cast<MsnTeamExtra1*>(MEM_ALLOC(sizeof(MsnTeamExtra1), MEM_FLAG_ZERO));
    entry->extra1->value1 = value1;
    entry->extra1->value2 = value2;
    CopyName(entry->extra1->name, name, MSN_TEAM_NAME);
}

void MsnTeamSetExtra2(MsnTeam* table, uint32_t index, uint32_t value1, uint32_t value2, const uint32_t* words,
                      const char16_t* name, const char16_t* text)
{
    MsnTeamEntry* entry = Existing(table, index);
    ED_ASSERT((entry->flags & MSN_TEAM_FLAG_EXTRA2) != 0);
    ED_ASSERT(words != nullptr);
    if (entry->extra2 == nullptr)
        entry->extra2 = static_cast<MsnTeamExtra2*>(MEM_ALLOC(sizeof(MsnTeamExtra2), MEM_FLAG_ZERO));
    entry->extra2->value1 = value1;
    entry->extra2->value2 = value2;
    // Reads exactly MSN_TEAM_WORDS values, so the caller's array must hold at least seven.
    for (uint32_t i = 0; i < MSN_TEAM_WORDS; ++i)
        entry->extra2->words[i] = words[i];
    CopyName(entry->extra2->name, name, MSN_TEAM_NAME2);
    CopyName(entry->extra2->text, text, MSN_TEAM_TEXT);
}

MsnTeamEntry* MsnTeamGet(const MsnTeam* table, uint32_t index)
{
    ED_ASSERT(table != nullptr);
    return index < table->byIndex.count ? Slots(table)[index] : nullptr;
}

MsnTeamEntry* MsnTeamFind(const MsnTeam* table, uint32_t key, uint32_t n)
{
    ED_ASSERT(table != nullptr);
    for (void* found = HashFindFirst(&table->byKey, HashKey32(key)); found != nullptr;
         found = HashFindNext(&table->byKey, found)) {
        auto* entry = static_cast<MsnTeamEntry*>(found);
        // Different keys can share a hash, so the key itself is compared, and only true matches
        // count towards n. With two entries of key 5, n = 1 gives the second found and n = 2 gives
        // null.
        if (entry->key != key)
            continue;
        if (n == 0)
            return entry;
        --n;
    }
    return nullptr;
}

MsnTeamEntry* MsnTeamNext(const MsnTeam* table, const MsnTeamEntry* entry)
{
    ED_ASSERT(table != nullptr);
    // A walk starts with null and passes back each result. The entry passed must still be in the
    // table, since its links lead to the next one.
    void* next = entry == nullptr ? HashFirst(&table->byKey) : HashNext(&table->byKey, entry);
    return static_cast<MsnTeamEntry*>(next);
}

void MsnTeamClear(MsnTeam* table)
{
    ED_ASSERT(table != nullptr);
    // Starts again from the first entry each time, because the one just handled is freed and its
    // links can't be followed.
    for (void* found = HashFirst(&table->byKey); found != nullptr; found = HashFirst(&table->byKey)) {
        HashRemove(&table->byKey, found);
        FreeEntry(static_cast<MsnTeamEntry*>(found));
    }
    // The slots still point at freed entries. Left in place, they would be returned by MsnTeamGet
    // and make MsnTeamAdd refuse their indexes as taken.
    ArrayShrinkCount(&table->byIndex, 0);
    table->count = 0;
}

void MsnTeamDestroy(MsnTeam* table)
{
    ED_ASSERT(table != nullptr);
    // The entries are found through the hash, so they must be freed before it is destroyed.
    MsnTeamClear(table);
    HashDestroy(&table->byKey);
    ArrayFree(&table->byIndex);
}
