// MdlFvf: the vertex formats of model files and their engine form.
//
// A file vertex format is a uint32 of component bits: bit 0 position
// (3 float32), bit 1 bone index (uint32), bit 2 normal (3 float32), bit 3 a
// 4-byte component, bits 4-11 texture-coordinate sets 1-8 (2 float32 each),
// bits 12 and 13 two further 3-float32 vectors. Its engine form (GrFvf)
// keeps bits 0-3, moves bits 12-13 to bits 4-5 and bits 4-11 to bits 8-15.
// Vertices are stored in the engine form: components interleaved in the
// order of their engine bits, each at the size of the format restricted to
// the bits below its own.
//
// Shared by the geometry reader, the unpacker, the texture module and model
// combination. Plain functions; misuse is an assertion.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrFvf.h"

// The components of the engine form are the graphics engine's (GR_FVF_*):
// the bone index is GR_FVF_MATRIX_INDEX, the 4-byte component GR_FVF_DIFFUSE
// and the two further vectors GR_FVF_TANGENT and GR_FVF_BINORMAL.

// The engine format of a file vertex format.
GrFvf MdlFvfToEngine(uint32_t fileFormat);
// Bytes per vertex of an engine format (bits 0-5 and 8-15; model formats never
// carry the packed frame). The readers use it without linking the engine.
uint32_t MdlFvfVertexSize(GrFvf format);
// The file format of position plus texSets (0-8) texture sets, with a normal,
// the first and second further vectors as asked, and the bone index when
// forced or when more than one bone is used; *vertexSize (may be null)
// receives the vertex size of its engine form.
uint32_t MdlFvfMake(bool normal, bool vector1, bool vector2, bool forceBoneIndex, uint32_t texSets,
                    uint32_t boneCount, uint32_t* vertexSize);
// The offset of component bit (a single engine bit) within a vertex of format.
uint32_t MdlFvfComponentOffset(GrFvf format, uint32_t bit);

// The packed sources of MdlFvfInterleave; a component the format has needs
// its source (count elements back to back).
struct MdlFvfSources {
    const float* position = nullptr;
    const float* normal = nullptr;
    const float* vector1 = nullptr;
    const float* vector2 = nullptr;
    const float* texSets[8] = {};
};

// Writes count vertices of format, stride bytes apart, from the packed
// sources; with the bone index, the first groupSizes[0] vertices get 0, the
// next group's 1, and so on, never past count. A component that does not
// fit in the stride is an assertion.
void MdlFvfInterleave(void* dst, GrFvf format, uint32_t stride, uint32_t count, const MdlFvfSources& sources,
                      uint32_t groupCount, const uint32_t* groupSizes);
// True when every texture coordinate of vertices a and b (format with at
// least one texture set, vertexSize bytes) differs by at most 1/256.
bool MdlFvfSameTexCoords(GrFvf format, uint32_t vertexSize, const void* a, const void* b);
