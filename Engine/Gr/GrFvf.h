// GrFvf: vertex-format codes and the conversion of vertices between them.
//
// A vertex format (GrFvf) is a 32-bit code whose bits say which components a
// vertex has; the components follow one another back to back in the order
// of their bits, so the layout and the size of a vertex follow from the code
// alone:
//
//   bit 0      position        12 bytes  x, y, z
//   bit 1      matrix index     4 bytes  u32 matrix number; conversions read its low byte
//   bit 2      normal          12 bytes  x, y, z
//   bit 3      diffuse colour   4 bytes  ARGB, never changed by a conversion
//   bit 4      tangent         12 bytes  x, y, z
//   bit 5      binormal        12 bytes  x, y, z
//   bit 6      packed frame    12 bytes  packed normal, tangent and binormal words
//   bits 8-15  texture sets     8 bytes each  u, v of set k (bit 8 + k)
//
// Other bits are ignored. Formats use their texture sets from set 0 upward
// without gaps; the sets a format has lie back to back in increasing set
// number. A packed word holds a unit direction as 0x00XXYYZZ, each byte
// floor((v * 0.49999952 + 0.5) * 256) taken from the bits of the float
// v * 0.49999952 + 1.5.
//
// ConvertFvf writes count vertices of one format from vertices of another,
// optionally transformed by a matrix array (GrMatrix): points with their
// translation, directions without it and without renormalising. A
// conversion that drops the matrix index always transforms, each vertex by
// the matrix its index selects. The common format pairs of model data have
// fast paths, registered under the key (destination, source, transform) in
// a table built by static initialisation and only read afterwards; every
// other pair goes through the generic path, which writes the same bytes.
//
// Plain functions on caller-owned buffers; they keep no state and may run on
// any thread once static initialisation is over. Misuse is an assertion.
#pragma once

#include <cstdint>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"

typedef uint32_t GrFvf;

// Component bits.
enum : uint32_t {
    GR_FVF_POSITION = 0x01,
    GR_FVF_MATRIX_INDEX = 0x02,
    GR_FVF_NORMAL = 0x04,
    GR_FVF_DIFFUSE = 0x08,
    GR_FVF_TANGENT = 0x10,
    GR_FVF_BINORMAL = 0x20,
    GR_FVF_PACKED_FRAME = 0x40,
    GR_FVF_TEX0 = 0x100,          // texture set k: GR_FVF_TEX0 << k
    GR_FVF_TEX_MASK = 0xFF00,
};

constexpr uint32_t GR_FVF_MAX_TEX_SETS = 8;

// Bytes of one vertex: the sum of the sizes of the components the code has.
uint32_t GrFvfGetVertexSize(GrFvf format);
// The number of texture sets a format addresses: the index of its highest
// texture bit - 7, 0 without texture bits.
uint32_t GrFvfGetTexSetCount(GrFvf format);
// Bytes of one vertex as geosets and dynamic vertex sets store them: the
// components of bits 0-6 plus 8 bytes per texture set up to the highest one
// (GrFvfGetTexSetCount). Equal to GrFvfGetVertexSize without gaps in the sets.
uint32_t GrFvfGetStoredVertexSize(GrFvf format);
// Byte offset of texture set k in a vertex of format (the sets below k that
// the format has come first).
uint32_t GrFvfGetTexSetOffset(GrFvf format, uint32_t set);
// Position, texture sets 0..texSets-1, the normal when normal is non-zero
// and the matrix index when matrixCount > 1; *vertexSize (may be null)
// receives its vertex size.
GrFvf GrFvfMake(uint32_t normal, uint32_t texSets, uint32_t matrixCount, uint32_t* vertexSize);
// How many matrices a skinning conversion of count stored vertices
// (GrFvfGetStoredVertexSize apart) may select: the highest matrix index
// word + 1 (0xFFFFFFFF for the word 0xFFFFFFFF); 0 without the matrix index.
// The words come from model files: a caller that skins with a matrix array
// checks this against the array's length before converting.
uint32_t GrFvfGetMatrixBound(const void* vertices, GrFvf format, uint32_t count);
// The packed word of a direction. A component outside [-1, 1] is clamped
// first (the bit trick gives an unrelated byte beyond that range).
uint32_t GrFvfPackDirection(const Vec3& v);

// Writes count vertices of dstFormat at dst + dstStart * (its vertex size),
// read from src in srcFormat. Equal formats without transform are moved as
// bytes (the ranges may overlap). Otherwise the effective transform is 0
// when transform is 0 and the source has no matrix index or the destination
// keeps it, else 1; with 1 the destination must not have the matrix index,
// and each vertex is transformed by matrices[low byte of its index], or
// matrices[0] when the source has none. The fast path of the key
// (dstFormat, srcFormat, effective transform) runs when there is one,
// otherwise the generic path.
void ConvertFvf(void* dst, uint32_t dstStart, GrFvf dstFormat, const void* src, GrFvf srcFormat, uint32_t count,
                const GrMatrix* matrices, uint32_t transform);
// The public entry: ConvertFvf with the same arguments.
void GrFvfConvert(void* dst, uint32_t dstStart, GrFvf dstFormat, const void* src, GrFvf srcFormat, uint32_t count,
                  const GrMatrix* matrices, uint32_t transform);
// ConvertFvf through the generic path only (the reference of the fast paths
// in tests and benchmarks); the same checks and byte moves as ConvertFvf.
void GrFvfConvertGeneric(void* dst, uint32_t dstStart, GrFvf dstFormat, const void* src, GrFvf srcFormat,
                         uint32_t count, const GrMatrix* matrices, uint32_t transform);
// Service table entry 15: ConvertFvf with start 0 and transform 0 (the
// matrices serve only a conversion that drops the matrix index).
void GrFvfConvertVertices(void* dst, GrFvf dstFormat, const void* src, GrFvf srcFormat, uint32_t count,
                          const GrMatrix* matrices);
// Service table entry 14: out[i] = a x + b y + c z + d of vertex i's
// position with the plane (a, b, c, d) planes[0], or planes[the vertex's
// whole index word] when the format has the matrix index.
void GrFvfComputeDepths(float* out, const void* vertices, GrFvf format, uint32_t count, const Vec4* planes);
// Rewrites (u, v) of texture set k (< the format's set count) of vertices
// [first, first + count) with the 2-D part of matrix, chosen by its flags:
// exactly 0: u += m03, v += m13 (nothing when both are 0); exactly
// GR_MATRIX_SCALE: u = u m00 + m03, v = v m11 + m13; otherwise
// u = u m00 + v m01 + m03, v = u m10 + v m11 + m13.
void GrFvfTransformTexCoords(void* vertices, uint32_t first, GrFvf format, uint32_t set, uint32_t count,
                             const GrMatrix* matrix);

// The fast-path table -------------------------------------------------------------

// The key of a fast path.
struct GrFvfKey {
    GrFvf dst;
    GrFvf src;
    uint32_t transform;   // the effective transform, 0 or 1
};

// dst ^ (src << 1) ^ (dst >> 4) ^ transform.
uint32_t GrFvfKeyHash(const GrFvfKey& key);
// All three words equal.
bool GrFvfIsEqual(const GrFvfKey& a, const GrFvfKey& b);

// One fast path: a static object that links itself into the table when it
// is constructed and unlinks itself when it is destroyed. A key with
// transform 0 whose source has the matrix index and whose destination does
// not is refused (such a conversion always transforms).
class GrFvfConverter {
public:
    explicit GrFvfConverter(const GrFvfKey& key);
    virtual ~GrFvfConverter();
    GrFvfConverter(const GrFvfConverter&) = delete;
    GrFvfConverter& operator=(const GrFvfConverter&) = delete;

    // Writes count vertices from dst on; the write position after the last
    // must be dstEnd (asserted).
    virtual void Convert(uint8_t* dst, uint8_t* dstEnd, const uint8_t* src, uint32_t count,
                         const GrMatrix* matrices) const = 0;

    const GrFvfKey& Key() const { return m_node.key; }

    // The table's link of a converter (its hash entry first).
    struct Node {
        HashEntry entry;
        GrFvfKey key;
        GrFvfConverter* converter;
    };

private:
    friend const GrFvfConverter* GrFvfNextConverter(const GrFvfConverter* converter);
    Node m_node;
};

// The fast path of a key, or null.
const GrFvfConverter* GrFvfFindConverter(const GrFvfKey& key);
// The converters in registration order: the first, or the next (null at the end).
const GrFvfConverter* GrFvfFirstConverter();
const GrFvfConverter* GrFvfNextConverter(const GrFvfConverter* converter);
