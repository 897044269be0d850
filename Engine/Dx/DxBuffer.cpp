/*
 * Turns geosets and dynasets into ranges of Direct3D 8 vertex and index buffers and binds those
 * ranges for drawing. Each device has one pool, made on first use, together with two caches
 * indexed by set id. A geoset draw first tries the caches, then converts whatever is missing;
 * static results are cached, while vertices skinned on the CPU and depth-sorted indices are
 * dynamic and made again for each draw. Dynasets bypass the caches. The resulting item goes to the
 * stream and index setters, which need live allocations whose block still exists.
 */
#include "Engine/Dx/DxBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Math.h"
#include "Engine/Dx/DxDraw.h"
#include "Engine/Dx/DxFvf.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

constexpr uint32_t kFmtIndex16 = 101;
constexpr uint32_t kKindIndexSet = 4, kKindVertexSet = 5;
constexpr uint32_t kCapsVertexShaderSkinning = 0x100000;
constexpr uint32_t kCompatNoShaderSkinning = 0x10000;
// Bone indices must be below this for the shader path; it also serves as the starting value that
// fails that test.
constexpr uint32_t kShaderBoneLimit = 7;
constexpr uint32_t kMaterialLit = 0x80000, kMaterialNormals = 0x100000;
constexpr uint32_t kCounterVertices = 14, kCounterWorldVertices = 15;

// A converted vertex set and what a later draw needs to reuse it. A null alloc means nothing is
// cached.
struct VertexEntry {
    Dx9BufferAlloc* alloc = nullptr;
    uint32_t fvf = 0;
    uint32_t worldSpace = 0;
    uint32_t shaderPath = 0;
};
struct IndexEntry {
    Dx9BufferAlloc* alloc = nullptr;
    uint32_t vertexCount = 0;
};

// Creates one block for the pool. The vertex format passed is 0, so a block is not tied to one
// format; each vertex allocation carries its own in code.
HostHResult Create8(void* owner, bool index, uint32_t size, uint32_t d3dPool, Dx9BufferBlock* block)
{
    auto* dev = static_cast<DxDevice*>(owner);
    const uint32_t usage = HOST_D3DUSAGE_DYNAMIC | HOST_D3DUSAGE_WRITEONLY |
                           (dev->softwareVertexProcessing ? HOST_D3DUSAGE_SOFTWAREPROCESSING : 0u);
    return index ? dev->device->CreateIndexBuffer(size, usage, kFmtIndex16, d3dPool, &block->indexBuffer)
                 : dev->device->CreateVertexBuffer(size, usage, 0, d3dPool, &block->vertexBuffer);
}

// The second entry asks Direct3D to discard managed resources, where 0 bytes means all of them;
// the third flags the device for a reset.
const Dx9BufferPoolOps kOps8 = {
    Create8,
    [](void* owner) { static_cast<DxDevice*>(owner)->device->ResourceManagerDiscardBytes(0); },
    [](void* owner) { static_cast<DxDevice*>(owner)->resetNeeded = true; },
};

}   // namespace

struct DxBufferPool {
    Dx9BufferPool pool;
    std::vector<IndexEntry> indexCache;     // by index-set id
    std::vector<VertexEntry> vertexCache;   // by vertex-set id

    explicit DxBufferPool(DxDevice* dev) : pool(&kOps8, dev, "DxBuffer", DX_BUFFER_SHARED_SIZE, DX_BUFFER_DEDICATED_MIN)
    {
    }
};

// Creates the pool when there is none. Functions that must not create one test dev->buffers
// themselves.
static DxBufferPool* PoolOf(DxDevice* dev)
{
    if (!dev->buffers)
        dev->buffers = new DxBufferPool(dev);
    return dev->buffers;
}

Dx9BufferAlloc* DxBufferAllocVertices(DxDevice* dev, uint32_t fvf, uint32_t stride, uint32_t count, bool dynamic)
{
    // The cache checks tell vertex allocations from index ones by a non-zero code, so a zero
    // format cannot be allowed.
    ED_ASSERT_MSG(fvf != 0, "DxBuffer");
    Dx9BufferAlloc* alloc = Dx9BufferPoolCarve(&PoolOf(dev)->pool, false, stride, count, dynamic);
    if (alloc)
        alloc->code = fvf;
    return alloc;
}

Dx9BufferAlloc* DxBufferAllocIndices(DxDevice* dev, uint32_t count, bool dynamic)
{
    return Dx9BufferPoolCarve(&PoolOf(dev)->pool, true, 2, count, dynamic);
}

void* DxBufferLock(DxDevice* dev, Dx9BufferAlloc* alloc)
{
    return Dx9BufferPoolLock(&PoolOf(dev)->pool, alloc, dev->adapter.compatFlags);
}

void DxBufferFree(DxDevice* dev, Dx9BufferAlloc* alloc)
{
    Dx9BufferPoolFree(&PoolOf(dev)->pool, alloc);
}

// Fills item from the caches where possible and builds the rest. On false, item may be partly
// filled and must not be drawn.
bool DxBufferOutputGeoset(DxDevice* dev, uint32_t materialFlags, const DdiDraw* record, DxBufferItem* item)
{
    DxBufferPool* p = PoolOf(dev);
    const uint32_t vertexSetId = record->vertexSetId, indexSetId = record->sourceId;
    // Ids index the caches directly, so id 9 needs 10 entries. Both caches grow before the
    // references below are taken, since a resize would invalidate them.
    if (p->indexCache.size() <= indexSetId)
        p->indexCache.resize(size_t(indexSetId) + 1);
    if (p->vertexCache.size() <= vertexSetId)
        p->vertexCache.resize(size_t(vertexSetId) + 1);
    const uint32_t sort = Dx9BufferSortFlag(record->materialFlags);
    *item = {};

    VertexEntry& vertexEntry = p->vertexCache[vertexSetId];
    if (vertexEntry.alloc) {
        ED_ASSERT_MSG(vertexEntry.alloc->check == DX9_ALLOC_LIVE && vertexEntry.alloc->code != 0, "DxBuffer");
        // An allocation can be live yet have lost its block. Its range then holds no data, so it
        // is freed and the entry cleared, and the set is converted again below.
        if (vertexEntry.alloc->block) {
            item->vertices = vertexEntry.alloc;
            item->fvf = vertexEntry.fvf;
            item->worldSpace = vertexEntry.worldSpace;
            item->shaderPath = vertexEntry.shaderPath;
        } else {
            Dx9BufferPoolFree(&p->pool, vertexEntry.alloc);
            vertexEntry = {};
        }
    }
    IndexEntry& indexEntry = p->indexCache[indexSetId];
    if (indexEntry.alloc) {
        ED_ASSERT_MSG(indexEntry.alloc->check == DX9_ALLOC_LIVE && indexEntry.alloc->code == 0, "DxBuffer");
        if (indexEntry.alloc->block && !sort) {
            item->indices = indexEntry.alloc;
            item->vertexCount = indexEntry.vertexCount;
        } else {
            // Sorted lists are never cached: the cached range goes.
            Dx9BufferPoolFree(&p->pool, indexEntry.alloc);
            indexEntry = {};
        }
    }
    if (item->vertices && item->indices) {
        // Cached draws are counted too. Size over stride gives the vertices: 640 bytes at stride
        // 32 count as 20.
        g_dxServices.perfAddCounter(item->worldSpace ? kCounterWorldVertices : kCounterVertices,
                                    item->vertices->size / item->vertices->stride);
        return true;
    }

    uint32_t indexCount = 0, vertexCount = 0;
    const uint16_t* indices = nullptr;
    g_dxServices.geosetGetIndexInfo(indexSetId, &indexCount, &indices, &vertexCount);
    uint32_t sourceCount = 0, sourceFormat = 0;
    const uint8_t* source = nullptr;
    // Sorting needs the source positions for its depths, even when the converted vertices came
    // from the cache.
    if (!item->vertices || sort)
        g_dxServices.geosetGetInfo(vertexSetId, &sourceCount, &source, &sourceFormat);

    if (!item->vertices) {
        // Tangent data is left out of the output. Normals are added for lit materials whose source
        // has no diffuse colour, and for materials that ask for them.
        uint32_t out = sourceFormat & ~uint32_t(GR_FVF_TANGENT | GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME);
        if ((materialFlags & kMaterialLit) && !(sourceFormat & GR_FVF_DIFFUSE))
            out |= GR_FVF_NORMAL;
        if (materialFlags & kMaterialNormals)
            out |= GR_FVF_NORMAL;
        const GrMatrix* transforms = nullptr;
        bool dynamic = false;
        uint32_t count = sourceCount;
        if (out & GR_FVF_MATRIX_INDEX) {
            // Starts at the limit, so a set with no vertices or no positions falls to the CPU
            // path.
            uint32_t lastBone = kShaderBoneLimit;
            // The matrix index follows the three position floats, hence byte 12. Only the last
            // vertex is read and its index stands for the whole set: with 100 vertices of 36 bytes
            // it lies at byte 3576.
            if (sourceCount && (sourceFormat & GR_FVF_POSITION))
                std::memcpy(&lastBone,
                            source + size_t(sourceCount - 1) * GrFvfGetStoredVertexSize(sourceFormat) + 12, 4);
            // An index of 6 still takes the shader path, 7 does not. On the shader path the matrix
            // index stays in the output and the vertices can be cached, as they do not depend on
            // the pose.
            if ((dev->adapter.capsFlags & kCapsVertexShaderSkinning) &&
                !(dev->adapter.compatFlags & kCompatNoShaderSkinning) && lastBone < kShaderBoneLimit) {
                item->shaderPath = 1;
            } else {
                // Here the conversion applies the matrices itself, so the output needs no index.
                // The result is in world space and holds for this pose only, which is why it is
                // dynamic and never cached.
                out &= ~uint32_t(GR_FVF_MATRIX_INDEX);
                dynamic = true;
                count = std::min(vertexCount, sourceCount);
                // Each vertex takes the part's matrix its index word selects.
                if (!Dx9BufferSkinSlotsCover(g_dxServices, "DxBuffer", record, source, sourceFormat, count))
                    return false;
                g_dxServices.modelGetTransforms(record->modelId, record->part, &transforms);
                item->worldSpace = 1;
            }
        }
        const uint32_t fvf = DxFvfFromGr(out);
        // An empty set gets no allocation and ends the draw with false.
        Dx9BufferAlloc* vertices = count ? DxBufferAllocVertices(dev, fvf, DxFvfSize(fvf), count, dynamic) : nullptr;
        if (!vertices)
            return false;
        const bool done = Dx9BufferPoolFill(
            &p->pool, vertices, dev->adapter.compatFlags, dynamic ? "dynamic" : "static", "geoset", "vertices",
            [&](void* dst) { g_dxServices.fvfConvertVertices(dst, out, source, sourceFormat, count, transforms); });
        if (!done) {
            // Nothing half written is drawn or cached.
            Dx9BufferPoolFree(&p->pool, vertices);
            return false;
        }
        item->vertices = vertices;
        item->fvf = fvf;
        // The entry must be empty here, or the allocation it held would be lost; a stale one was
        // cleared above.
        if (!dynamic) {
            ED_ASSERT_MSG(p->vertexCache[vertexSetId].alloc == nullptr, "DxBuffer");
            p->vertexCache[vertexSetId] = {vertices, fvf, item->worldSpace, item->shaderPath};
            g_dxServices.idSetResident(dev->slot, kKindVertexSet, vertexSetId);
        }
    }

    if (!item->indices) {
        // Declared outside the sort branch because indices points into it until the fill has
        // copied them.
        std::vector<uint16_t> sorted;
        if (sort) {
            // Sorting works on a copy, since the geoset's own indices are read-only and shared by
            // other draws.
            sorted.assign(indices, indices + indexCount);
            const std::vector<float> depths = Dx9BufferDepths(g_dxServices, record, source, sourceFormat, sourceCount);
            Dx9SortTriangles(sorted.data(), indexCount, depths.data(), sourceCount, sort);
            indices = sorted.data();
        }
        // A sorted order fits only this draw's depths, so its range is dynamic and stays out of
        // the cache.
        Dx9BufferAlloc* alloc = indexCount ? DxBufferAllocIndices(dev, indexCount, sort != 0) : nullptr;
        if (!alloc)
            return false;
        const bool done =
            Dx9BufferPoolFill(&p->pool, alloc, dev->adapter.compatFlags, sort ? "dynamic" : "static", "geoset",
                              "indices", [&](void* dst) { std::memcpy(dst, indices, size_t(indexCount) * 2); });
        if (!done) {
            Dx9BufferPoolFree(&p->pool, alloc);
            return false;
        }
        item->indices = alloc;
        item->vertexCount = vertexCount;
        if (!sort) {
            p->indexCache[indexSetId] = {alloc, vertexCount};
            g_dxServices.idSetResident(dev->slot, kKindIndexSet, indexSetId);
        }
    }
    g_dxServices.perfAddCounter(item->worldSpace ? kCounterWorldVertices : kCounterVertices,
                                item->vertices->size / item->vertices->stride);
    return true;
}

// Converts a dynaset afresh on each call into dynamic ranges. No vertices means false, but no
// indices is valid and leaves item->indices null.
bool DxBufferOutputDynaset(DxDevice* dev, const DdiDraw* record, DxBufferItem* item)
{
    DxBufferPool* p = PoolOf(dev);
    const uint32_t format = g_dxServices.dynasetGetFvf(record->sourceId);
    const uint32_t count = g_dxServices.dynasetGetVertexCount(record->sourceId);
    const uint32_t indexCount = g_dxServices.dynasetGetIndexCount(record->sourceId);
    if (count == 0)
        return false;
    const uint32_t fvf = DxFvfFromGr(format);
    Dx9BufferAlloc* vertices = DxBufferAllocVertices(dev, fvf, DxFvfSize(fvf), count, true);
    Dx9BufferAlloc* indices = indexCount ? DxBufferAllocIndices(dev, indexCount, true) : nullptr;
    if (!vertices || (indexCount && !indices))
        return false;
    uint32_t worldSpace = 0;
    if (!Dx9BufferOutputDynaset(&p->pool, dev->adapter.compatFlags, g_dxServices, record, format, vertices, count,
                                indices, indexCount, &worldSpace))
        return false;
    *item = {vertices, indices, fvf, count, worldSpace, 0};
    return true;
}

// Binds the block's whole buffer, as Direct3D 8 takes no byte offset here. The range's start is
// passed as a base vertex by DxBufferSetIndices, so the offset must be a multiple of the stride.
void DxBufferSetStream(DxDevice* dev, Dx9BufferBinding* binding, Dx9BufferAlloc* vertices)
{
    ED_ASSERT_MSG(dev->buffers && vertices && vertices->check == DX9_ALLOC_LIVE, "DxBuffer");
    ED_ASSERT_MSG(vertices->block && vertices->block->vertexBuffer && vertices->code != 0, "DxBuffer");
    ED_ASSERT_MSG(vertices->offset % vertices->stride == 0, "DxBuffer");
    // Comes before the early return, because the block is drawn from even when the binding does
    // not change.
    Dx9BufferPoolMarkDrawn(&dev->buffers->pool, vertices->block);
    if (binding->stream == vertices->block->vertexBuffer && binding->stride == vertices->stride)
        return;
    binding->stream = vertices->block->vertexBuffer;
    binding->stride = vertices->stride;
    DxCheckResult(dev->device->SetStreamSource(0, binding->stream, binding->stride), "DxBuffer", __LINE__);
}

// Direct3D 8 takes the base vertex together with the index buffer: a vertex range at byte 960 with
// stride 32 gives base vertex 30. The index range's own offset is not applied here.
void DxBufferSetIndices(DxDevice* dev, Dx9BufferAlloc* indices, Dx9BufferAlloc* vertices)
{
    ED_ASSERT_MSG(dev->buffers && indices && indices->check == DX9_ALLOC_LIVE, "DxBuffer");
    ED_ASSERT_MSG(vertices && vertices->check == DX9_ALLOC_LIVE && vertices->offset % vertices->stride == 0,
                  "DxBuffer");
    ED_ASSERT_MSG(indices->block && indices->block->indexBuffer, "DxBuffer");
    Dx9BufferPoolMarkDrawn(&dev->buffers->pool, indices->block);
    DxCheckResult(dev->device->SetIndices(indices->block->indexBuffer, vertices->offset / vertices->stride),
                  "DxBuffer", __LINE__);
}

void DxBufferTrim(DxDevice* dev)
{
    if (dev->buffers)
        Dx9BufferPoolTrim(&dev->buffers->pool);
}

// Frees the cached range of one set. A missing pool, an id beyond the cache or an empty entry is
// ignored, so sets that were never drawn can be released too.
void DxBufferRelease(DxDevice* dev, uint32_t kind, uint32_t id)
{
    DxBufferPool* p = dev->buffers;
    if (!p)
        return;
    Dx9BufferAlloc* alloc = nullptr;
    if (kind == kKindVertexSet && id < p->vertexCache.size()) {
        alloc = p->vertexCache[id].alloc;
        p->vertexCache[id] = {};
    } else if (kind == kKindIndexSet && id < p->indexCache.size()) {
        alloc = p->indexCache[id].alloc;
        p->indexCache[id] = {};
    }
    if (alloc)
        Dx9BufferPoolFree(&p->pool, alloc);
}

// Drops the pool and both caches together, so no entry outlives its buffers. It must not run
// inside a batch; the next allocation makes a new pool.
void DxBufferReleaseAll(DxDevice* dev)
{
    ED_ASSERT_MSG(!dev->inBatch, "DxBuffer");
    delete dev->buffers;
    dev->buffers = nullptr;
    // The draw state must not take a new buffer for the released one.
    DxDrawForgetBuffers(dev);
}

Dx9BufferStats DxBufferGetStats(const DxDevice* dev)
{
    return dev->buffers ? Dx9BufferPoolStats(&dev->buffers->pool) : Dx9BufferStats{};
}

// Null while there is no pool. The pointer leads into the pool, so it must not be kept across
// DxBufferReleaseAll.
const std::vector<Dx9BufferBlock*>* DxBufferBlocks(const DxDevice* dev)
{
    return dev->buffers ? &dev->buffers->pool.blocks : nullptr;
}

// Looks without creating or growing anything; null means not cached. Any kind other than the
// vertex set is looked up as an index set. The cache keeps ownership of the result.
Dx9BufferAlloc* DxBufferCached(const DxDevice* dev, uint32_t kind, uint32_t id)
{
    const DxBufferPool* p = dev->buffers;
    if (!p)
        return nullptr;
    if (kind == kKindVertexSet)
        return id < p->vertexCache.size() ? p->vertexCache[id].alloc : nullptr;
    return id < p->indexCache.size() ? p->indexCache[id].alloc : nullptr;
}
