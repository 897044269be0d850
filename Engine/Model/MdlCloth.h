// MdlCloth: the cloth pieces of packed model files, turned into the records
// the model loader hands to the graphics engine's cloth object: distance
// constraints with rest lengths and, unless a record asks otherwise, a
// reduced cloth mesh (count-driven mesh reduction) with the binding of
// every vertex it drops to a reduced triangle. A reduced mesh with an edge
// not connected to a locked (pinned) vertex is dropped.
//
// Vertices below the locked count are locked; the others are free. Runs on
// the unpacker's thread and shares the mesh reduction's global state (see
// MeshReduce.h): not reentrant.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Model/MeshReduce.h"

// Packed record flags.
constexpr uint8_t MDL_CLOTH_NO_REDUCED = 0x02;    // no reduced mesh (also set when none is kept)
constexpr uint8_t MDL_CLOTH_ALL_WORDS = 0x40;     // the word table covers every vertex, else the locked ones
constexpr uint32_t MDL_CLOTH_PACKED_HEAD = 31;    // bytes of a packed record's head
constexpr uint32_t MDL_CLOTH_UNPACKED_HEAD = 46;  // bytes of an unpacked record's head

// Unpacks the cloth section: head is its 8-byte head (uint32 packed size S,
// uint32 cloth count), records the S bytes that follow. Appends to out the
// unpacked section (uint32 size of what follows the 8-byte head, uint32
// count, the unpacked records). Returns 1, or 0 (logged, out unchanged)
// when the count is 0 or a record's counts do not fit the S bytes.
int MdlBloatCloth(const void* head, const void* records, TArray<uint8_t>* out);

// The distance constraints of a mesh: every triangle edge and, with
// bending, the pair of far vertices of two triangles sharing an edge by
// vertex index (adj from MeshReduceBuildAdjacency of this mesh), in the
// order first met, as (smaller, larger) pairs; pairs of two locked vertices
// are left out. Rest lengths are the exact distances.
void MdlClothConstraints(uint32_t vertexCount, uint32_t vertexSize, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t lockedCount, const MeshAdjacency* adj, bool bending,
                         TArray<uint16_t>* pairs, TArray<float>* restLengths);

// Reduces a cloth mesh (locked vertices protected, e = indexCount / 6) and
// renumbers it: locked vertices keep their numbers, then the reduced list's
// vertices in order of use, then the rest of the full list's. Fills the
// renumbered vertices (vertexCount x vertexSize bytes), the renumbered
// full and reduced index lists, renumber[old] = new, and, for each vertex
// from *reducedVertexCount on, three binding weights and the reduced
// triangle they refer to.
void MdlClothReduce(uint32_t vertexCount, uint32_t vertexSize, uint32_t format, const void* vertices,
                    uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount, const MeshAdjacency* adj,
                    uint32_t* reducedVertexCount, TArray<uint8_t>* outVertices, TArray<uint16_t>* fullIndices,
                    TArray<uint16_t>* reducedIndices, TArray<uint16_t>* renumber, TArray<float>* bindWeights,
                    TArray<uint16_t>* bindTriangles);

// 1 when the mesh has triangles, a locked vertex, every locked vertex in a
// triangle and every edge reachable from a locked vertex; else 0 (an
// unreachable edge is logged).
int MdlClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices, uint32_t lockedCount);
