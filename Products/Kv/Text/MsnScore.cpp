// MsnScore: score and clock entries.
#include "Products/Kv/Text/MsnScore.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"

namespace {

// Keeps a growable array of pointers to score entries, some of which are clocks. Setting an index
// builds an entry that owns copies of its texts, and removing, replacing or clearing frees it. The
// clock functions pass through one filter that treats a plain entry like a missing one. The
// running flag decides how the clock field is read, so the two change together. The array must be
// initialised before any other call.
constexpr uint32_t kHint = 64;

MsnScoreEntry** Slots(const MsnScore* scores)
{
    return static_cast<MsnScoreEntry**>(scores->entries.data);
}

MsnScoreEntry* At(const MsnScore* scores, uint32_t index)
{
    ED_ASSERT(scores != nullptr);
    return index < scores->entries.count ? Slots(scores)[index] : nullptr;
}

// The clock entry at index, or null.
MsnScoreEntry* Clock(const MsnScore* scores, uint32_t index)
{
    MsnScoreEntry* entry = At(scores, index);
    return entry != nullptr && (entry->flags & MSN_SCORE_FLAG_CLOCK) != 0 ? entry : nullptr;
}

char16_t* Copy(const char16_t* text)
{
    return text != nullptr ? StrDupW(text) : nullptr;
}

void FreeEntry(MsnScoreEntry* entry)
{
    // Null is normal here: gaps in the array and indexes set for the first time have no entry.
    if (entry == nullptr)
        return;
    MemFree(entry->text1);
    MemFree(entry->text2);
    MemFree(entry);
}

uint32_t Elapsed(const MsnScoreEntry* entry)
{
    // The unsigned difference holds across the clock's wrap: a start of 0xFFFFFFF0 and a time of
    // 0x10 give 32 ms.
    return (entry->flags & MSN_SCORE_FLAG_RUNNING) != 0 ? TimeGetMs() - entry->clock : entry->clock;
}

} // namespace

void MsnScoreInit(MsnScore* scores)
{
    ED_ASSERT(scores != nullptr);
    ArrayInitHint(&scores->entries, kHint);
}

void MsnScoreSet(MsnScore* scores, uint32_t index, const MsnScoreData* data)
{
    ED_ASSERT(scores != nullptr && data != nullptr);
    ED_ASSERT(index < UINT32_MAX);  // index + 1 slots must be countable
    // The new entry is complete before the old one is freed, so data may point at the texts of the
    // entry it replaces.
    auto* entry = static_cast<MsnScoreEntry*>(MEM_ALLOC(sizeof(MsnScoreEntry), MEM_FLAG_ZERO));
    entry->flags = data->flags;
    entry->limit = data->limit;
    entry->text1 = Copy(data->text1);
    entry->value = data->value;
    entry->text2 = Copy(data->text2);
    for (uint32_t i = 0; i < 3; ++i)
        entry->values[i] = data->values[i];
    if ((entry->flags & MSN_SCORE_FLAG_CLOCK) != 0) {
        entry->clock = TimeGetMs();
        entry->flags |= MSN_SCORE_FLAG_RUNNING;
    }
    // Setting index 5 in an array of 2 makes 6 slots, with 2 to 4 null.
    if (index >= scores->entries.count)
        ArrayGrowZero(&scores->entries, sizeof(MsnScoreEntry*), index + 1, true);
    FreeEntry(Slots(scores)[index]);
    Slots(scores)[index] = entry;
}

void MsnScoreRemove(MsnScore* scores, uint32_t index)
{
    MsnScoreEntry* entry = At(scores, index);
    if (entry == nullptr)
        return;
    FreeEntry(entry);
    // The slot stays as a null, so the other entries keep their indexes.
    Slots(scores)[index] = nullptr;
}

const MsnScoreEntry* MsnScoreGet(const MsnScore* scores, uint32_t index)
{
    return At(scores, index);
}

uint32_t MsnScoreGetTime(const MsnScore* scores, uint32_t index)
{
    const MsnScoreEntry* entry = Clock(scores, index);
    if (entry == nullptr)
        return 0;
    const uint32_t elapsed = Elapsed(entry);
    if (entry->limit == 0)
        return elapsed;
    // Testing for the limit first keeps the subtraction from wrapping. With a limit of 60000,
    // 45000 elapsed leaves 15000, and 60000 or more leaves 0.
    return elapsed >= entry->limit ? 0 : entry->limit - elapsed;
}

void MsnScoreResume(MsnScore* scores, uint32_t index, uint32_t* elapsed)
{
    ED_ASSERT(elapsed != nullptr);
    MsnScoreEntry* entry = Clock(scores, index);
    if (entry == nullptr) {
        *elapsed = 0;
        return;
    }
    *elapsed = Elapsed(entry);
    if ((entry->flags & MSN_SCORE_FLAG_RUNNING) == 0) {
        // Moves the start back by the time already counted: at 100000 with 30000 elapsed the start
        // becomes 70000, so the next reading goes on from 30000.
        entry->clock = TimeGetMs() - *elapsed;
        entry->flags |= MSN_SCORE_FLAG_RUNNING;
    }
}

void MsnScoreStop(MsnScore* scores, uint32_t index, uint32_t elapsed)
{
    MsnScoreEntry* entry = Clock(scores, index);
    if (entry == nullptr || (entry->flags & MSN_SCORE_FLAG_RUNNING) == 0)
        return;
    // The caller's time replaces the one measured here, even when they differ.
    entry->clock = elapsed;
    entry->flags &= ~MSN_SCORE_FLAG_RUNNING;
}

void MsnScoreClear(MsnScore* scores)
{
    ED_ASSERT(scores != nullptr);
    for (uint32_t i = 0; i < scores->entries.count; ++i)
        FreeEntry(Slots(scores)[i]);
    // The array holds only pointers, so the entries have to be freed before it.
    ArrayFree(&scores->entries);
}
