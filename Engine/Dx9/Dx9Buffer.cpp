/*
 * Carves vertex and index ranges out of larger Direct3D 9 buffers and recycles them by frame. A
 * caller carves a range, fills it between lock and unlock, binds it for drawing and frees it. A
 * free is only queued: the trim at the end of the frame returns the bytes, ages out undrawn blocks
 * and advances the frame number that picks the lock flags. The trim can also take a block from
 * under a live range, whose block pointer is then null. The pool reaches the device only through a
 * table of callbacks. Triangle depth sorting and an exception guard for writers complete the code.
 */
#include "Engine/Dx9/Dx9Buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9BufferInt.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Host/Gfx/HostD3d9.h"

namespace {

// Both flags are set with exchange, so only the first caller to find one clear writes its message.
std::atomic<bool> g_guardLogged{false};
std::atomic<bool> g_outOfMemoryLogged{false};

constexpr uint32_t kCompatLockNoFlags = 0x100;
constexpr uint32_t kFmtIndex16 = 101;
constexpr uint32_t kKindIndexList = 4, kKindGeoset = 5;

// The item must be in the list. Erasing keeps the order of the rest, which matters for
// pool->blocks, sorted by last draw.
template <class T>
void Unlink(std::vector<T*>* list, T* item)
{
    auto at = std::find(list->begin(), list->end(), item);
    ED_ASSERT_MSG(at != list->end(), "Dx9Buffer");
    list->erase(at);
}

void ReleaseBuffer(Dx9BufferBlock* block)
{
    Dx9SafeRelease(&block->vertexBuffer);
    Dx9SafeRelease(&block->indexBuffer);
}

// A block holds either a vertex or an index buffer, so a null vertexBuffer means the index buffer
// is the one to lock.
HostHResult LockBlock(Dx9BufferBlock* block, uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    return block->vertexBuffer ? block->vertexBuffer->Lock(offset, size, data, flags)
                               : block->indexBuffer->Lock(offset, size, data, flags);
}

void UnlockBlock(Dx9BufferBlock* block)
{
    if (block->vertexBuffer)
        block->vertexBuffer->Unlock();
    else
        block->indexBuffer->Unlock();
}

// Up to three attempts: the default pool, the default pool after evicting
// managed resources, system memory. The driver-internal-error code stops
// them. Out of memory logs once and gives null: the draw is skipped rather
// than the process ended.
Dx9BufferBlock* MakeBlock(Dx9BufferPool* pool, bool index, uint32_t size, bool perFrame)
{
    auto* block = new Dx9BufferBlock;
    HostHResult hr = static_cast<HostHResult>(HOST_E_FAIL);
    for (uint32_t attempt = 0; attempt < 3; ++attempt) {
        // Eviction runs only before the second attempt, so a request that succeeds at once leaves
        // managed resources alone.
        if (attempt == 1)
            pool->ops->evict(pool->owner);
        hr = pool->ops->create(pool->owner, index, size, attempt == 2 ? HOST_D3DPOOL_SYSTEMMEM : HOST_D3DPOOL_DEFAULT,
                               block);
        // Any other failure, not just lack of memory, moves on to the next attempt.
        if (hr == HOST_D3D_OK || hr == HOST_D3DERR_DRIVERINTERNALERROR)
            break;
    }
    if (hr != HOST_D3D_OK) {
        ReleaseBuffer(block);
        delete block;
        if (hr == HOST_D3DERR_DRIVERINTERNALERROR)
            pool->ops->driverError(pool->owner);
        else if (hr == static_cast<HostHResult>(HOST_E_OUTOFMEMORY) && !g_outOfMemoryLogged.exchange(true))
            LogMsg(LOG_LEVEL_WARNING, "%s: out of memory for %s buffer of %u bytes; the geometry is not drawn", pool->name,
                   index ? "an index" : "a vertex", size);
        return nullptr;
    }
    block->size = size;
    block->perFrame = perFrame;
    // Counting creation as a draw gives a new block the full age limit before the trim can drop
    // it.
    block->drawnFrame = pool->frame;
    pool->blocks.push_back(block);
    return block;
}

// Ranges still in the block outlive it with a null block pointer. They stay in pool->live and must
// still be freed, but can no longer be locked or bound.
void DestroyBlock(Dx9BufferPool* pool, Dx9BufferBlock* block)
{
    for (Dx9BufferAlloc* alloc : block->allocs)
        alloc->block = nullptr;
    for (auto& kind : pool->pools)
        for (auto& list : kind) {
            auto at = std::find(list.begin(), list.end(), block);
            if (at != list.end())
                list.erase(at);
        }
    Unlink(&pool->blocks, block);
    ReleaseBuffer(block);
    delete block;
}

// A trimmed record goes to the spare list instead of being deleted, so its check word can still be
// read and a stale handle asserts until the record is reused.
void CheckLive(const Dx9BufferAlloc* alloc)
{
    ED_ASSERT_MSG(alloc && alloc->check == DX9_ALLOC_LIVE, "Dx9Buffer");
}

}   // namespace

// The shared pool ----------------------------------------------------------------

Dx9BufferPool::Dx9BufferPool(const Dx9BufferPoolOps* ops_, void* owner_, const char* name_, uint32_t sharedSize_,
                             uint32_t dedicatedMin_)
    : ops(ops_), owner(owner_), name(name_), sharedSize(sharedSize_), dedicatedMin(dedicatedMin_)
{
}

// Each range record is in either live or spare, so two loops delete each once; queued ones are
// still in live. Blocks are deleted directly because DestroyBlock would write to the records just
// deleted.
Dx9BufferPool::~Dx9BufferPool()
{
    for (Dx9BufferAlloc* alloc : live)
        delete alloc;
    for (Dx9BufferAlloc* alloc : spare)
        delete alloc;
    for (Dx9BufferBlock* block : blocks) {
        ReleaseBuffer(block);
        delete block;
    }
}

// Takes count * stride bytes from the first shared block of the same kind and lifetime with room,
// or from a new block. Null means the request was too large or no buffer could be made.
Dx9BufferAlloc* Dx9BufferPoolCarve(Dx9BufferPool* pool, bool index, uint32_t stride, uint32_t count, bool perFrame)
{
    ED_ASSERT_MSG(stride != 0, "Dx9Buffer");
    // The product is formed in 64 bits so that a large count cannot wrap past the limit check.
    const uint64_t wanted = uint64_t(stride) * count;
    if (wanted > 0x7FFFFFFFu)
        return nullptr;
    const auto size = static_cast<uint32_t>(wanted);
    Dx9BufferBlock* block = nullptr;
    uint32_t offset = 0, taken = size;
    // A dedicated block is exactly as large as its range, so the trim sees a range covering the
    // whole block and destroys both together.
    if (size >= pool->dedicatedMin) {
        block = MakeBlock(pool, index, size, perFrame);
        if (!block)
            return nullptr;
        block->dedicated = true;
        pool->pools[index][1].push_back(block);
    } else {
        for (Dx9BufferBlock* candidate : pool->pools[index][0]) {
            if (candidate->perFrame != perFrame)
                continue;
            // The offset must be a multiple of the stride, since draws address the range by
            // element number. With used = 1000 and stride 32 the padding is 24, so 3200 bytes
            // start at 1024 and take 3224. The outer remainder gives 0 when used is already
            // aligned.
            const uint32_t padding = (stride - candidate->used % stride) % stride;
            if (uint64_t(size) + padding <= candidate->size - candidate->used) {
                block = candidate;
                offset = candidate->used + padding;
                taken = size + padding;
                break;
            }
        }
        if (!block) {
            // Only sizes below dedicatedMin get here, so dedicatedMin must not exceed sharedSize
            // or the range might not fit.
            block = MakeBlock(pool, index, pool->sharedSize, perFrame);
            if (!block)
                return nullptr;
            // At the front, the emptiest block is tried first by the next search.
            pool->pools[index][0].insert(pool->pools[index][0].begin(), block);
        }
    }
    // The used count is a high-water mark that single frees do not lower; live counts the bytes
    // still held, padding included.
    block->used = offset + size;
    block->live += taken;
    Dx9BufferAlloc* alloc;
    if (!pool->spare.empty()) {
        alloc = pool->spare.back();
        pool->spare.pop_back();
        *alloc = Dx9BufferAlloc{};
    } else {
        alloc = new Dx9BufferAlloc;
    }
    alloc->block = block;
    alloc->offset = offset;
    alloc->taken = taken;
    alloc->stride = stride;
    alloc->size = size;
    alloc->index = index;
    alloc->perFrame = perFrame;
    block->allocs.push_back(alloc);
    pool->live.push_back(alloc);
    // A per-frame range is queued for freeing at birth. It lasts until the next trim, and an
    // explicit free before then does nothing.
    if (perFrame) {
        alloc->pendingFree = true;
        pool->endOfFrame.push_back(alloc);
    }
    return alloc;
}

// Returns a pointer to the range's first byte, or null when the lock fails. The range must still
// have its block, and a successful lock must be paired with Dx9BufferUnlock.
void* Dx9BufferPoolLock(Dx9BufferPool* pool, Dx9BufferAlloc* alloc, uint32_t compatFlags)
{
    CheckLive(alloc);
    Dx9BufferBlock* block = alloc->block;
    ED_ASSERT_MSG(block, "Dx9Buffer");
    uint32_t flags;
    // The first lock of a per-frame block in a frame discards last frame's contents. Later locks
    // promise not to overwrite, because ranges carved earlier may already be in use by draws;
    // discarding again would lose them.
    if (compatFlags & kCompatLockNoFlags)
        flags = 0;
    else if (block->perFrame && block->lockedFrame != pool->frame)
        flags = HOST_D3DLOCK_DISCARD | HOST_D3DLOCK_NOSYSLOCK;
    else
        flags = HOST_D3DLOCK_NOOVERWRITE | HOST_D3DLOCK_NOSYSLOCK;
    void* data = nullptr;
    HostHResult hr = LockBlock(block, alloc->offset, alloc->size, &data, flags);
    if (hr != HOST_D3D_OK) {
        if (hr == HOST_D3DERR_DRIVERINTERNALERROR)
            pool->ops->driverError(pool->owner);
        return nullptr;
    }
    // Set only on success, so after a failed first lock the next one still discards.
    block->lockedFrame = pool->frame;
    return data;
}

void Dx9BufferUnlock(Dx9BufferAlloc* alloc)
{
    CheckLive(alloc);
    ED_ASSERT_MSG(alloc->block, "Dx9Buffer");
    UnlockBlock(alloc->block);
}

// The bytes stay valid until the trim, so draws already issued this frame are not disturbed. A
// second free before the trim is ignored.
void Dx9BufferPoolFree(Dx9BufferPool* pool, Dx9BufferAlloc* alloc)
{
    CheckLive(alloc);
    if (alloc->pendingFree)
        return;
    alloc->pendingFree = true;
    pool->endOfFrame.push_back(alloc);
}

// Moving the block to the back keeps pool->blocks ordered from least to most recently drawn.
void Dx9BufferPoolMarkDrawn(Dx9BufferPool* pool, Dx9BufferBlock* block)
{
    block->drawnFrame = pool->frame;
    Unlink(&pool->blocks, block);
    pool->blocks.push_back(block);
}

// Runs once per frame, after its draws. Queued ranges are settled first, so the block pass sees
// current live counts.
void Dx9BufferPoolTrim(Dx9BufferPool* pool)
{
    for (Dx9BufferAlloc* alloc : pool->endOfFrame) {
        ED_ASSERT_MSG(alloc->check == DX9_ALLOC_LIVE, "Dx9Buffer");
        // The block may already be gone, destroyed by an earlier trim or emptied by a reset; then
        // only the record is retired.
        if (Dx9BufferBlock* block = alloc->block) {
            if (alloc->offset == 0 && alloc->taken == block->size) {
                DestroyBlock(pool, block);
            } else {
                block->live -= alloc->taken;
                Unlink(&block->allocs, alloc);
            }
        }
        Unlink(&pool->live, alloc);
        alloc->check = DX9_ALLOC_DEAD;
        alloc->block = nullptr;
        alloc->pendingFree = false;
        pool->spare.push_back(alloc);
    }
    pool->endOfFrame.clear();
    // A copy is walked because DestroyBlock erases from pool->blocks.
    const std::vector<Dx9BufferBlock*> blocks = pool->blocks;
    for (Dx9BufferBlock* block : blocks) {
        // Unsigned subtraction keeps the age right when the frame number wraps.
        if (pool->frame - block->drawnFrame >= DX9_BUFFER_AGE_LIMIT) {
            DestroyBlock(pool, block);
        } else if (block->perFrame) {
            // All ranges of a per-frame block were queued at birth and unlinked above, so carving
            // can restart at offset 0.
            block->used = block->live = 0;
        } else if (block->used > block->size / 4 * 3 && block->live < block->size / 4) {
            for (Dx9BufferAlloc* alloc : block->allocs)
                alloc->block = nullptr;
            block->allocs.clear();
            block->used = block->live = 0;
            void* data = nullptr;
            // The discard gives the emptied buffer fresh storage, so later no-overwrite locks can
            // write from offset 0 while earlier draws still read the old contents.
            if (LockBlock(block, 0, 0, &data, HOST_D3DLOCK_DISCARD) == HOST_D3D_OK)
                UnlockBlock(block);
        }
    }
    // Frame 0 is skipped when the counter wraps.
    if (++pool->frame == 0)
        pool->frame = 1;
}

// Locks the range, runs the writer under the guard and unlocks even if the writer threw. False
// means a failed lock or a throwing writer; the range stays allocated either way and must still be
// freed.
bool Dx9BufferPoolFill(Dx9BufferPool* pool, Dx9BufferAlloc* alloc, uint32_t compatFlags, const char* lifetime,
                       const char* source, const char* what, const std::function<void(void*)>& writer)
{
    void* data = Dx9BufferPoolLock(pool, alloc, compatFlags);
    if (!data)
        return false;
    const bool done = Dx9BufferGuard([&] { writer(data); }, lifetime, source, what, data, alloc->size);
    Dx9BufferUnlock(alloc);
    return done;
}

Dx9BufferStats Dx9BufferPoolStats(const Dx9BufferPool* pool)
{
    Dx9BufferStats stats;
    stats.blocks = static_cast<uint32_t>(pool->blocks.size());
    for (const Dx9BufferBlock* block : pool->blocks) {
        stats.used += block->used;
        stats.live += block->live;
    }
    // Includes ranges that wait for the trim and those that have lost their block.
    stats.allocs = static_cast<uint32_t>(pool->live.size());
    stats.frame = pool->frame;
    return stats;
}

// The Direct3D 9 manager ---------------------------------------------------------

namespace {

// Fills only one of the block's two buffer pointers, which LockBlock and UnlockBlock rely on.
HostHResult Create9(void* owner, bool index, uint32_t size, uint32_t d3dPool, Dx9BufferBlock* block)
{
    auto* dev = static_cast<Dx9Device*>(owner);
    // Discard and no-overwrite locks are valid only on dynamic buffers.
    const uint32_t usage = HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY |
                           (dev->softwareVertexProcessing ? HOST_D3DUSAGE_SOFTWAREPROCESSING : 0u);
    return index ? dev->device->CreateIndexBuffer(size, usage, kFmtIndex16, d3dPool, &block->indexBuffer, nullptr)
                 : dev->device->CreateVertexBuffer(size, usage, 0, d3dPool, &block->vertexBuffer, nullptr);
}

// The callbacks cast owner back to Dx9Device, so a pool using this table must be built with a
// device as its owner.
const Dx9BufferPoolOps kOps9 = {
    Create9,
    [](void* owner) { static_cast<Dx9Device*>(owner)->device->EvictManagedResources(); },
    [](void* owner) { Dx9DevNoteDriverError(static_cast<Dx9Device*>(owner)); },
};

}   // namespace

Dx9BufferManager::Dx9BufferManager(Dx9Device* dev)
    : pool(&kOps9, dev, "Dx9Buffer", DX9_BUFFER_SHARED_SIZE, DX9_BUFFER_DEDICATED_MIN)
{
}

// Creates the manager on first use, so a device that never allocates has none and the functions
// reading dev->buffers directly must allow for null or hold a live range.
Dx9BufferManager* Dx9BufferManagerOf(Dx9Device* dev)
{
    if (!dev->buffers)
        dev->buffers = new Dx9BufferManager(dev);
    return dev->buffers;
}

Dx9BufferAlloc* Dx9BufferAllocate(Dx9Device* dev, bool index, uint32_t stride, uint32_t count, bool perFrame)
{
    return Dx9BufferPoolCarve(&Dx9BufferManagerOf(dev)->pool, index, stride, count, perFrame);
}

// The code is only stored with the range, and a zero code makes Dx9BufferSetStream assert. outCode
// is written even when the allocation fails, so test the returned pointer.
Dx9BufferAlloc* Dx9BufferAllocVertices(Dx9Device* dev, uint32_t code, uint32_t stride, uint32_t count,
                                       uint32_t* outCode, bool perFrame)
{
    Dx9BufferAlloc* alloc = Dx9BufferAllocate(dev, false, stride, count, perFrame);
    if (alloc)
        alloc->code = code;
    if (outCode)
        *outCode = code;
    return alloc;
}

Dx9BufferAlloc* Dx9BufferAllocIndices(Dx9Device* dev, uint32_t count, bool perFrame)
{
    // Two bytes per index match the 16-bit format the index buffers are created with.
    return Dx9BufferAllocate(dev, true, 2, count, perFrame);
}

void* Dx9BufferLock(Dx9Device* dev, Dx9BufferAlloc* alloc)
{
    return Dx9BufferPoolLock(&Dx9BufferManagerOf(dev)->pool, alloc, dev->adapter.compatFlags);
}

void Dx9BufferFree(Dx9Device* dev, Dx9BufferAlloc* alloc)
{
    Dx9BufferPoolFree(&Dx9BufferManagerOf(dev)->pool, alloc);
}

// Converts the byte range to elements: offset 1024 and size 3200 at stride 32 give first = 32 and
// count = 100. Draws need first because streams are bound at offset 0.
void Dx9BufferRange(const Dx9BufferAlloc* alloc, uint32_t* first, uint32_t* count)
{
    CheckLive(alloc);
    ED_ASSERT_MSG(alloc->offset % alloc->stride == 0 && alloc->size % alloc->stride == 0, "Dx9Buffer");
    *first = alloc->offset / alloc->stride;
    *count = alloc->size / alloc->stride;
}

void Dx9BufferSetStream(Dx9Device* dev, Dx9BufferBinding* binding, Dx9BufferAlloc* alloc)
{
    CheckLive(alloc);
    ED_ASSERT_MSG(alloc->block && alloc->block->vertexBuffer && alloc->code != 0, "Dx9Buffer");
    // Marked before the early return, or a block that stays bound across many draws would age out
    // while in use.
    Dx9BufferPoolMarkDrawn(&dev->buffers->pool, alloc->block);
    // Ranges sharing a block and stride share one binding, since only first differs between them.
    if (binding->stream == alloc->block->vertexBuffer && binding->stride == alloc->stride)
        return;
    binding->stream = alloc->block->vertexBuffer;
    binding->stride = alloc->stride;
    Dx9CheckResult(dev->device->SetStreamSource(0, binding->stream, 0, binding->stride), "Dx9Buffer", __LINE__);
}

void Dx9BufferSetIndices(Dx9Device* dev, Dx9BufferBinding* binding, Dx9BufferAlloc* alloc)
{
    CheckLive(alloc);
    ED_ASSERT_MSG(alloc->block && alloc->block->indexBuffer, "Dx9Buffer");
    Dx9BufferPoolMarkDrawn(&dev->buffers->pool, alloc->block);
    if (binding->indices == alloc->block->indexBuffer)
        return;
    binding->indices = alloc->block->indexBuffer;
    Dx9CheckResult(dev->device->SetIndices(binding->indices), "Dx9Buffer", __LINE__);
}

// Must run each frame even if nothing was freed, because the trim advances the frame number that
// makes per-frame blocks discard.
void Dx9BufferEndFrame(Dx9Device* dev)
{
    if (dev->buffers)
        Dx9BufferPoolTrim(&dev->buffers->pool);
}

// The table entry is cleared at once while the range waits for the trim. Unknown kinds and ids
// beyond the table are ignored.
void Dx9BufferRelease(Dx9Device* dev, uint32_t kind, uint32_t id)
{
    Dx9BufferManager* m = dev->buffers;
    if (!m)
        return;
    Dx9BufferAlloc* alloc = nullptr;
    if (kind == kKindGeoset && id < m->geosets.size()) {
        alloc = m->geosets[id].alloc;
        m->geosets[id] = {};
    } else if (kind == kKindIndexList && id < m->indexLists.size()) {
        alloc = m->indexLists[id].alloc;
        m->indexLists[id] = {};
    }
    if (alloc)
        Dx9BufferPoolFree(&m->pool, alloc);
}

// Deletes every range record too, so no Dx9BufferAlloc pointer may be used afterwards. The next
// allocation makes a new manager.
void Dx9BufferDestroyAll(Dx9Device* dev)
{
    ED_ASSERT_MSG(!dev->inBatch, "Dx9Buffer");
    delete dev->buffers;
    dev->buffers = nullptr;
}

Dx9BufferStats Dx9BufferGetStats(const Dx9Device* dev)
{
    return dev->buffers ? Dx9BufferPoolStats(&dev->buffers->pool) : Dx9BufferStats{};
}

const std::vector<Dx9BufferBlock*>* Dx9BufferBlocks(const Dx9Device* dev)
{
    return dev->buffers ? &dev->buffers->pool.blocks : nullptr;
}

// Any kind other than a geoset is looked up as an index list. The returned range may have lost its
// block to a trim, so check block before binding it.
Dx9BufferAlloc* Dx9BufferResident(const Dx9Device* dev, uint32_t kind, uint32_t id)
{
    const Dx9BufferManager* m = dev->buffers;
    if (!m)
        return nullptr;
    if (kind == kKindGeoset)
        return id < m->geosets.size() ? m->geosets[id].alloc : nullptr;
    return id < m->indexLists.size() ? m->indexLists[id].alloc : nullptr;
}

// Depth sorting ------------------------------------------------------------------

float Dx9TriangleKey(uint32_t sortFlag, float d0, float d1, float d2)
{
    // The sum orders triangles as their average depth would, without the division.
    switch (sortFlag) {
    case DX9_SORT_MIN: return std::min(d0, std::min(d1, d2));
    case DX9_SORT_SUM: return d0 + d1 + d2;
    case DX9_SORT_MAX: return std::max(d0, std::max(d1, d2));
    default: ED_FAIL("Dx9Buffer"); return 0;
    }
}

// Larger keys come first. Ties fall back to the indices because std::sort is not stable, which
// keeps the result repeatable. Keys must not be NaN, or the ordering is inconsistent.
bool Dx9TriangleCompare(const Dx9SortTriangle& a, const Dx9SortTriangle& b)
{
    if (a.key != b.key)
        return a.key > b.key;
    if (a.v[0] != b.v[0])
        return a.v[0] < b.v[0];
    if (a.v[1] != b.v[1])
        return a.v[1] < b.v[1];
    return a.v[2] < b.v[2];
}

void Dx9SortTriangles(uint16_t* indices, uint32_t count, const float* depths, uint32_t vertexCount,
                      uint32_t sortFlag)
{
    // One or two indices left after the last whole triangle stay in place: with count = 7, two
    // triangles are sorted and the seventh index is untouched.
    const uint32_t triangles = count / 3;
    if (triangles < 2)
        return;
    std::vector<Dx9SortTriangle> list(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        Dx9SortTriangle& tri = list[t];
        std::memcpy(tri.v, indices + 3 * t, sizeof tri.v);
        float d[3];
        // An index outside the depth array counts as depth 0 instead of reading past its end.
        for (int k = 0; k < 3; ++k)
            d[k] = tri.v[k] < vertexCount ? depths[tri.v[k]] : 0.0f;
        tri.key = Dx9TriangleKey(sortFlag, d[0], d[1], d[2]);
    }
    // With depths 1, 4, 2, 9 and DX9_SORT_MAX, triangles (0,1,2) and (1,2,3) get keys 4 and 9, so
    // the second is drawn first.
    std::sort(list.begin(), list.end(), Dx9TriangleCompare);
    for (uint32_t t = 0; t < triangles; ++t)
        std::memcpy(indices + 3 * t, list[t].v, sizeof list[t].v);
}

// The guard ----------------------------------------------------------------------

bool Dx9BufferGuard(const std::function<void()>& writer, const char* lifetime, const char* source, const char* what,
                    const void* address, uint32_t size)
{
    try {
        writer();
        return true;
    } catch (...) {
        // Later exceptions still return false but are not logged.
        if (!g_guardLogged.exchange(true))
            LogMsg(LOG_LEVEL_WARNING, "Exception while outputting %s %s %s to 0x%08x size %u.\n", lifetime, source, what,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), size);
        return false;
    }
}

// Lets a test see the guard's message again; the out-of-memory flag is left as it is.
void Dx9BufferGuardTestReset()
{
    g_guardLogged = false;
}
