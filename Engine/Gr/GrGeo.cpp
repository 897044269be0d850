// GrGeo: geoset creation, changes, queries and services (see GrGeo.h for
// the invariants; the casts are in GrGeoCast.cpp).

#include "Engine/Gr/GrGeo.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrId.h"

namespace {

constexpr const char16_t* kTypeName = u"HGrGeoset";
// The destination of a combined geoset holds 16-bit indices.
constexpr uint32_t kMaxCombinedVertices = 65536;

// What a creation is given.
struct GeoInput {
    // Neither count is limited here; Build asserts that the vertex bytes fit 32 bits, and
    // CheckInput compares the indices with vertexCount.
    uint32_t vertexCount;
    GrFvf format;
    const void* vertices;
    uint32_t indexCount;
    const uint16_t* indices;
    // 0 stands for one palette. Build resolves that before anything else uses the count, which is
    // why CheckInput takes the resolved count as a separate argument.
    uint32_t paletteCount;
    const uint32_t* paletteSizes;
    uint32_t transformIndexCount;
    const uint32_t* transformIndices;
    uint32_t flags;
};

void Invalid(const char* reason)
{
    LogMsg(LOG_LEVEL_ERROR, "GrGeo: invalid geoset data: %s", reason);
}

// The matrix-index word that follows a vertex's position.
uint32_t PaletteOf(const uint8_t* vertex)
{
    uint32_t word;
    // The word starts after the three position floats, at byte 12. It is copied out because a byte
    // pointer promises no alignment for a direct 32-bit read. The vertex must have the
    // matrix-index bit, or these bytes belong to another field.
    std::memcpy(&word, vertex + 12, 4);
    return word;
}

// Fills a u16 array from a block: takes it over (freed with the array) or
// copies it.
void SetIndexList(TArray<uint16_t>* list, uint32_t count, const uint16_t* indices, bool takeOver)
{
    ED_ASSERT(count == 0 || indices != nullptr);
    // The old list goes first, so indices must not point into this same list.
    list->Free();
    if (!takeOver) {
        if (count != 0)
            list->Append(indices, count);
        return;
    }
    // An empty block that was handed over is still owned here. It is freed at once, because the
    // array would hold no elements to keep it for.
    if (count == 0) {
        MemFree(const_cast<uint16_t*>(indices));
        return;
    }
    // The array now frees the block as its own storage. Its capacity is set to count even when the
    // block is larger, so the array treats itself as full.
    list->data = const_cast<uint16_t*>(indices);
    list->capacity = count;
    list->count = count;
}

// A block handed over must hold its data (checked before anything reads it).
void CheckTakenOver(const void* vertices, uint64_t vertexBytes, const uint16_t* indices, uint32_t indexCount,
                    uint32_t flags)
{
    // Only a block that is both handed over and non-empty is measured, so an ordinary pointer to
    // copied data never reaches MemSize.
    if ((flags & GR_GEO_OWN_VERTICES) && vertexBytes != 0)
        ED_ASSERT(MemSize(vertices) >= vertexBytes);
    if ((flags & GR_GEO_OWN_INDICES) && indexCount != 0)
        ED_ASSERT(MemSize(indices) >= size_t(indexCount) * 2);
}

// Frees the blocks handed over with a creation or an index change that fails.
void FreeTakenOver(const void* vertices, const uint16_t* indices, uint32_t flags)
{
    if (flags & GR_GEO_OWN_VERTICES)
        MemFree(const_cast<void*>(vertices));
    if (flags & GR_GEO_OWN_INDICES)
        MemFree(const_cast<uint16_t*>(indices));
}

// Whether every index is below limit.
bool IndicesBelow(uint32_t count, const uint16_t* indices, uint32_t limit)
{
    // An empty list passes with any limit, while a limit of 0 refuses every non-empty list.
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] >= limit)
            return false;
    }
    return true;
}

// Checks the data of a creation; null when they are valid, else the reason.
const char* CheckInput(const GeoInput& in, uint32_t paletteCount, uint32_t vertexSize)
{
    if (!(in.format & GR_FVF_POSITION))
        return "format without position";
    const bool indexed = (in.format & GR_FVF_MATRIX_INDEX) != 0;
    // Several palettes need vertices that say which one they belong to; without the index word or
    // without vertices, nothing could divide them.
    if (paletteCount != 1 && (!indexed || in.vertexCount == 0))
        return "several palettes without matrix indices";
    if (indexed && in.vertexCount != 0) {
        // The back ends skin a part's active vertices with one matrix per
        // active palette; that covers every active vertex only when the
        // vertices run palette by palette.
        const uint8_t* v = static_cast<const uint8_t*>(in.vertices);
        // Numbers may repeat or skip but not fall: 0, 0, 2 passes and leaves palette 1 empty,
        // while 0, 1, 0 is refused. GrGeosetGetGroupBounds and ActivePalettes rely on this order,
        // as they find a palette's first vertex by adding up the counts before it.
        uint32_t previous = 0;
        for (uint32_t i = 0; i < in.vertexCount; ++i, v += vertexSize) {
            const uint32_t palette = PaletteOf(v);
            if (palette >= paletteCount)
                return "palette number not below the palette count";
            if (palette < previous)
                return "palette numbers out of order";
            previous = palette;
        }
    }
    if (in.paletteSizes != nullptr) {
        // Palette i blends the next paletteSizes[i] transform indices: all of
        // them must be among the entries the geoset keeps (max(g, h)).
        const uint64_t entries = in.transformIndexCount > paletteCount ? in.transformIndexCount : paletteCount;
        // The sum is 64-bit so that many palettes cannot wrap it. Sizes 2 and 3 name five entries:
        // four given indices are refused, five pass. Without sizes no check is needed, since each
        // palette takes one entry and at least one per palette is kept.
        uint64_t named = 0;
        for (uint32_t i = 0; i < paletteCount; ++i) {
            if (in.paletteSizes[i] == 0)
                return "palette size 0";
            if (in.paletteSizes[i] > GR_GEO_MAX_PALETTE_SIZE)
                return "palette size above 4";
            named += in.paletteSizes[i];
        }
        if (named > entries)
            return "palette sizes name more transform indices than given";
    }
    // The limit is the full vertex count because a new geoset starts with all its vertices active.
    if (!IndicesBelow(in.indexCount, in.indices, in.vertexCount))
        return "index not below the vertex count";
    return nullptr;
}

// Builds a geoset with its own new vertex data from checked or trusted input.
CGrGeoset* Build(const GeoInput& in)
{
    const uint32_t paletteCount = in.paletteCount == 0 ? 1 : in.paletteCount;
    const uint32_t vertexSize = GrFvfGetStoredVertexSize(in.format);
    // The product is taken in 64 bits so that the assertion sees the true size before it is
    // narrowed to the array's 32-bit count.
    const uint64_t vertexBytes = uint64_t(in.vertexCount) * vertexSize;
    ED_ASSERT(vertexBytes <= 0xFFFFFFFFu);
    ED_ASSERT(in.vertexCount == 0 || in.vertices != nullptr);
    ED_ASSERT(in.indexCount == 0 || in.indices != nullptr);
    CheckTakenOver(in.vertices, vertexBytes, in.indices, in.indexCount, in.flags);
    // This runs after the block sizes are asserted, as it reads the vertices and indices, and
    // before any object exists. A refusal therefore has only the handed-over blocks to free.
    if (const char* const reason = CheckInput(in, paletteCount, vertexSize)) {
        Invalid(reason);
        FreeTakenOver(in.vertices, in.indices, in.flags);
        return nullptr;
    }

    auto* const geoset = new CGrGeoset();
    auto* const data = new CGrGeoVertices();
    // This reference belongs to the geoset, whose destructor releases it.
    data->RefAdd();
    geoset->vertices = data;
    geoset->vertexSize = vertexSize;
    data->format = in.format;
    data->vertexCount = in.vertexCount;
    // A handed-over block becomes the array's storage without a copy and is freed with it. One
    // with no vertex data is freed at once, leaving the array empty.
    if (in.flags & GR_GEO_OWN_VERTICES) {
        if (vertexBytes == 0) {
            MemFree(const_cast<void*>(in.vertices));
        } else {
            data->bytes.data = const_cast<void*>(in.vertices);
            data->bytes.capacity = uint32_t(vertexBytes);
            data->bytes.count = uint32_t(vertexBytes);
        }
    } else if (vertexBytes != 0) {
        data->bytes.Append(static_cast<const uint8_t*>(in.vertices), uint32_t(vertexBytes));
    }
    SetIndexList(&geoset->indices, in.indexCount, in.indices, (in.flags & GR_GEO_OWN_INDICES) != 0);

    // Palette vertex counts: by the vertices' palette numbers, or all in one.
    geoset->paletteVertexCounts.GrowZero(paletteCount);
    // CheckInput has shown every palette number to be below paletteCount, so the increments stay
    // inside the array. Vertices numbered 0, 0, 2 with three palettes give counts of 2, 0 and 1.
    if ((in.format & GR_FVF_MATRIX_INDEX) && in.vertexCount != 0) {
        const uint8_t* v = data->bytes.Data();
        for (uint32_t i = 0; i < in.vertexCount; ++i, v += vertexSize)
            ++geoset->paletteVertexCounts[PaletteOf(v)];
    } else {
        geoset->paletteVertexCounts[0] = in.vertexCount;
    }
    if (in.paletteSizes != nullptr) {
        geoset->paletteSizes.Append(in.paletteSizes, paletteCount);
    } else {
        for (uint32_t i = 0; i < paletteCount; ++i)
            geoset->paletteSizes.Add(1);
    }
    // Entries beyond those given stay 0. Three palettes with the indices 5 and 7 keep 5, 7, 0.
    const uint32_t transformEntries = in.transformIndexCount > paletteCount ? in.transformIndexCount : paletteCount;
    geoset->transformIndices.GrowZero(transformEntries);
    if (in.transformIndices != nullptr && in.transformIndexCount != 0)
        std::memcpy(geoset->transformIndices.Data(), in.transformIndices, size_t(in.transformIndexCount) * 4);
    // The scan covers the zero entries too, so the transform count is at least 1; the indices 5,
    // 7, 0 give 8.
    uint32_t largest = 0;
    for (uint32_t index : geoset->transformIndices)
        largest = index > largest ? index : largest;
    geoset->transformCount = largest + 1;
    geoset->activeVertexCount = in.vertexCount;
    geoset->activePaletteCount = paletteCount;
    return geoset;
}

HGrGeoset Wrap(CGrGeoset* geoset)
{
    // A null from Build passes through, so a refused creation gives a null handle.
    return geoset ? HandleCreate(geoset, kTypeName, GR_KEY_GEOMETRY, nullptr, nullptr) : nullptr;
}

// The number of palettes whose first vertex lies at or before activeVertexCount.
uint32_t ActivePalettes(const CGrGeoset* geoset, uint32_t activeVertexCount)
{
    // With palette counts 4, 4, 2 and 4 active vertices, the palettes start at 0, 4 and 8, and the
    // answer is 2: a palette that starts exactly at the limit still counts. With 0 active
    // vertices, the first palette is still counted.
    uint32_t count = 0, first = 0;
    for (uint32_t vertices : geoset->paletteVertexCounts) {
        if (first > activeVertexCount)
            break;
        ++count;
        first += vertices;
    }
    return count;
}

// Writes (u, v) into set of count vertices at stride.
void WriteTexSet(uint8_t* dst, GrFvf dstFormat, uint32_t stride, uint32_t count, uint32_t set, float u, float v)
{
    ED_ASSERT(set < GrFvfGetTexSetCount(dstFormat));
    ED_ASSERT(count == 0 || dst != nullptr);
    const float uv[2] = {u, v};
    // dst points at the first vertex to change, and only the 8 bytes of the chosen set are written
    // in each. They are copied as bytes, so the set needs no particular alignment.
    uint8_t* p = dst + GrFvfGetTexSetOffset(dstFormat, set);
    for (uint32_t i = 0; i < count; ++i, p += stride)
        std::memcpy(p, uv, 8);
}

}  // namespace

CGrGeoVertices::CGrGeoVertices()
{
    // The kind given here must be the one GrGeosetGetInfo looks up, because that function casts
    // the object it finds to this class.
    GrIdRegister(this, GR_KIND_GEOSET_VERTICES);
}

CGrGeoVertices::~CGrGeoVertices()
{
    GrIdFree(this);
}

CGrGeoset::CGrGeoset()
{
    // GrGeosetFromHandle and GrGeosetGetIndexInfo look geosets up under this same kind.
    GrIdRegister(this, GR_KIND_GEOSET);
}

CGrGeoset::~CGrGeoset()
{
    // Other geosets made by GrGeosetCreateShared may still hold the vertex data, so only this
    // geoset's reference is given up. The pointer is null only if no data were ever attached.
    if (vertices != nullptr)
        vertices->RefRelease();
    GrIdFree(this);
}

HGrGeoset GrGeosetCreate(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags)
{
    // One palette with null sizes and no transform indices becomes size 1, transform index 0 and a
    // transform count of 1.
    return GrGeosetCreateEx(vertexCount, format, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags);
}

HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t paletteCount, const uint32_t* paletteSizes,
                           uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags)
{
    // Only the handle-making calls require an interactive thread; GrGeosetNew calls Build without
    // this check.
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return Wrap(Build({vertexCount, format, vertices, indexCount, indices, paletteCount, paletteSizes,
                       transformIndexCount, transformIndices, flags}));
}

HGrGeoset GrGeosetCreateShared(HGrGeoset handle, uint32_t indexCount, const uint16_t* indices, uint32_t flags)
{
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    const CGrGeoset* const source = GrGeosetFromHandle(handle);
    ED_ASSERT(indexCount == 0 || indices != nullptr);
    CheckTakenOver(nullptr, 0, indices, indexCount, flags);
    // The limit is the source's active count, not its full vertex count, because the new geoset
    // takes over that active count below.
    if (!IndicesBelow(indexCount, indices, source->activeVertexCount)) {
        Invalid("index not below the vertex count");
        // The flags are cut to the index bit: no vertex block is passed here, so a vertex flag
        // from the caller must not lead to freeing one.
        FreeTakenOver(nullptr, indices, flags & GR_GEO_OWN_INDICES);
        return nullptr;
    }
    auto* const geoset = new CGrGeoset();
    // The new geoset takes its own reference, so the vertex data outlive the source if need be.
    // The active counts are copied as values: a later GrGeosetSetIndices on either geoset does not
    // change the other's.
    source->vertices->RefAdd();
    geoset->vertices = source->vertices;
    geoset->vertexSize = source->vertexSize;
    geoset->activeVertexCount = source->activeVertexCount;
    geoset->activePaletteCount = source->activePaletteCount;
    geoset->paletteVertexCounts = source->paletteVertexCounts;
    geoset->paletteSizes = source->paletteSizes;
    geoset->transformIndices = source->transformIndices;
    geoset->transformCount = source->transformCount;
    SetIndexList(&geoset->indices, indexCount, indices, (flags & GR_GEO_OWN_INDICES) != 0);
    return Wrap(geoset);
}

CGrGeoset* GrGeosetNew(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t flags)
{
    CGrGeoset* const geoset = Build({vertexCount, format, vertices, indexCount, indices, 1, nullptr, 0, nullptr, flags});
    // The caller's reference is added only when Build succeeded; the caller gives it up with
    // RefRelease.
    if (geoset != nullptr)
        geoset->RefAdd();
    return geoset;
}

CGrGeoset* GrGeosetCreateForCombine(uint32_t vertexCount, uint32_t texSets, uint32_t indexCount,
                                    uint8_t** vertexBytes, GrFvf* format, uint16_t** indices)
{
    ED_ASSERT(vertexBytes != nullptr && format != nullptr && indices != nullptr);
    uint32_t vertexSize = 0;
    const GrFvf combined = GrFvfMake(1, texSets, 1, &vertexSize);
    const uint64_t bytes = uint64_t(vertexCount) * vertexSize;
    ED_ASSERT(bytes <= 0xFFFFFFFFu);
    auto* const geoset = new CGrGeoset();
    auto* const data = new CGrGeoVertices();
    // Two references with different owners: the one on the data belongs to the geoset, the one on
    // the geoset to the caller.
    data->RefAdd();
    geoset->RefAdd();
    geoset->vertices = data;
    geoset->vertexSize = vertexSize;
    data->format = combined;
    data->vertexCount = vertexCount;
    // Both arrays get their final size here because the caller receives raw pointers into them;
    // growing either later could move its storage and leave those pointers stale.
    data->bytes.GrowZero(uint32_t(bytes));
    geoset->indices.GrowZero(indexCount);
    // One palette of all vertices with transform index 0 matches the class defaults of one active
    // palette and a transform count of 1, so those two fields need no assignment.
    geoset->paletteVertexCounts.Add(vertexCount);
    geoset->paletteSizes.Add(1);
    geoset->transformIndices.Add(0);
    geoset->activeVertexCount = vertexCount;
    *vertexBytes = data->bytes.Data();
    *format = combined;
    *indices = geoset->indices.Data();
    return geoset;
}

CGrGeoset* GrGeosetFromHandle(HGrGeoset geoset)
{
    return GrIdResolveAs<CGrGeoset>(GR_KIND_GEOSET, geoset);
}

bool GrGeosetSetIndices(HGrGeoset handle, uint32_t indexCount, const uint16_t* indices, uint32_t activeVertexCount,
                        uint32_t flags)
{
    CGrGeoset* const geoset = GrGeosetFromHandle(handle);
    ED_ASSERT(indexCount == 0 || indices != nullptr);
    CheckTakenOver(nullptr, 0, indices, indexCount, flags);
    // Both checks come before any change, so a refusal leaves the geoset as it was. The indices
    // are compared with the new active count; as that count has just been found to be within the
    // vertices, passing indices are within them too.
    const char* reason = nullptr;
    if (activeVertexCount > geoset->vertices->vertexCount)
        reason = "active vertex count beyond the vertices";
    else if (!IndicesBelow(indexCount, indices, activeVertexCount))
        reason = "index not below the vertex count";
    if (reason != nullptr) {
        Invalid(reason);
        FreeTakenOver(nullptr, indices, flags & GR_GEO_OWN_INDICES);
        return false;
    }
    // The id is released last, once the indices and both active counts agree, so that a back end
    // fetching again reads a complete state. The vertex data's id is left alone, since the
    // vertices themselves have not changed.
    SetIndexList(&geoset->indices, indexCount, indices, (flags & GR_GEO_OWN_INDICES) != 0);
    geoset->activeVertexCount = activeVertexCount;
    geoset->activePaletteCount = ActivePalettes(geoset, activeVertexCount);
    GrIdRelease(GR_KIND_GEOSET, geoset->Id());
    return true;
}

void GrGeosetWriteVertices(const CGrGeoset* geoset, void* dst, GrFvf dstFormat, uint16_t* dstIndices,
                           uint32_t* vertexPos, uint32_t* indexPos, const GrMatrix* matrices,
                           const GrMatrix* texMatrix)
{
    ED_ASSERT(geoset != nullptr && vertexPos != nullptr && indexPos != nullptr);
    const CGrGeoVertices* const data = geoset->vertices;
    // All vertices are converted, not just the active ones, so the destination needs room for the
    // full count.
    const uint32_t count = data->vertexCount;
    // The sum is 64-bit so it cannot wrap. Staying within 65,536 vertices keeps every shifted
    // index at 65,535 or less, which fits 16 bits.
    ED_ASSERT(uint64_t(*vertexPos) + count <= kMaxCombinedVertices);
    GrFvfConvert(dst, *vertexPos, dstFormat, data->bytes.Data(), data->format, count, matrices,
                 matrices != nullptr ? 1 : 0);
    // The texture matrix works in place on the converted vertices, so it must follow the
    // conversion.
    if (dstFormat & GR_FVF_TEX_MASK)
        GrFvfTransformTexCoords(dst, *vertexPos, dstFormat, 0, count, texMatrix);
    const uint32_t indexCount = geoset->indices.Count();
    ED_ASSERT(indexCount == 0 || dstIndices != nullptr);
    const uint16_t* const from = geoset->indices.Data();
    // Indices count from the part's own first vertex and are shifted to where that vertex landed:
    // with *vertexPos at 100, index 7 becomes 107. *vertexPos must therefore advance only after
    // this loop.
    for (uint32_t i = 0; i < indexCount; ++i)
        dstIndices[*indexPos + i] = uint16_t(from[i] + *vertexPos);
    *vertexPos += count;
    *indexPos += indexCount;
}

void GrGeosetFillTexSet(const CGrGeoset* geoset, void* dst, GrFvf dstFormat, uint32_t dstStride, float u, float v,
                        uint32_t set)
{
    ED_ASSERT(geoset != nullptr);
    ED_ASSERT(set < GrFvfGetTexSetCount(dstFormat));
    // A geoset that has the set keeps its own coordinates. With one set of its own, set 0 is left
    // alone and set 1 is filled.
    if (GrFvfGetTexSetCount(geoset->vertices->format) >= set + 1)
        return;
    // The full vertex count matches what GrGeosetWriteVertices puts in the destination, so no
    // converted vertex is missed.
    WriteTexSet(static_cast<uint8_t*>(dst), dstFormat, dstStride, geoset->vertices->vertexCount, set, u, v);
}

void GrGeosetZeroTexSet(const CGrGeoset* geoset, void* dst, GrFvf dstFormat, uint32_t dstStride, uint32_t set)
{
    GrGeosetFillTexSet(geoset, dst, dstFormat, dstStride, 0.0f, 0.0f, set);
}

uint32_t GrGeosetGetGroupBounds(const CGrGeoset* geoset, GrBound* out)
{
    ED_ASSERT(geoset != nullptr && out != nullptr);
    // Because vertices are sorted by palette, each palette is one run and the next starts right
    // after it. The last active palette is measured over its whole run, even where the active
    // vertices end inside it. out needs room for GrGeosetGetGroupCount entries.
    const uint8_t* first = geoset->vertices->bytes.Data();
    for (uint32_t i = 0; i < geoset->activePaletteCount; ++i) {
        const uint32_t count = geoset->paletteVertexCounts[i];
        GrBoundFromPoints(&out[i], count, first, geoset->vertexSize);
        first += size_t(count) * geoset->vertexSize;
    }
    return geoset->activePaletteCount;
}

void GrGeosetGetGroupArrays(const CGrGeoset* geoset, const uint32_t** paletteSizes,
                            const uint32_t** transformIndices)
{
    // A palette's transform indices start after those of all palettes before it: with sizes 1 and
    // 2, palette 0 uses entry 0 and palette 1 uses entries 1 and 2. The arrays cover all palettes,
    // including inactive ones.
    ED_ASSERT(geoset != nullptr && paletteSizes != nullptr && transformIndices != nullptr);
    *paletteSizes = geoset->paletteSizes.Data();
    *transformIndices = geoset->transformIndices.Data();
}

uint32_t GrGeosetGetGroupCount(const CGrGeoset* geoset)
{
    ED_ASSERT(geoset != nullptr);
    return geoset->activePaletteCount;
}

uint32_t GrGeosetGetVertexCount(const CGrGeoset* geoset)
{
    ED_ASSERT(geoset != nullptr);
    return geoset->activeVertexCount;
}

uint32_t GrGeosetGetIndexCount(const CGrGeoset* geoset)
{
    ED_ASSERT(geoset != nullptr);
    return geoset->indices.Count();
}

uint32_t GrGeosetGetRefBound(const CGrGeoset* geoset)
{
    ED_ASSERT(geoset != nullptr);
    // An array looked up by this geoset's transform indices needs at least this many entries.
    return geoset->transformCount;
}

void GrGeosetGetIds(const CGrGeoset* geoset, uint32_t* geosetId, uint32_t* vertexDataId)
{
    // Geosets made by GrGeosetCreateShared have different geoset ids but the same vertex data id
    // as their source.
    ED_ASSERT(geoset != nullptr && geosetId != nullptr && vertexDataId != nullptr);
    *geosetId = geoset->Id();
    *vertexDataId = geoset->vertices->Id();
}

uint32_t GrGeosetGetVertexDataId(const CGrGeoset* geoset)
{
    ED_ASSERT(geoset != nullptr);
    return geoset->vertices->Id();
}

void GrGeosetGetIndexInfo(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices, uint32_t* vertexCount)
{
    ED_ASSERT(indexCount != nullptr && indices != nullptr && vertexCount != nullptr);
    // The cast holds because only CGrGeoset registers under this kind. The index pointer leads
    // into the geoset and goes stale when GrGeosetSetIndices replaces the list.
    const auto* const geoset = static_cast<const CGrGeoset*>(GrIdGetLive(GR_KIND_GEOSET, geosetId));
    *indexCount = geoset->indices.Count();
    *indices = geoset->indices.Data();
    *vertexCount = geoset->activeVertexCount;
}

void GrGeosetGetInfo(uint32_t vertexDataId, uint32_t* vertexCount, const uint8_t** vertices, GrFvf* format)
{
    ED_ASSERT(vertexCount != nullptr && vertices != nullptr && format != nullptr);
    // The count here covers all stored vertices, since geosets sharing the data may each use a
    // different leading part; GrGeosetGetIndexInfo gives the active count of one geoset.
    const auto* const data = static_cast<const CGrGeoVertices*>(GrIdGetLive(GR_KIND_GEOSET_VERTICES, vertexDataId));
    *vertexCount = data->vertexCount;
    *vertices = data->bytes.Data();
    *format = data->format;
}
