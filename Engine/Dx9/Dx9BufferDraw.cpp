// Draw records as buffer allocations: dynasets write their vertices into
// per-frame space each frame; geosets are converted once into static space
// and stay resident under their ids, unless they are skinned in software
// or their index lists are depth-sorted, which are rebuilt every frame.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9BufferInt.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

constexpr uint32_t kCompatSoftwareSkinning = 0x20000;
constexpr uint32_t kProgramNormalsUnlit = 0x80000, kProgramNormals = 0x100000, kProgramPackedFrame = 0x200000;
constexpr uint32_t kFrameBits = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
// The kinds this code gives idSetResident, the same two numbers Dx9BufferRelease takes for opcode
// 28, so both sides must agree on them.
constexpr uint32_t kKindIndexList = 4, kKindGeoset = 5;
constexpr uint32_t kCounterVertices = 14, kCounterWorldVertices = 15;

// The highest matrix index word of the vertices + 1 (0 without indices).
uint32_t MatrixBound(const uint8_t* vertices, uint32_t format, uint32_t count)
{
    return vertices ? GrFvfGetMatrixBound(vertices, format, count) : 0;
}

// The same, at most 0x10000: the words come from model files.
uint32_t MatrixSlots(const uint8_t* vertices, uint32_t format, uint32_t count)
{
    // The cap bounds the row vector that Dx9BufferDepths allocates: a damaged word of 0x7FFFFFFE
    // would otherwise ask for two billion rows, while here it asks for 65536. Code that must
    // reject such words compares MatrixBound instead, since the capped value hides them.
    return std::min(MatrixBound(vertices, format, count), 0x10000u);
}

// One latch for the whole process, whichever module or part trips it first.
std::atomic<bool> g_slotsLogged{false};

// The vertex format a geoset is drawn in, from its stored format and the
// material program's flags.
uint32_t OutputFormat(uint32_t source, uint32_t programFlags)
{
    // The steps build on each other, so their order counts. A source with tangent and binormal but
    // no normal, drawn with flags 0x300000, first gains a normal; the frame is then complete, and
    // the last step swaps all three for the packed frame. Testing the source format there would
    // miss this case.
    uint32_t out = source;
    if ((programFlags & kProgramNormalsUnlit) && !(source & GR_FVF_DIFFUSE))
        out |= GR_FVF_NORMAL;
    if (programFlags & kProgramNormals)
        out |= GR_FVF_NORMAL;
    if ((programFlags & kProgramPackedFrame) && (out & kFrameBits) == kFrameBits)
        out = (out & ~kFrameBits) | GR_FVF_PACKED_FRAME;
    return out;
}

}   // namespace

uint32_t Dx9BufferSortFlag(uint32_t drawFlags)
{
    // Tried from the smallest bit up: flags holding 0xC0000 answer 0x40000, the sum order.
    for (uint32_t flag : {uint32_t(DX9_SORT_MIN), uint32_t(DX9_SORT_SUM), uint32_t(DX9_SORT_MAX)})
        if (drawFlags & flag)
            return flag;
    return 0;
}

std::vector<float> Dx9BufferDepths(const GrDdiServiceTable& services, const DdiDraw* record, const uint8_t* vertices,
                                   uint32_t format, uint32_t count)
{
    // As many rows as the part has slots, and at least as many as the
    // vertices' index words address.
    uint32_t slots = 0;
    const GrMatrix4* device = nullptr;
    services.modelGetDeviceTransforms(record->modelId, record->part, &slots, &device);
    // The floor of one row keeps rows.data() usable when the part has no slots and the vertices
    // carry no matrix indices.
    std::vector<Vec4> rows(std::max({slots, MatrixSlots(vertices, format, count), 1u}));
    services.modelGetDepthRows(record->viewId, record->modelId, record->part, rows.data());
    std::vector<float> depths(count);
    // A word past every row (beyond 0x10000 and the part's slots) leaves
    // all depths 0: the triangles keep their order.
    if (count && MatrixBound(vertices, format, count) <= rows.size())
        services.fvfComputeDepths(depths.data(), vertices, format, count, rows.data());
    return depths;
}

bool Dx9BufferSkinSlotsCover(const GrDdiServiceTable& services, const char* module, const DdiDraw* record,
                             const uint8_t* vertices, uint32_t format, uint32_t count)
{
    uint32_t slots = 0;
    const GrMatrix4* device = nullptr;
    services.modelGetDeviceTransforms(record->modelId, record->part, &slots, &device);
    // The uncapped bound is used so that a huge word fails the test. It is the highest word plus
    // one: words 0 to 3 need 4 matrices, which a part with 4 slots covers. Vertices without matrix
    // indices need 0 and pass for any part.
    const uint32_t needed = MatrixBound(vertices, format, count);
    if (needed <= slots)
        return true;
    // exchange returns the old value, so one caller gets to log. On this path needed is above
    // slots, hence at least 1, and needed - 1 is the highest word and cannot wrap.
    if (!g_slotsLogged.exchange(true))
        LogMsg(LOG_LEVEL_ERROR, "%s: vertex set %u selects matrix %u of a part with %u; not drawn", module, record->vertexSetId,
               needed - 1, slots);
    return false;
}

void Dx9BufferSkinSlotsTestReset()
{
    g_slotsLogged = false;
}

bool Dx9BufferOutputDynaset(Dx9BufferPool* pool, uint32_t compatFlags, const GrDdiServiceTable& services,
                            const DdiDraw* record, uint32_t format, Dx9BufferAlloc* vertices, uint32_t count,
                            Dx9BufferAlloc* indices, uint32_t indexCount, uint32_t* worldSpace)
{
    void* vertexData = Dx9BufferPoolLock(pool, vertices, compatFlags);
    // With the vertex lock lost the output cannot run, so the index buffer is not locked at all.
    void* indexData = indices && vertexData ? Dx9BufferPoolLock(pool, indices, compatFlags) : nullptr;
    const GrMatrix* transforms = nullptr;
    services.modelGetTransforms(record->modelId, record->part, &transforms);
    // A null index pointer is a failure only when the dynaset has indices; an unindexed one goes
    // on with vertices alone.
    bool done = vertexData && (!indexCount || indexData);
    if (done)
        done = Dx9BufferGuard(
            [&] {
                services.dynasetOutput(count, vertexData, format, indexCount, static_cast<uint16_t*>(indexData),
                                       record->sourceId, record->viewId, transforms, worldSpace,
                                       record->materialFlags);
            },
            "dynamic", "dynaset", "vertices", vertexData, vertices->size);
    // Whatever was locked is unlocked here, also when the other lock failed or the engine faulted
    // inside the guard, so no path leaves a buffer locked.
    if (vertexData)
        Dx9BufferUnlock(vertices);
    if (indexData)
        Dx9BufferUnlock(indices);
    return done;
}

bool Dx9BufferFromDynaset(Dx9Device* dev, const DdiDraw* record, Dx9BufferItem* item)
{
    Dx9BufferManager* m = Dx9BufferManagerOf(dev);
    const uint32_t format = g_dx9Services.dynasetGetFvf(record->sourceId);
    const uint32_t count = g_dx9Services.dynasetGetVertexCount(record->sourceId);
    const uint32_t indexCount = g_dx9Services.dynasetGetIndexCount(record->sourceId);
    // An empty dynaset is dropped before any space is carved for it.
    if (count == 0)
        return false;
    const uint32_t code = Dx9FvfFromFormat(format);
    Dx9BufferAlloc* vertices = Dx9BufferAllocVertices(dev, code, Dx9FvfStride(format), count, nullptr, true);
    Dx9BufferAlloc* indices = vertices && indexCount ? Dx9BufferAllocIndices(dev, indexCount, true) : nullptr;
    // Indices are asked for after the vertices succeed. When they fail, the vertices need no
    // explicit free because they were allocated as per-frame space.
    if (!vertices || (indexCount && !indices))
        return false;
    // Per-frame space goes back at the frame's end whatever happens; a fault
    // drops the item rather than draw what was half written.
    uint32_t worldSpace = 0;
    if (!Dx9BufferOutputDynaset(&m->pool, dev->adapter.compatFlags, g_dx9Services, record, format, vertices, count,
                                indices, indexCount, &worldSpace))
        return false;
    *item = {vertices, indices, code, count, worldSpace};
    return true;
}

bool Dx9BufferFromGeoset(Dx9Device* dev, const DdiDraw* record, uint32_t programFlags, Dx9BufferItem* item)
{
    Dx9BufferManager* m = Dx9BufferManagerOf(dev);
    const uint32_t geosetId = record->vertexSetId, listId = record->sourceId;
    // Ids index the tables directly, so they grow to the highest id seen. Both resizes come before
    // the references to entries are taken below, since a resize can move the entries.
    if (m->geosets.size() <= geosetId)
        m->geosets.resize(size_t(geosetId) + 1);
    if (m->indexLists.size() <= listId)
        m->indexLists.resize(size_t(listId) + 1);
    const uint32_t sort = Dx9BufferSortFlag(record->materialFlags);
    *item = {};

    Dx9GeosetEntry& geoset = m->geosets[geosetId];
    if (geoset.alloc) {
        ED_ASSERT_MSG(geoset.alloc->check == DX9_ALLOC_LIVE && !geoset.alloc->index, "Dx9Buffer");
        // A record without a block lost its buffer to a release or compaction. It is freed and its
        // entry cleared, which leaves item->vertices null and sends the geoset through the
        // conversion below again.
        if (geoset.alloc->block) {
            item->vertices = geoset.alloc;
            item->code = geoset.code;
            item->preTransformed = geoset.preTransformed;
        } else {
            Dx9BufferFree(dev, geoset.alloc);
            geoset = {};
        }
    }
    Dx9IndexEntry& list = m->indexLists[listId];
    if (list.alloc) {
        ED_ASSERT_MSG(list.alloc->check == DX9_ALLOC_LIVE && list.alloc->index, "Dx9Buffer");
        // A depth order holds for one view and pose, so a sorted draw never takes the resident
        // list; it drops it, and the next unsorted draw builds a static one again. The free is
        // deferred to the end of the frame, so items already built this frame can still draw from
        // the old list.
        if (list.alloc->block && !sort) {
            item->indices = list.alloc;
            item->vertexCount = list.vertexCount;
        } else {
            Dx9BufferFree(dev, list.alloc);
            list = {};
        }
    }

    uint32_t sourceCount = 0, sourceFormat = 0;
    const uint8_t* source = nullptr;
    // The engine's vertices are needed to convert them and to compute sort depths. A resident
    // geoset with an unsorted list skips this call.
    if (!item->vertices || sort)
        g_dx9Services.geosetGetInfo(geosetId, &sourceCount, &source, &sourceFormat);

    if (!item->vertices) {
        uint32_t out = OutputFormat(sourceFormat, programFlags);
        const GrMatrix* transforms = nullptr;
        bool perFrame = false;
        uint32_t count = sourceCount;
        // Skinning moves to the processor when the compatibility flag asks for it or the matrices
        // do not fit. The bound is the highest word plus one and must stay below the capacity:
        // with a boneCapacity of 30, a highest word of 28 gives 29 and stays on the device, while
        // 29 gives 30 and is skinned here.
        if ((out & GR_FVF_MATRIX_INDEX) &&
            ((dev->adapter.compatFlags & kCompatSoftwareSkinning) ||
             MatrixSlots(source, sourceFormat, sourceCount) >= dev->boneCapacity)) {
            ED_ASSERT_MSG(sourceFormat & GR_FVF_MATRIX_INDEX, "Dx9Buffer");
            // Taking the index out of the output format while the source keeps it is what marks
            // the vertices as transformed; preTransformed is derived from that difference further
            // down.
            out &= ~GR_FVF_MATRIX_INDEX;
            perFrame = true;
            // Skinned here, each vertex by the part's matrix its index word
            // selects: only the vertices the index list uses (the part has a
            // matrix for each of their palettes), and none whose word lies
            // beyond the part's matrices.
            uint32_t indexCount = 0, activeCount = 0;
            const uint16_t* listIndices = nullptr;
            g_dx9Services.geosetGetIndexInfo(listId, &indexCount, &listIndices, &activeCount);
            // The smaller count keeps the slot check and the conversion within the geoset's own
            // vertices when the list claims more.
            count = std::min(activeCount, sourceCount);
            if (!Dx9BufferSkinSlotsCover(g_dx9Services, "Dx9Buffer", record, source, sourceFormat, count))
                return false;
            g_dx9Services.modelGetTransforms(record->modelId, record->part, &transforms);
        }
        const uint32_t code = Dx9FvfFromFormat(out);
        // A count of zero gives null and ends in the same refusal as a failed allocation.
        Dx9BufferAlloc* vertices =
            count ? Dx9BufferAllocVertices(dev, code, Dx9FvfStride(out), count, nullptr, perFrame) : nullptr;
        if (!vertices)
            return false;
        const bool done = Dx9BufferPoolFill(
            &m->pool, vertices, dev->adapter.compatFlags, perFrame ? "dynamic" : "static", "geoset", "vertices",
            [&](void* dst) {
                g_dx9Services.fvfConvertVertices(dst, out, source, sourceFormat, count, transforms);
            });
        if (!done) {
            // Nothing half written is drawn or kept.
            Dx9BufferFree(dev, vertices);
            return false;
        }
        item->vertices = vertices;
        item->code = code;
        // Set when the stored vertices had matrix indices and the written ones do not, so the draw
        // must not apply the part's matrices a second time.
        item->preTransformed = (sourceFormat & GR_FVF_MATRIX_INDEX) && !(out & GR_FVF_MATRIX_INDEX);
        // Skinned vertices hold this frame's pose and are not entered in the table; the next draw
        // converts them anew. Static ones are reported resident and remembered with their code, so
        // later draws return them from the lookup above.
        if (!perFrame) {
            g_dx9Services.idSetResident(dev->slot, kKindGeoset, geosetId);
            m->geosets[geosetId] = {vertices, code, item->preTransformed};
        }
    }

    if (!item->indices) {
        uint32_t indexCount = 0, vertexCount = 0;
        const uint16_t* indices = nullptr;
        g_dx9Services.geosetGetIndexInfo(listId, &indexCount, &indices, &vertexCount);
        std::vector<uint16_t> sorted;
        if (sort) {
            // The sort works in place, so it gets a copy and the engine's list stays as it was.
            // The depths cover all source vertices, which were fetched above because sort is set.
            sorted.assign(indices, indices + indexCount);
            const std::vector<float> depths = Dx9BufferDepths(g_dx9Services, record, source, sourceFormat, sourceCount);
            Dx9SortTriangles(sorted.data(), indexCount, depths.data(), sourceCount, sort);
            indices = sorted.data();
        }
        Dx9BufferAlloc* alloc = indexCount ? Dx9BufferAllocIndices(dev, indexCount, sort != 0) : nullptr;
        // An empty list also ends here. Static vertices converted just before stay in the table,
        // so a later try needs to build the indices alone.
        if (!alloc)
            return false;
        const bool done =
            Dx9BufferPoolFill(&m->pool, alloc, dev->adapter.compatFlags, sort ? "dynamic" : "static", "geoset",
                              "indices", [&](void* dst) { std::memcpy(dst, indices, size_t(indexCount) * 2); });
        if (!done) {
            Dx9BufferFree(dev, alloc);
            return false;
        }
        item->indices = alloc;
        item->vertexCount = vertexCount;
        // As with the vertices, what was built for one frame is not remembered.
        if (!sort) {
            g_dx9Services.idSetResident(dev->slot, kKindIndexList, listId);
            m->indexLists[listId] = {alloc, vertexCount};
        }
    }
    // Counts the vertices the index list uses, not the whole geoset, under a separate counter when
    // they are already in world space.
    g_dx9Services.perfAddCounter(item->preTransformed ? kCounterWorldVertices : kCounterVertices, item->vertexCount);
    return true;
}
