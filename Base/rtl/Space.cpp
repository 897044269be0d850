// The scratch-buffer pool (see Space.h).
//
// Every buffer the pool made has a record, in use or free. All records are
// in an address index (a Hash keyed by the buffer's address); the free ones
// are also in a max-heap keyed by buffer size, so a request takes the
// largest free buffer in logarithmic time. A buffer grown for a request
// moves, so its record leaves the index and comes back under the new
// address.
#include "Base/rtl/Space.h"

#include <cstddef>

#include "Base/platform/OsLock.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"

namespace {

struct SpaceRec {
    void* buffer;        // first: the index finds a record by its first 64 bits
    uint32_t size;       // what the buffer was last made or grown to
    PriQLink free;       // in the free heap while the buffer is free; key = size
    HashEntry entry;     // in the address index
};
static_assert(offsetof(SpaceRec, buffer) == 0);

uint64_t AddressKey(const void* buffer)
{
    return reinterpret_cast<uintptr_t>(buffer);
}

// The larger buffer comes first.
bool LargerFirst(const PriQLink* a, const PriQLink* b)
{
    return a->key > b->key;
}

class SpacePool {
public:
    SpacePool()
    {
        OsLockInit(&m_lock);
        PriQInit(&m_free);
        PriQSetLinkOffset(&m_free, offsetof(SpaceRec, free), LargerFirst);
        HashInit(&m_index, offsetof(SpaceRec, entry), 8);
    }

    // At exit: every buffer must be back in the pool.
    ~SpacePool()
    {
        OsLockEnter(&m_lock);
        for (auto* rec = static_cast<SpaceRec*>(HashFirst(&m_index)); rec != nullptr;
             rec = static_cast<SpaceRec*>(HashNext(&m_index, rec)))
            ED_ASSERT(rec->free.owner == &m_free);
        FreeAll();
        PriQDestroy(&m_free);
        HashDestroy(&m_index);
        OsLockLeave(&m_lock);
        OsLockDelete(&m_lock);
    }

    void* Alloc(uint32_t size)
    {
        OsLockEnter(&m_lock);
        SpaceRec* rec = size <= SPACE_POOL_LIMIT ? static_cast<SpaceRec*>(PriQPop(&m_free)) : nullptr;
        if (rec != nullptr && rec->size < size)
            Grow(rec, size);
        if (rec == nullptr)
            rec = Make(size);
        void* const buffer = rec->buffer;
        OsLockLeave(&m_lock);
        return buffer;
    }

    void Free(void* buffer)
    {
        OsLockEnter(&m_lock);
        auto* const rec = static_cast<SpaceRec*>(HashFind64(&m_index, AddressKey(buffer)));
        ED_ASSERT(rec != nullptr && rec->free.owner == nullptr);
        if (rec->size <= SPACE_POOL_LIMIT) {
            rec->free.key = rec->size;
            PriQInsert(&m_free, rec);
        } else {
            Drop(rec);
        }
        OsLockLeave(&m_lock);
    }

    uint32_t PooledCount()
    {
        OsLockEnter(&m_lock);
        const uint32_t count = PriQCount(&m_free);
        OsLockLeave(&m_lock);
        return count;
    }

    void Purge()
    {
        OsLockEnter(&m_lock);
        while (auto* rec = static_cast<SpaceRec*>(PriQPop(&m_free)))
            Drop(rec);
        OsLockLeave(&m_lock);
    }

private:
    SpaceRec* Make(uint32_t size)
    {
        auto* const rec = static_cast<SpaceRec*>(MEM_ALLOC(sizeof(SpaceRec), MEM_FLAG_ZERO));
        rec->buffer = MEM_ALLOC(size, 0);
        rec->size = size;
        HashEntryInit(&m_index, rec);
        HashAdd(&m_index, rec, HashKey64(AddressKey(rec->buffer)));
        return rec;
    }

    // Grows a free record's buffer to size; its old contents are not kept.
    void Grow(SpaceRec* rec, uint32_t size)
    {
        HashRemove(&m_index, rec);
        void* grown = MEM_REALLOC(rec->buffer, size, MEM_FLAG_INPLACE);
        if (grown == nullptr) {
            MemFree(rec->buffer);
            grown = MEM_ALLOC(size, 0);
        }
        rec->buffer = grown;
        rec->size = size;
        HashAdd(&m_index, rec, HashKey64(AddressKey(grown)));
    }

    void Drop(SpaceRec* rec)
    {
        HashRemove(&m_index, rec);
        MemFree(rec->buffer);
        MemFree(rec);
    }

    void FreeAll()
    {
        while (auto* rec = static_cast<SpaceRec*>(HashFirst(&m_index))) {
            if (rec->free.owner != nullptr)
                PriQRemove(&m_free, rec);
            Drop(rec);
        }
    }

    OsLock m_lock;
    PriQ m_free;
    Hash m_index;
};

SpacePool& Pool()
{
    static SpacePool pool;
    return pool;
}

// The pool exists before main, so it is destroyed (and checked) after
// everything main started has ended.
const bool gPoolCreated = (Pool(), true);

} // namespace

void* SpaceAlloc(uint32_t size, bool zero)
{
    ED_ASSERT(size != 0);
    void* const buffer = Pool().Alloc(size);
    if (zero)
        MemZero(buffer, size);
    return buffer;
}

void SpaceFree(void* buffer)
{
    ED_ASSERT(buffer != nullptr);
    Pool().Free(buffer);
}

uint32_t SpacePooledCount()
{
    return Pool().PooledCount();
}

void SpacePurge()
{
    Pool().Purge();
}
