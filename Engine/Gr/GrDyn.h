// GrDyn: dynamic geometry sources and dynamic vertex sets.
//
// A dynamic geometry source (kind 2) produces its vertices and indices at
// the moment a back end draws it, through six operations in a fixed slot
// order (the destructor, then GetOwnerTag, GetFvf, OutputVertices,
// GetIndexCount, GetVertexCount); the back ends reach them by id through
// service entries 10 to 13. Five kinds share the base: dynamic vertex sets
// (below), cloth, particle clouds, lightning bolts and streaks. All are
// reached by handles with the key 'grgm', which geosets share; a source is
// told apart by its kind (2, a geoset's is 4).
//
// A dynamic vertex set (HGrDynaset) is a vertex buffer and a 16-bit index
// buffer that the caller refills between a lock and an unlock, and that a
// model part draws as they stand. Buffers only grow; a lock to fewer
// elements keeps the leading content; locked pointers stay valid until the
// next lock of the same buffer or the destruction.
//
// Invariants:
// - A source has at least one sub-part, palette sizes of at least 1 and at
//   least as many transform indices as sub-parts; the transform count is
//   the largest index + 1.
// - Bounds are in the source's own space; corners beyond +-1e6 clear them.
// - What OutputVertices writes is exactly GetVertexCount vertices and
//   GetIndexCount indices (asserted).
//
// Main thread only; misuse is an assertion.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/grint.h"

// Bit of OutputVertices' draw flags: halve every byte of each colour.
constexpr uint32_t GR_DYN_DRAW_HALF_COLOUR = 0x2000;

// The base of every dynamic geometry source.
class CGrDynGeometry : public CGrIdObject {
public:
    // One sub-part using model transform transformIndex.
    explicit CGrDynGeometry(uint32_t transformIndex);
    // subPartCount sub-parts (0 is taken as 1) with their palette sizes
    // (null: all 1; each given one non-zero) and indexCount transform indices
    // (raised to the sub-part count; null: all 0).
    CGrDynGeometry(uint32_t subPartCount, const uint32_t* paletteSizes, uint32_t indexCount,
                   const uint32_t* transformIndices);
    // Slot 0: releases the id on every device and in its table.
    ~CGrDynGeometry() override;

    // Slot 1: the tag of the model that last used the source (0 by default).
    virtual uint32_t GetOwnerTag() const;
    // Slot 2: the vertex format of the output.
    virtual GrFvf GetFvf() const = 0;
    // Slot 3: writes vertexCount vertices of format and indexCount indices;
    // transforms are the model part's matrices, view the view's matrix;
    // *worldSpace is set to 1 when the vertices already carry the model
    // transforms, else 0.
    virtual void OutputVertices(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount,
                                uint16_t* indices, const GrMatrix* transforms, const GrMatrix* view,
                                uint32_t* worldSpace, uint32_t drawFlags) = 0;
    // Slot 4: the indices OutputVertices writes (0 by default).
    virtual uint32_t GetIndexCount() const;
    // Slot 5: the vertices OutputVertices writes.
    virtual uint32_t GetVertexCount() const = 0;

    GrBound bounds{};
    TArray<uint32_t> paletteSizes{4};
    TArray<uint32_t> transformIndices{4};
    uint32_t transformCount = 1;
    uint32_t subPartCount = 1;
};

// The source behind a handle: a null object asserts; another kind logs
// "Unexpected type on id object.  Expected 2, got %u." and asserts.
CGrDynGeometry* GrDynResolve(HHandle handle);
// Bounds from two corners when every coordinate lies within +-1e6 (minimum
// >= -1e6, maximum <= 1e6), else cleared.
void GrDynSetBounds(CGrDynGeometry* source, const Vec3& minimum, const Vec3& maximum);
void GrDynClearBounds(CGrDynGeometry* source);
// The bounds once per sub-part into out.
void GrDynGetSubPartBounds(const CGrDynGeometry* source, GrBound* out);
// The palette sizes and transform indices (pointers into the source).
void GrDynGetPalettes(const CGrDynGeometry* source, const uint32_t** paletteSizes, const uint32_t** transformIndices);

// Service table entries 10-13 (geometry ids of kind 2) ---------------------------------

uint32_t GrDynasetGetFvf(uint32_t geometryId);
uint32_t GrDynasetGetIndexCount(uint32_t geometryId);
uint32_t GrDynasetGetVertexCount(uint32_t geometryId);
// Slot 3 of the source with the matrix of view viewId (kind 3).
void GrDynasetOutput(uint32_t vertexCount, void* vertices, GrFvf format, uint32_t indexCount, uint16_t* indices,
                     uint32_t geometryId, uint32_t viewId, const GrMatrix* transforms, uint32_t* worldSpace,
                     uint32_t drawFlags);

// Dynamic vertex sets ----------------------------------------------------------------

// A vertex set of format using model transform transformIndex, empty
// ("HGrDynaset", 'grgm'). The calling thread must be interactive.
HGrDynaset GrDynasetCreate(GrFvf format, uint32_t transformIndex);
// Opens the vertices (not open yet), sizes them to count vertices (keeping
// the leading bytes) and returns them.
void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count);
// Closes the vertices (open) and sets the bounds from the two corners.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3* minimum, const Vec3* maximum);
// Opens the indices (not open yet), sizes them to count (keeping the
// leading ones) and returns them.
uint16_t* GrDynasetLockIndices(HGrDynaset dynaset, uint32_t count);
// Closes the indices (open).
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Copies count indices into the index buffer; count 0 frees it. The open
// flag is not looked at.
void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t* indices);
