// GrDyn: the dynamic geometry base, its services and dynamic vertex sets
// (see GrDyn.h).

#include "Engine/Gr/GrDyn.h"

#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrView.h"

namespace {

// Corners beyond this are taken as runaway geometry: the bounds are cleared.
constexpr float kBoundLimit = 1e6f;

// The id must belong to a geometry registered under GR_KIND_DYNASET. Both base constructors
// register there, which is what makes the unchecked static_cast to the base class valid.
CGrDynGeometry* SourceOf(uint32_t geometryId)
{
    return static_cast<CGrDynGeometry*>(GrIdGetLive(GR_KIND_DYNASET, geometryId));
}

// Keeps vertices as raw bytes in one fixed format and indices as 16-bit values. Callers fill both
// through the lock and set calls below; OutputVertices copies or converts them into the buffers it
// is given.
class CGrDynaset final : public CGrDynGeometry {
public:
    CGrDynaset(GrFvf format, uint32_t transformIndex)
        : CGrDynGeometry(transformIndex), format(format), vertexSize(GrFvfGetStoredVertexSize(format))
    {
    }

    GrFvf GetFvf() const override { return format; }
    uint32_t GetIndexCount() const override { return indices.Count(); }
    uint32_t GetVertexCount() const override { return vertexCount; }
    void OutputVertices(uint32_t count, void* vertices, GrFvf dstFormat, uint32_t indexCount, uint16_t* dstIndices,
                        const GrMatrix* transforms, const GrMatrix* view, uint32_t* worldSpace,
                        uint32_t drawFlags) override;

    // Each flag is 1 between its Lock and Unlock call. They are separate, so vertices and indices
    // may be open at the same time.
    uint32_t indicesOpen = 0;
    uint32_t verticesOpen = 0;
    TArray<uint16_t> indices{128};
    // Holds vertexCount x vertexSize bytes without gaps: 4 vertices of 32 bytes take 128.
    TArray<uint8_t> bytes{256};
    uint32_t vertexCount = 0;
    const GrFvf format;
    const uint32_t vertexSize;
};

// When the formats match, the stored bytes go out unchanged and worldSpace becomes 0. Otherwise
// ConvertFvf rewrites each vertex, and worldSpace becomes 1 only when the stored format carries a
// matrix index that the target format lacks.
void CGrDynaset::OutputVertices(uint32_t count, void* vertices, GrFvf dstFormat, uint32_t indexCount,
                                uint16_t* dstIndices, const GrMatrix* transforms, const GrMatrix*,
                                uint32_t* worldSpace, uint32_t)
{
    // Both counts must equal the stored ones, because the plain copy goes by the size of the
    // stored bytes and not by count; a smaller destination would be overrun.
    ED_ASSERT(count == vertexCount);
    ED_ASSERT(indexCount == indices.Count());
    ED_ASSERT(worldSpace != nullptr);
    if (dstFormat == format) {
        if (bytes.Count() != 0)
            std::memcpy(vertices, bytes.Data(), bytes.Count());
        *worldSpace = 0;
    } else {
        // Debug trace "OutputVertices(): Dynaset converting from %x to %x",
        // which this build drops.
        ConvertFvf(vertices, 0, dstFormat, bytes.Data(), format, count, transforms, 0);
        *worldSpace = (format & GR_FVF_MATRIX_INDEX) && !(dstFormat & GR_FVF_MATRIX_INDEX) ? 1 : 0;
    }
    if (indexCount != 0) {
        ED_ASSERT(dstIndices != nullptr);
        std::memcpy(dstIndices, indices.Data(), size_t(indexCount) * 2);
    }
}

// A handle of this kind can resolve to any class derived from CGrDynGeometry, so the dynamic_cast
// confirms that the object has the buffers the lock calls work on.
CGrDynaset* DynasetOf(HGrDynaset handle)
{
    ED_ASSERT(handle != nullptr);
    auto* const dynaset = dynamic_cast<CGrDynaset*>(GrDynResolve(handle));
    ED_ASSERT(dynaset != nullptr);
    return dynaset;
}

}  // namespace

// Describes one sub-part that uses one transform. The count covers every index up to the given
// one, so index 4 gives 5; 0xFFFFFFFF is refused because adding one would wrap to 0.
CGrDynGeometry::CGrDynGeometry(uint32_t transformIndex)
{
    ED_ASSERT(transformIndex != 0xFFFFFFFF);
    GrIdRegister(this, GR_KIND_DYNASET);
    paletteSizes.Add(1);
    transformIndices.Add(transformIndex);
    transformCount = transformIndex + 1;
}

// Describes several sub-parts, each with its own palette size. Two sub-parts with sizes 2 and 1
// and indices 0, 3, 5 give three transform entries and a transformCount of 6.
CGrDynGeometry::CGrDynGeometry(uint32_t subParts, const uint32_t* sizes, uint32_t indexCount,
                               const uint32_t* indices)
{
    // Zero sub-parts count as one, so there is at least one palette.
    subParts = subParts == 0 ? 1 : subParts;
    for (uint32_t i = 0; i < subParts; ++i) {
        ED_ASSERT(sizes == nullptr || sizes[i] != 0);
        paletteSizes.Add(sizes != nullptr ? sizes[i] : 1);
    }
    // Reserves at least one entry per sub-part even when fewer indices are passed; entries that
    // receive no index stay 0 and so refer to transform 0.
    const uint32_t entries = indexCount > subParts ? indexCount : subParts;
    transformIndices.GrowZero(entries);
    if (indices != nullptr && indexCount != 0)
        std::memcpy(transformIndices.Data(), indices, size_t(indexCount) * 4);
    // Starting from 0 keeps transformCount at 1 or more, even when no indices were passed.
    uint32_t largest = 0;
    for (uint32_t index : transformIndices)
        largest = index > largest ? index : largest;
    ED_ASSERT(largest != 0xFFFFFFFF);
    transformCount = largest + 1;
    subPartCount = subParts;
    GrIdRegister(this, GR_KIND_DYNASET);
}

// Gives the id back only if one is held, so that lookups by id do not reach a destroyed object.
CGrDynGeometry::~CGrDynGeometry()
{
    if (Id() != GR_ID_NONE)
        GrIdFree(this);
}

uint32_t CGrDynGeometry::GetOwnerTag() const
{
    return 0;
}

// A derived class that does not override this reports geometry without indices.
uint32_t CGrDynGeometry::GetIndexCount() const
{
    return 0;
}

CGrDynGeometry* GrDynResolve(HHandle handle)
{
    return GrIdResolveAs<CGrDynGeometry>(GR_KIND_DYNASET, handle);
}

// The limit is inclusive and applies to the box as a whole: a maximum x of 1000000 is kept, while
// 1000001 clears the bounds on all axes.
void GrDynSetBounds(CGrDynGeometry* source, const Vec3& minimum, const Vec3& maximum)
{
    ED_ASSERT(source != nullptr);
    // Written so that a coordinate that is not a number clears the bounds too.
    const bool within = minimum.x >= -kBoundLimit && minimum.y >= -kBoundLimit && minimum.z >= -kBoundLimit &&
                        maximum.x <= kBoundLimit && maximum.y <= kBoundLimit && maximum.z <= kBoundLimit;
    if (within)
        GrBoundFromBox(&source->bounds, minimum, maximum);
    else
        GrBoundClear(&source->bounds);
}

void GrDynClearBounds(CGrDynGeometry* source)
{
    ED_ASSERT(source != nullptr);
    GrBoundClear(&source->bounds);
}

// Bounds are kept for the geometry as a whole, so each sub-part receives the same one. The
// caller's array needs room for subPartCount entries.
void GrDynGetSubPartBounds(const CGrDynGeometry* source, GrBound* out)
{
    ED_ASSERT(source != nullptr && out != nullptr);
    for (uint32_t i = 0; i < source->subPartCount; ++i)
        out[i] = source->bounds;
}

// Hands out pointers into the geometry's own arrays, not copies; they must not be used after the
// geometry is destroyed.
void GrDynGetPalettes(const CGrDynGeometry* source, const uint32_t** paletteSizes, const uint32_t** transformIndices)
{
    ED_ASSERT(source != nullptr && paletteSizes != nullptr && transformIndices != nullptr);
    *paletteSizes = source->paletteSizes.Data();
    *transformIndices = source->transformIndices.Data();
}

uint32_t GrDynasetGetFvf(uint32_t geometryId)
{
    return SourceOf(geometryId)->GetFvf();
}

uint32_t GrDynasetGetIndexCount(uint32_t geometryId)
{
    return SourceOf(geometryId)->GetIndexCount();
}

uint32_t GrDynasetGetVertexCount(uint32_t geometryId)
{
    return SourceOf(geometryId)->GetVertexCount();
}

// Takes ids instead of handles and goes through the virtual call, so it serves any dynamic
// geometry. For a CGrDynaset the counts must be those the two count queries return.
void GrDynasetOutput(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount, uint16_t* indices,
                     uint32_t geometryId, uint32_t viewId, const GrMatrix* transforms, uint32_t* worldSpace,
                     uint32_t drawFlags)
{
    CGrDynGeometry* const source = SourceOf(geometryId);
    const auto* const view = static_cast<const CGrView*>(GrIdGetLive(GR_KIND_VIEW, viewId));
    source->OutputVertices(vertexCount, vertices, format, indexCount, indices, transforms, GrViewGetMatrix(view),
                           worldSpace, drawFlags);
}

HGrDynaset GrDynasetCreate(GrFvf format, uint32_t transformIndex)
{
    auto* const dynaset = new CGrDynaset(format, transformIndex);
    ED_ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(dynaset, u"HGrDynaset", GR_KEY_GEOMETRY, nullptr, nullptr);
}

// Sets the new vertex count at once and returns the storage for the caller to fill. The pointer
// must not be kept past the next lock, which may move the storage.
void* GrDynasetLockVertices(HGrDynaset handle, uint32_t count)
{
    CGrDynaset* const dynaset = DynasetOf(handle);
    ED_ASSERT(!dynaset->verticesOpen);
    // The product is formed in 64 bits so that the assertion can see an overflow: 200000000
    // vertices of 32 bytes need 6400000000 bytes, which 32 bits would wrap to 2105032704.
    const uint64_t bytes = uint64_t(count) * dynaset->vertexSize;
    ED_ASSERT(bytes <= 0xFFFFFFFFu);
    dynaset->verticesOpen = 1;
    dynaset->vertexCount = count;
    dynaset->bytes.Grow(uint32_t(bytes), uint32_t(bytes));
    return dynaset->bytes.Data();
}

// The bounds come from the caller's two corners; the vertices just written are not examined, so
// the corners have to enclose them.
void GrDynasetUnlockVertices(HGrDynaset handle, const Vec3* minimum, const Vec3* maximum)
{
    CGrDynaset* const dynaset = DynasetOf(handle);
    ED_ASSERT(dynaset->verticesOpen);
    ED_ASSERT(minimum != nullptr && maximum != nullptr);
    dynaset->verticesOpen = 0;
    GrDynSetBounds(dynaset, *minimum, *maximum);
}

// Resizes the index list to count 16-bit entries, independently of the vertex count; the indices
// are not compared with the number of vertices.
uint16_t* GrDynasetLockIndices(HGrDynaset handle, uint32_t count)
{
    CGrDynaset* const dynaset = DynasetOf(handle);
    ED_ASSERT(!dynaset->indicesOpen);
    dynaset->indicesOpen = 1;
    dynaset->indices.Grow(count, count);
    return dynaset->indices.Data();
}

void GrDynasetUnlockIndices(HGrDynaset handle)
{
    CGrDynaset* const dynaset = DynasetOf(handle);
    ED_ASSERT(dynaset->indicesOpen);
    dynaset->indicesOpen = 0;
}

// Replaces the whole list with a copy, so the caller keeps its own array. With a count of 0 the
// storage is released and indices may be null.
void GrDynasetSetIndices(HGrDynaset handle, uint32_t count, const uint16_t* indices)
{
    CGrDynaset* const dynaset = DynasetOf(handle);
    if (count == 0) {
        dynaset->indices.Free();
        return;
    }
    ED_ASSERT(indices != nullptr);
    dynaset->indices.Grow(count, count);
    std::memcpy(dynaset->indices.Data(), indices, size_t(count) * 2);
}
