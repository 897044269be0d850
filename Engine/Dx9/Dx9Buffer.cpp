#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9BufferInt.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

std::atomic<bool> g_guardLogged{false};
std::atomic<bool> g_outOfMemoryLogged{false};

constexpr uint32_t kCompatLockNoFlags = 0x100;
constexpr uint32_t kUsage = HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY;
constexpr uint32_t kFmtIndex16 = 101;
constexpr uint32_t kKindIndexList = 4, kKindGeoset = 5;


template <class T>
void Unlink(std::vector<T*>* list, T* alloc)
{
    auto at = std::find(list->begin(), list->end(), alloc);
    ED_ASSERT_MSG(at != list->end(), "Dx9Buffer");
    list->erase(at);
}

}   // namespace

Dx9BufferManager::~Dx9BufferManager()
{
    for (Dx9BufferAlloc* alloc : live)
        delete alloc;
    for (Dx9BufferAlloc* alloc : spare)
        delete alloc;
    for (Dx9BufferBlock* block : blocks) {
        Dx9SafeRelease(&block->vertexBuffer);
        Dx9SafeRelease(&block->indexBuffer);
        delete block;
    }
}

Dx9BufferManager* Dx9BufferManagerOf(Dx9Device* dev)
{
    if (!dev->buffers)
        dev->buffers = new Dx9BufferManager;
    return dev->buffers;
}

namespace {

// Up to three attempts: the default pool, the default pool after evicting
// managed resources, system memory. The driver-internal-error code stops
// them and is noted on the device.
Dx9BufferBlock* MakeBlock(Dx9Device* dev, bool index, uint32_t size, bool perFrame)
{
    Dx9BufferManager* m = dev->buffers;
    const uint32_t usage = kUsage | (dev->softwareVertexProcessing ? HOST_D3DUSAGE_SOFTWAREPROCESSING : 0u);
    auto* block = new Dx9BufferBlock;
    HostHResult hr = static_cast<HostHResult>(HOST_E_FAIL);
    for (uint32_t attempt = 0; attempt < 3; ++attempt) {
        const uint32_t pool = attempt == 2 ? HOST_D3DPOOL_SYSTEMMEM : HOST_D3DPOOL_DEFAULT;
        if (attempt == 1)
            dev->device->EvictManagedResources();
        hr = index ? dev->device->CreateIndexBuffer(size, usage, kFmtIndex16, pool, &block->indexBuffer, nullptr)
                   : dev->device->CreateVertexBuffer(size, usage, 0, pool, &block->vertexBuffer, nullptr);
        if (hr == HOST_D3D_OK || hr == HOST_D3DERR_DRIVERINTERNALERROR)
            break;
    }
    if (hr != HOST_D3D_OK) {
        delete block;
        if (hr == HOST_D3DERR_DRIVERINTERNALERROR)
            Dx9DevNoteDriverError(dev);
        else if (hr == static_cast<HostHResult>(HOST_E_OUTOFMEMORY) && !g_outOfMemoryLogged.exchange(true))
            LogMsg(1, "Dx9Buffer: out of memory for %s buffer of %u bytes; the geometry is not drawn",
                   index ? "an index" : "a vertex", size);
        return nullptr;
    }
    block->size = size;
    block->perFrame = perFrame;
    block->drawnFrame = m->frame;
    m->blocks.push_back(block);
    return block;
}

void DestroyBlock(Dx9BufferManager* m, Dx9BufferBlock* block)
{
    for (Dx9BufferAlloc* alloc : block->allocs)
        alloc->block = nullptr;
    for (auto& kind : m->pools)
        for (auto& pool : kind) {
            auto at = std::find(pool.begin(), pool.end(), block);
            if (at != pool.end())
                pool.erase(at);
        }
    Unlink(&m->blocks, block);
    Dx9SafeRelease(&block->vertexBuffer);
    Dx9SafeRelease(&block->indexBuffer);
    delete block;
}

void MarkDrawn(Dx9BufferManager* m, Dx9BufferBlock* block)
{
    block->drawnFrame = m->frame;
    auto at = std::find(m->blocks.begin(), m->blocks.end(), block);
    ED_ASSERT_MSG(at != m->blocks.end(), "Dx9Buffer");
    m->blocks.erase(at);
    m->blocks.push_back(block);
}

void CheckLive(const Dx9BufferAlloc* alloc)
{
    ED_ASSERT_MSG(alloc && alloc->check == DX9_ALLOC_LIVE, "Dx9Buffer");
}

}   // namespace

Dx9BufferAlloc* Dx9BufferAllocate(Dx9Device* dev, bool index, uint32_t stride, uint32_t count, bool perFrame)
{
    Dx9BufferManager* m = Dx9BufferManagerOf(dev);
    ED_ASSERT_MSG(stride != 0, "Dx9Buffer");
    const uint64_t wanted = uint64_t(stride) * count;
    if (wanted > 0x7FFFFFFFu)
        return nullptr;
    const auto size = static_cast<uint32_t>(wanted);
    Dx9BufferBlock* block = nullptr;
    uint32_t offset = 0, taken = size;
    if (size >= DX9_BUFFER_DEDICATED_MIN) {
        block = MakeBlock(dev, index, size, perFrame);
        if (!block)
            return nullptr;
        block->dedicated = true;
        m->pools[index][1].push_back(block);
    } else {
        for (Dx9BufferBlock* candidate : m->pools[index][0]) {
            if (candidate->perFrame != perFrame)
                continue;
            const uint32_t padding = (stride - candidate->used % stride) % stride;
            if (uint64_t(size) + padding <= candidate->size - candidate->used) {
                block = candidate;
                offset = candidate->used + padding;
                taken = size + padding;
                break;
            }
        }
        if (!block) {
            block = MakeBlock(dev, index, DX9_BUFFER_SHARED_SIZE, perFrame);
            if (!block)
                return nullptr;
            m->pools[index][0].insert(m->pools[index][0].begin(), block);
        }
    }
    block->used = offset + size;
    block->live += taken;
    Dx9BufferAlloc* alloc;
    if (!m->spare.empty()) {
        alloc = m->spare.back();
        m->spare.pop_back();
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
    m->live.push_back(alloc);
    if (perFrame) {
        alloc->pendingFree = true;
        m->endOfFrame.push_back(alloc);
    }
    return alloc;
}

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
    return Dx9BufferAllocate(dev, true, 2, count, perFrame);
}

void* Dx9BufferLock(Dx9Device* dev, Dx9BufferAlloc* alloc)
{
    CheckLive(alloc);
    Dx9BufferBlock* block = alloc->block;
    ED_ASSERT_MSG(block, "Dx9Buffer");
    const uint32_t frame = dev->buffers->frame;
    uint32_t flags;
    if (dev->adapter.compatFlags & kCompatLockNoFlags)
        flags = 0;
    else if (block->perFrame && block->lockedFrame != frame)
        flags = HOST_D3DLOCK_DISCARD | HOST_D3DLOCK_NOSYSLOCK;
    else
        flags = HOST_D3DLOCK_NOOVERWRITE | HOST_D3DLOCK_NOSYSLOCK;
    void* data = nullptr;
    HostHResult hr = block->vertexBuffer ? block->vertexBuffer->Lock(alloc->offset, alloc->size, &data, flags)
                                         : block->indexBuffer->Lock(alloc->offset, alloc->size, &data, flags);
    if (hr != HOST_D3D_OK) {
        if (hr == HOST_D3DERR_DRIVERINTERNALERROR)
            Dx9DevNoteDriverError(dev);
        return nullptr;
    }
    block->lockedFrame = frame;
    return data;
}

void Dx9BufferUnlock(Dx9BufferAlloc* alloc)
{
    CheckLive(alloc);
    Dx9BufferBlock* block = alloc->block;
    ED_ASSERT_MSG(block, "Dx9Buffer");
    if (block->vertexBuffer)
        block->vertexBuffer->Unlock();
    else
        block->indexBuffer->Unlock();
}

void Dx9BufferFree(Dx9Device* dev, Dx9BufferAlloc* alloc)
{
    CheckLive(alloc);
    if (alloc->pendingFree)
        return;
    alloc->pendingFree = true;
    dev->buffers->endOfFrame.push_back(alloc);
}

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
    MarkDrawn(dev->buffers, alloc->block);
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
    MarkDrawn(dev->buffers, alloc->block);
    if (binding->indices == alloc->block->indexBuffer)
        return;
    binding->indices = alloc->block->indexBuffer;
    Dx9CheckResult(dev->device->SetIndices(binding->indices), "Dx9Buffer", __LINE__);
}

void Dx9BufferEndFrame(Dx9Device* dev)
{
    Dx9BufferManager* m = dev->buffers;
    if (!m)
        return;
    for (Dx9BufferAlloc* alloc : m->endOfFrame) {
        ED_ASSERT_MSG(alloc->check == DX9_ALLOC_LIVE, "Dx9Buffer");
        if (Dx9BufferBlock* block = alloc->block) {
            if (alloc->offset == 0 && alloc->taken == block->size) {
                DestroyBlock(m, block);
            } else {
                block->live -= alloc->taken;
                Unlink(&block->allocs, alloc);
            }
        }
        Unlink(&m->live, alloc);
        alloc->check = DX9_ALLOC_DEAD;
        alloc->block = nullptr;
        alloc->pendingFree = false;
        m->spare.push_back(alloc);
    }
    m->endOfFrame.clear();
    const std::vector<Dx9BufferBlock*> blocks = m->blocks;
    for (Dx9BufferBlock* block : blocks) {
        if (m->frame - block->drawnFrame >= DX9_BUFFER_AGE_LIMIT) {
            DestroyBlock(m, block);
        } else if (block->perFrame) {
            block->used = block->live = 0;
        } else if (block->used > block->size / 4 * 3 && block->live < block->size / 4) {
            for (Dx9BufferAlloc* alloc : block->allocs)
                alloc->block = nullptr;
            block->allocs.clear();
            block->used = block->live = 0;
            void* data = nullptr;
            HostHResult hr = block->vertexBuffer
                                 ? block->vertexBuffer->Lock(0, 0, &data, HOST_D3DLOCK_DISCARD)
                                 : block->indexBuffer->Lock(0, 0, &data, HOST_D3DLOCK_DISCARD);
            if (hr == HOST_D3D_OK) {
                if (block->vertexBuffer)
                    block->vertexBuffer->Unlock();
                else
                    block->indexBuffer->Unlock();
            }
        }
    }
    if (++m->frame == 0)
        m->frame = 1;
}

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
        Dx9BufferFree(dev, alloc);
}

void Dx9BufferDestroyAll(Dx9Device* dev)
{
    ED_ASSERT_MSG(!dev->inBatch, "Dx9Buffer");
    delete dev->buffers;
    dev->buffers = nullptr;
}

Dx9BufferStats Dx9BufferGetStats(const Dx9Device* dev)
{
    Dx9BufferStats stats;
    if (const Dx9BufferManager* m = dev->buffers) {
        stats.blocks = static_cast<uint32_t>(m->blocks.size());
        for (const Dx9BufferBlock* block : m->blocks) {
            stats.used += block->used;
            stats.live += block->live;
        }
        stats.allocs = static_cast<uint32_t>(m->live.size());
        stats.frame = m->frame;
    }
    return stats;
}

const std::vector<Dx9BufferBlock*>* Dx9BufferBlocks(const Dx9Device* dev)
{
    return dev->buffers ? &dev->buffers->blocks : nullptr;
}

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
    switch (sortFlag) {
    case DX9_SORT_MIN: return std::min(d0, std::min(d1, d2));
    case DX9_SORT_SUM: return d0 + d1 + d2;
    case DX9_SORT_MAX: return std::max(d0, std::max(d1, d2));
    default: ED_FAIL("Dx9Buffer"); return 0;
    }
}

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
    const uint32_t triangles = count / 3;
    if (triangles < 2)
        return;
    std::vector<Dx9SortTriangle> list(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        Dx9SortTriangle& tri = list[t];
        std::memcpy(tri.v, indices + 3 * t, sizeof tri.v);
        float d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = tri.v[k] < vertexCount ? depths[tri.v[k]] : 0.0f;
        tri.key = Dx9TriangleKey(sortFlag, d[0], d[1], d[2]);
    }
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
        if (!g_guardLogged.exchange(true))
            LogMsg(1, "Exception while outputting %s %s %s to 0x%08x size %u.\n", lifetime, source, what,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), size);
        return false;
    }
}

void Dx9BufferGuardTestReset()
{
    g_guardLogged = false;
}
