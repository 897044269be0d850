// GrGeo: geosets, the engine's static geometry, and the casts against them.
//
// A geoset is one vertex array in one vertex format (GrFvf.h) and one list
// of 16-bit triangle indices, with its vertices divided into palettes
// (matrix groups) for skinned meshes. It is two id objects: the geoset
// itself (kind 4, the index set a back end loads), holding the indices and
// the palettes, and its vertex data (kind 5, the vertex set), which several
// geosets may share. Back ends read both by id through service entries 16
// and 17; models draw geosets as parts, combine them and cast at them.
//
// Invariants:
// - The format has the position bit. More than one palette requires the
//   matrix-index bit; the vertices of such a geoset are sorted by palette,
//   and the index word that follows a vertex's position is its palette
//   number, below the palette count. The palette vertex counts add up to the
//   vertex count. So every active vertex's palette is an active palette:
//   the matrix a skinning conversion selects for it is one of the part's
//   (one per active palette, GrModel).
// - Every index is below the active vertex count, which is at most the
//   vertex count: the back ends and the casts never read outside the
//   vertices. Geosets come from model files, so these are checked as data:
//   a creation or index change that breaks one logs "GrGeo: invalid geoset
//   data: %s" and fails (no geoset, or indices unchanged).
// - Palette sizes are 1 to GR_GEO_MAX_PALETTE_SIZE (the transforms a
//   palette's matrix blends, GrCombiner); palette i takes the next
//   paletteSizes[i] transform indices, and there are at least as many
//   transform indices as all palette sizes together (and as palettes); the
//   transform count is the largest index + 1. A creation whose sizes name
//   more transform indices than it gives is refused as invalid data: the
//   combiner would read past the indices.
// - A geoset holds one reference to its vertex data; the data lives while a
//   geoset uses it. Destroying either releases its id on every device slot.
//
// Ownership flags (creation and GrGeosetSetIndices): GR_GEO_OWN_INDICES
// hands the index block, GR_GEO_OWN_VERTICES the vertex block (MemAlloc
// blocks at least as large as their data) to the geoset, which frees them;
// also when the call fails. Without a flag the data is copied.
//
// Main thread only (the thread of the main event context; back ends call
// the services from within a submission on it). The casts share one scratch
// buffer and run one at a time. Programming errors are assertions.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/grint.h"

// Ownership flags.
enum : uint32_t {
    GR_GEO_OWN_INDICES = 0x1,
    GR_GEO_OWN_VERTICES = 0x2,
};

// The most transforms one palette blends.
constexpr uint32_t GR_GEO_MAX_PALETTE_SIZE = 4;

// The vertex data of one or more geosets (kind 5).
class CGrGeoVertices final : public CGrIdObject {
public:
    CGrGeoVertices();
    ~CGrGeoVertices() override;

    GrFvf format = 0;
    TArray<uint8_t> bytes{256};   // vertexCount x the geoset's vertex size
    uint32_t vertexCount = 0;
};

// A geoset (kind 4).
class CGrGeoset final : public CGrIdObject {
public:
    CGrGeoset();
    ~CGrGeoset() override;

    TArray<uint16_t> indices{128};          // triangles: consecutive triples
    uint32_t activePaletteCount = 1;        // palettes in use
    uint32_t activeVertexCount = 0;         // leading vertices in use
    CGrGeoVertices* vertices = nullptr;     // one reference held
    uint32_t vertexSize = 0;                // GrFvfGetStoredVertexSize of the format
    TArray<uint32_t> paletteVertexCounts;   // one per palette
    TArray<uint32_t> paletteSizes;          // one per palette, each >= 1
    TArray<uint32_t> transformIndices;      // the palettes' transform indices one after another
    uint32_t transformCount = 1;            // largest transform index + 1
};

// Creation ------------------------------------------------------------------------

// A geoset of one palette as a handle ("HGrGeoset", 'grgm'); null when the
// data are invalid (logged). The calling thread must be interactive.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags);
// The same with paletteCount palettes (0 is taken as 1), their sizes (null:
// all 1) and transformIndexCount transform indices (null: all 0; at least
// one per palette is kept).
HGrGeoset GrGeosetCreateEx(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t paletteCount, const uint32_t* paletteSizes,
                           uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags);
// A geoset with its own index list over the vertex data and the palettes
// of an existing one (lower levels of detail of a mesh); null when an index
// is not below the existing geoset's active vertex count (logged).
HGrGeoset GrGeosetCreateShared(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t flags);
// As GrGeosetCreate, but the object itself with one reference held by the
// caller and no handle (fonts); null when the data are invalid.
CGrGeoset* GrGeosetNew(uint32_t vertexCount, GrFvf format, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t flags);
// A geoset for combining parts, one reference held by the caller: format
// GrFvfMake(1, texSets, 1), vertices and indices sized to the counts (zeros)
// for the caller to fill, one palette of all vertices.
CGrGeoset* GrGeosetCreateForCombine(uint32_t vertexCount, uint32_t texSets, uint32_t indexCount,
                                    uint8_t** vertexBytes, GrFvf* format, uint16_t** indices);
// The geoset of a handle (asserting, as GrIdResolve).
CGrGeoset* GrGeosetFromHandle(HGrGeoset geoset);

// Changes -------------------------------------------------------------------------

// Replaces the index list and the active vertex count, recounts the active
// palettes (those starting at or before the active vertex count) and
// releases the geoset's id on every device so that the back ends fetch the
// new indices. False, indices unchanged, when the active vertex count
// exceeds the vertices or an index is not below it (logged).
bool GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t activeVertexCount,
                        uint32_t flags);
// One step of combining parts into one geoset: converts the geoset's
// vertices into dst at *vertexPos (transformed by matrices when given), runs
// the texture matrix over set 0 of them when dstFormat has sets, copies the
// indices to dstIndices at *indexPos plus *vertexPos, and advances both
// positions. The destination stays within 65,536 vertices (asserted).
void GrGeosetWriteVertices(const CGrGeoset* geoset, void* dst, GrFvf dstFormat, uint16_t* dstIndices,
                           uint32_t* vertexPos, uint32_t* indexPos, const GrMatrix* matrices,
                           const GrMatrix* texMatrix);
// When the geoset's own format has fewer than set + 1 texture sets: writes
// (u, v), or (0, 0), into set of each of the geoset's vertices in dst (its
// first vertex there, dstStride bytes apart). dstFormat must have the set.
void GrGeosetFillTexSet(const CGrGeoset* geoset, void* dst, GrFvf dstFormat, uint32_t dstStride, float u, float v,
                        uint32_t set);
void GrGeosetZeroTexSet(const CGrGeoset* geoset, void* dst, GrFvf dstFormat, uint32_t dstStride, uint32_t set);

// Queries -------------------------------------------------------------------------

// The bounds of each active palette's vertices into out[i]; returns the
// active palette count.
uint32_t GrGeosetGetGroupBounds(const CGrGeoset* geoset, GrBound* out);
// The palette sizes and transform indices (pointers into the geoset).
void GrGeosetGetGroupArrays(const CGrGeoset* geoset, const uint32_t** paletteSizes,
                            const uint32_t** transformIndices);
uint32_t GrGeosetGetGroupCount(const CGrGeoset* geoset);    // active palettes
uint32_t GrGeosetGetVertexCount(const CGrGeoset* geoset);   // active vertices
uint32_t GrGeosetGetIndexCount(const CGrGeoset* geoset);
uint32_t GrGeosetGetRefBound(const CGrGeoset* geoset);      // transform count
void GrGeosetGetIds(const CGrGeoset* geoset, uint32_t* geosetId, uint32_t* vertexDataId);
uint32_t GrGeosetGetVertexDataId(const CGrGeoset* geoset);

// Service table entries --------------------------------------------------------------

// 16: the index count, indices and active vertex count of geoset id (kind 4).
void GrGeosetGetIndexInfo(uint32_t geosetId, uint32_t* indexCount, const uint16_t** indices, uint32_t* vertexCount);
// 17: the vertex count, bytes and format of vertex-data id (kind 5).
void GrGeosetGetInfo(uint32_t vertexDataId, uint32_t* vertexCount, const uint8_t** vertices, GrFvf* format);

// Casts ----------------------------------------------------------------------------
// A ray, a cone (radius slope x distance) or a cylinder (radius r) from
// origin along direction, against the triangles of the active vertices that
// face it. nearest is a running distance along direction (in units of its
// length); a cast only lowers it and answers 1 when it did. Vertices are
// transformed by their palette's matrix, or one matrix for all.

// Handle forms, with the top of the model stack (stack 2) as the one matrix.
// Slope or radius 0 casts the ray.
uint32_t GrGeosetCastCone(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float slope, float* nearest);
uint32_t GrGeosetCastCylinder(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius,
                              float* nearest);
// Appends the three untransformed corner positions of every triangle the
// ray (radius 0) or the cylinder touches.
void GrGeosetCollectHits(HGrGeoset geoset, const Vec3& origin, const Vec3& direction, float radius,
                         TArray<Vec3>* positions);
// Model forms: matrices per palette (ConeCast), or per palette when
// perPalette is set and else one (RayCast). Slope 0 casts the ray.
uint32_t GrGeosetConeCast(const CGrGeoset* geoset, const GrMatrix* matrices, const Vec3& origin,
                          const Vec3& direction, float slope, float* nearest);
uint32_t GrGeosetRayCast(const CGrGeoset* geoset, const GrMatrix* matrices, uint32_t perPalette, const Vec3& origin,
                         const Vec3& direction, float* nearest);
