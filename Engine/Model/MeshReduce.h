// MeshReduce: triangle adjacency of indexed meshes and their edge-collapse
// reduction, used by the model unpacker for the reduced index lists of
// geosets and the reduced cloth mesh.
//
// The reduction never moves or creates vertices: each collapse removes one
// endpoint of an edge and re-attaches its triangles to the other, so a
// reduced list indexes the same vertex buffer as the full list. Its error
// is a plane quadric per vertex (area weighted) plus a texture-coordinate
// term plus strong constraint planes along borders and texture seams;
// vertices at one position (seams) collapse together.
//
// Not reentrant: one global visit stamp and one global re-evaluation array
// serve every reduction. The model unpacker, the only caller, is itself
// serialised by its callers, so no lock is taken here.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

// The corner neighbours and coincident-vertex groups of a triangle list.
struct MeshAdjacency {
    // Per index entry 3t + k: the triangle holding the directed edge
    // (w(k+1), w(k)) by vertex index, or -1.
    TArray<int32_t> raw;
    // The same by welded position node (neighbours across texture seams).
    TArray<int32_t> welded;
    // Groups of vertices at one welded position: member count, then the
    // members, for every node with at least two vertices.
    TArray<uint16_t> groups;
};

// One quadric: the ten terms of sum(weight x plane plane^T) of planes
// a x + b y + c z + d = 0, and the summed weight.
struct MeshQuadric {
    float a2, ab, ac, ad, b2, bc, bd, c2, cd, d2;
    float weight;
};

// Welds the vertices within tolerance of each other (the position is the
// first three floats of each vertexSize-byte vertex) and fills adj. Returns
// 1 when a directed welded edge occurs in two triangles (non-manifold
// input), else 0. Indices must be below vertexCount and indexCount a
// multiple of 3.
int MeshReduceBuildAdjacency(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                             uint32_t indexCount, const uint16_t* indices, float tolerance, MeshAdjacency* adj);

// Collapses while the cheapest collapse costs less than threshold, then
// appends the surviving triangles (input order, current vertex numbers) to
// out. format is the engine vertex format of the vertices (bit 0x100: the
// first texture set is present); protectedList names vertices never removed.
void MeshReduceToThreshold(uint32_t format, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                           const uint16_t* indices, uint32_t protectedCount, const uint16_t* protectedList,
                           const MeshAdjacency* adj, float threshold, float borderWeight, float seamWeight,
                           TArray<uint16_t>* out);

// The same, making at most ((indexCount / 3) - e) >> 1 collapses (of the
// unsigned difference).
void MeshReduceByCount(uint32_t format, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t protectedCount, const uint16_t* protectedList,
                       const MeshAdjacency* adj, uint32_t e, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out);
