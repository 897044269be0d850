// GrFvf: vertex sizes, the conversion's generic path and its fast paths.
//
// One per-vertex routine (ConvertVertex) states the conversion rule. The
// generic path runs it with the formats as run-time values, testing every
// component of every vertex; each fast path runs it as a template over a key
// fixed at compile time, so that its component tests and offsets fold into a
// straight loop over fixed-size records. Both therefore write the same bytes
// by construction; this file is built without floating-point contraction so
// that the compiler cannot round the two differently either.

#include "Engine/Gr/GrFvf.h"

#include <cstring>

#include "Base/rtl/Ed.h"

namespace {

// Indexed by format bits 0-3: position 12, matrix index 4, normal 12, diffuse 4. Entry 7
// (position, matrix index, normal) is 12 + 4 + 12 = 28. A change to a component's size must be
// made here and in LayoutOf together.
constexpr uint32_t kLowSizes[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
// Indexed by bits 4-6, 12 bytes for each set bit; entry 3 (tangent and binormal) is 24.
constexpr uint32_t kFrameSizes[8] = {0, 12, 12, 24, 12, 24, 24, 36};
// Indexed by four texture bits at a time, 8 bytes per set bit. VertexSize uses it twice, for bits
// 8-11 and bits 12-15.
constexpr uint32_t kTexSizes[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

// 1048575 / 2097152: v * kPackScale + 1.5 keeps v in [-1, 1] within [1, 2),
// where the float's top eight mantissa bits are the packed byte.
constexpr float kPackScale = 1048575.0f / 2097152.0f;

// Sums table entries instead of walking the components. Format 0x337 gives 28 + 24 + 16 + 0 = 68
// bytes. Bit 7 and the bits above 15 are masked out. Gaps in the texture sets take no room here,
// unlike in GrFvfGetStoredVertexSize.
constexpr uint32_t VertexSize(uint32_t format)
{
    return kLowSizes[format & 0xF] + kFrameSizes[(format >> 4) & 0x7] + kTexSizes[(format >> 8) & 0xF] +
           kTexSizes[(format >> 12) & 0xF];
}

// Byte offsets of the components in a vertex of one format (meaningful for
// the components the format has).
struct Layout {
    uint32_t size;
    uint32_t index;
    uint32_t normal;
    uint32_t diffuse;
    uint32_t tangent;
    uint32_t binormal;
    uint32_t packed;
    // Entry k belongs to texture bit 8 + k, not to the k-th set present, so a format with gaps
    // still finds its sets by number.
    uint32_t tex[GR_FVF_MAX_TEX_SETS];
};

// Walks the components in bit order, noting the running offset before adding the size. For 0x337:
// matrix index at 12, normal 16, tangent 28, binormal 40, sets 0 and 1 at 52 and 60, size 68. A
// component the format lacks gets the offset of whatever follows it, so callers must test the
// format bit before using an offset.
constexpr Layout LayoutOf(uint32_t format)
{
    Layout l{};
    uint32_t at = (format & GR_FVF_POSITION) ? 12 : 0;
    l.index = at;
    at += (format & GR_FVF_MATRIX_INDEX) ? 4 : 0;
    l.normal = at;
    at += (format & GR_FVF_NORMAL) ? 12 : 0;
    l.diffuse = at;
    at += (format & GR_FVF_DIFFUSE) ? 4 : 0;
    l.tangent = at;
    at += (format & GR_FVF_TANGENT) ? 12 : 0;
    l.binormal = at;
    at += (format & GR_FVF_BINORMAL) ? 12 : 0;
    l.packed = at;
    at += (format & GR_FVF_PACKED_FRAME) ? 12 : 0;
    for (uint32_t k = 0; k < GR_FVF_MAX_TEX_SETS; ++k) {
        l.tex[k] = at;
        at += (format & (GR_FVF_TEX0 << k)) ? 8 : 0;
    }
    l.size = at;
    return l;
}

// The tables and the walk state the component sizes independently, so they are checked against
// each other at compile time: 84 bytes for 0xF37 and 132 for 0xFFFF, which has every component.
static_assert(LayoutOf(0xF37).size == VertexSize(0xF37) && LayoutOf(0xFFFF).size == VertexSize(0xFFFF));

// A conversion key known only at run time (the generic path) ...
struct RuntimeKey {
    uint32_t D;
    uint32_t S;
    uint32_t E;
    // Both layouts are worked out once per conversion call, not once per vertex.
    Layout d;
    Layout s;
};

// ... and one fixed at compile time (a fast path). Both are read through the
// same member names, so ConvertVertex serves both.
template <uint32_t kD, uint32_t kS, uint32_t kE>
struct FixedKey {
    // Being static constants, these let tests such as k.D & bit and offsets such as k.d.normal be
    // resolved while compiling, though ConvertVertex is written as if they were ordinary fields.
    static constexpr uint32_t D = kD;
    static constexpr uint32_t S = kS;
    static constexpr uint32_t E = kE;
    static constexpr Layout d = LayoutOf(kD);
    static constexpr Layout s = LayoutOf(kS);
};

// Goes through memcpy because the vertex bytes need not have the alignment of a Vec3, and reading
// them through a cast pointer would break the aliasing rules.
inline Vec3 Load3(const uint8_t* p)
{
    Vec3 v;
    std::memcpy(&v, p, 12);
    return v;
}

inline void Store3(uint8_t* p, const Vec3& v)
{
    std::memcpy(p, &v, 12);
}

// The matrix is applied to a column vector: the fourth entry of each row is the translation.
inline Vec3 Point(const GrMatrix* m, const Vec3& v)
{
    return Vec3{m->m[0][0] * v.x + m->m[0][1] * v.y + m->m[0][2] * v.z + m->m[0][3],
                m->m[1][0] * v.x + m->m[1][1] * v.y + m->m[1][2] * v.z + m->m[1][3],
                m->m[2][0] * v.x + m->m[2][1] * v.y + m->m[2][2] * v.z + m->m[2][3]};
}

// Leaves out the fourth column, so moving a model does not change its normals. The length is not
// restored: a matrix that scales by 2 yields directions twice as long.
inline Vec3 Direction(const GrMatrix* m, const Vec3& v)
{
    return Vec3{m->m[0][0] * v.x + m->m[0][1] * v.y + m->m[0][2] * v.z,
                m->m[1][0] * v.x + m->m[1][1] * v.y + m->m[1][2] * v.z,
                m->m[2][0] * v.x + m->m[2][1] * v.y + m->m[2][2] * v.z};
}

// Maps -1 to 0, 0 to 128 and 1 to 255 without a float-to-integer conversion. The clamp must come
// first, because a sum outside [1, 2) has another exponent and its mantissa bits no longer follow
// the value.
inline uint32_t PackByte(float v)
{
    v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    // With a scale of exactly 0.5, an input of 1 would give 2.0, whose mantissa is zero, and pack
    // to 0. The slightly smaller scale gives about 1.9999995, which packs to 255.
    const float t = v * kPackScale + 1.5f;
    uint32_t bits;
    std::memcpy(&bits, &t, 4);
    // A float has 23 mantissa bits; shifting by 15 leaves the top eight in the low byte, and the
    // mask removes the exponent.
    return (bits >> 15) & 0xFF;
}

// The direction (1, 0, -1) packs to 0x00FF8000; the top byte stays zero.
inline uint32_t Pack(const Vec3& v)
{
    return (PackByte(v.x) << 16) | (PackByte(v.y) << 8) | PackByte(v.z);
}

// A source direction (normal, tangent, binormal) as written: transformed
// without translation when the key transforms.
template <class K>
[[gnu::always_inline]] inline Vec3 SourceDirection(const K& k, const uint8_t* s, uint32_t offset, const GrMatrix* m)
{
    // Loads without testing the format, so the source must have this component. ConvertVertex
    // checks for all three directions before it calls this.
    const Vec3 v = Load3(s + offset);
    return k.E ? Direction(m, v) : v;
}

template <class K>
[[gnu::always_inline]] inline void ConvertDirection(const K& k, uint32_t bit, uint8_t* d, uint32_t dOffset,
                                                    const uint8_t* s, uint32_t sOffset, const GrMatrix* m)
{
    // The destination bit is tested first because without it dOffset is the place of a later
    // component, or the end of the vertex, and a write there would do damage.
    if (!(k.D & bit))
        return;
    if (!(k.S & bit))
        std::memset(d + dOffset, 0, 12);
    else if (k.E)
        Store3(d + dOffset, Direction(m, Load3(s + sOffset)));
    else
        std::memcpy(d + dOffset, s + sOffset, 12);
}

// A component copied as it stands, written as zeros when only the
// destination has it, left out when the destination lacks it.
template <class K>
[[gnu::always_inline]] inline void CopyOrZero(const K& k, uint32_t bit, uint8_t* d, const uint8_t* s, uint32_t bytes)
{
    if (!(k.D & bit))
        return;
    if (k.S & bit)
        std::memcpy(d, s, bytes);
    else
        std::memset(d, 0, bytes);
}

// One vertex, components in bit order. A component only the source has is
// skipped; one only the destination has is written as zeros, except the
// packed frame, which is built from the source's three directions when it
// has all three.
template <class K>
[[gnu::always_inline]] inline void ConvertVertex(const K& k, uint8_t* d, const uint8_t* s, const GrMatrix* matrices)
{
    // Stays null without a transform; the helpers read it only when k.E is set.
    const GrMatrix* m = nullptr;
    // The index is a single byte, so one conversion can reach at most 256 matrices, numbers 0 to
    // 255.
    if (k.E)
        m = (k.S & GR_FVF_MATRIX_INDEX) ? &matrices[s[k.s.index]] : matrices;

    if (k.D & GR_FVF_POSITION) {
        if (!(k.S & GR_FVF_POSITION))
            std::memset(d, 0, 12);
        else if (k.E)
            Store3(d, Point(m, Load3(s)));
        else
            std::memcpy(d, s, 12);
    }
    CopyOrZero(k, GR_FVF_MATRIX_INDEX, d + k.d.index, s + k.s.index, 4);
    ConvertDirection(k, GR_FVF_NORMAL, d, k.d.normal, s, k.s.normal, m);
    CopyOrZero(k, GR_FVF_DIFFUSE, d + k.d.diffuse, s + k.s.diffuse, 4);
    ConvertDirection(k, GR_FVF_TANGENT, d, k.d.tangent, s, k.s.tangent, m);
    ConvertDirection(k, GR_FVF_BINORMAL, d, k.d.binormal, s, k.s.binormal, m);
    if (k.D & GR_FVF_PACKED_FRAME) {
        // A partial set of directions is not packed: if one of the three is missing, all three
        // words are written as zero.
        constexpr uint32_t kFrame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL;
        if (k.S & GR_FVF_PACKED_FRAME) {
            std::memcpy(d + k.d.packed, s + k.s.packed, 12);
        } else if ((k.S & kFrame) == kFrame) {
            // The word order is normal, tangent, binormal. Transformed directions are packed at
            // the length the matrix gives them, so a component that a scale pushes past 1 is
            // clamped by PackByte.
            const uint32_t words[3] = {Pack(SourceDirection(k, s, k.s.normal, m)),
                                       Pack(SourceDirection(k, s, k.s.tangent, m)),
                                       Pack(SourceDirection(k, s, k.s.binormal, m))};
            std::memcpy(d + k.d.packed, words, 12);
        } else {
            std::memset(d + k.d.packed, 0, 12);
        }
    }
    for (uint32_t set = 0; set < GR_FVF_MAX_TEX_SETS; ++set)
        CopyOrZero(k, GR_FVF_TEX0 << set, d + k.d.tex[set], s + k.s.tex[set], 8);
}

// The table: made by the first converter's registration, destroyed after
// the last converter has unlinked itself (statics die in reverse order).
HashRegistry& TheTable()
{
    static HashRegistry table(8);
    return table;
}

// The cast relies on the node having been added to the table by its own address. Null passes
// through, which lets the iteration functions report the end of the table.
const GrFvfConverter* ConverterOf(const void* node)
{
    return node ? static_cast<const GrFvfConverter::Node*>(node)->converter : nullptr;
}

template <uint32_t kD, uint32_t kS, uint32_t kE>
class CFastPath final : public GrFvfConverter {
public:
    // Constructing the object is what registers it: the base constructor links it into the table
    // under the template's key.
    CFastPath() : GrFvfConverter(GrFvfKey{kD, kS, kE}) {}

    void Convert(uint8_t* dst, uint8_t* dstEnd, const uint8_t* src, uint32_t count,
                 const GrMatrix* matrices) const override
    {
        // The key holds no data, so the offsets and strides in the loop are constants of this
        // instantiation. With kE 0 the matrices are not read and may be null.
        constexpr FixedKey<kD, kS, kE> k{};
        for (uint32_t i = 0; i < count; ++i) {
            ConvertVertex(k, dst, src, matrices);
            dst += k.d.size;
            src += k.s.size;
        }
        // The caller worked out dstEnd from VertexSize while the loop advances by LayoutOf's size,
        // so this also catches a disagreement between the two.
        ED_ASSERT(dst == dstEnd);
    }
};

// The 44 fast paths in registration order: drop normal, zero normal,
// matrix 0, skin, the texture-set variants, then pack and skin-and-pack.
CFastPath<0x001, 0x005, 0> g_fast01;
CFastPath<0x005, 0x001, 0> g_fast02;
// Skinning: 28-byte vertices become 24-byte ones, the matrix index being used up.
CFastPath<0x005, 0x007, 1> g_fast03;
CFastPath<0x101, 0x105, 0> g_fast04;
CFastPath<0x105, 0x101, 0> g_fast05;
// Equal formats reach the table only when a transform is asked for; without one, Convert has
// already moved the bytes and returned.
CFastPath<0x105, 0x105, 1> g_fast06;
CFastPath<0x101, 0x103, 1> g_fast07;
CFastPath<0x105, 0x107, 1> g_fast08;
CFastPath<0x301, 0x305, 0> g_fast09;
CFastPath<0x305, 0x301, 0> g_fast10;
CFastPath<0x305, 0x305, 1> g_fast11;
CFastPath<0x305, 0x307, 1> g_fast12;
CFastPath<0x701, 0x705, 0> g_fast13;
CFastPath<0x705, 0x701, 0> g_fast14;
CFastPath<0x705, 0x705, 1> g_fast15;
CFastPath<0x705, 0x707, 1> g_fast16;
CFastPath<0xF01, 0xF05, 0> g_fast17;
CFastPath<0xF05, 0xF01, 0> g_fast18;
CFastPath<0xF05, 0xF05, 1> g_fast19;
CFastPath<0xF05, 0xF07, 1> g_fast20;
// From here the pairs differ in their texture sets; this one drops set 0.
CFastPath<0x005, 0x105, 0> g_fast21;
CFastPath<0x005, 0x305, 0> g_fast22;
CFastPath<0x005, 0x705, 0> g_fast23;
CFastPath<0x005, 0xF05, 0> g_fast24;
CFastPath<0x005, 0x107, 1> g_fast25;
CFastPath<0x005, 0x307, 1> g_fast26;
CFastPath<0x005, 0x707, 1> g_fast27;
CFastPath<0x005, 0xF07, 1> g_fast28;
// The destination has sets 0 to 2 and the source only set 0, so sets 1 and 2 are written as zeros.
CFastPath<0x705, 0x105, 0> g_fast29;
CFastPath<0x705, 0x305, 0> g_fast30;
CFastPath<0x105, 0x305, 0> g_fast31;
CFastPath<0x705, 0x105, 1> g_fast32;
CFastPath<0x705, 0x305, 1> g_fast33;
CFastPath<0x105, 0x305, 1> g_fast34;
// Packing shrinks a vertex from 56 bytes to 32: three 12-byte directions become three 4-byte
// words.
CFastPath<0x141, 0x135, 0> g_fast35;
CFastPath<0x341, 0x335, 0> g_fast36;
CFastPath<0x341, 0x337, 1> g_fast37;
// The matrix index is kept, so the transform is 0 and the directions are packed untransformed; a
// vertex goes from 68 bytes to 44.
CFastPath<0x343, 0x337, 0> g_fast38;
CFastPath<0x741, 0x735, 0> g_fast39;
CFastPath<0x741, 0x737, 1> g_fast40;
CFastPath<0x743, 0x737, 0> g_fast41;
CFastPath<0xF41, 0xF37, 1> g_fast42;
CFastPath<0xF43, 0xF37, 0> g_fast43;
CFastPath<0xF41, 0xF35, 0> g_fast44;

// The steps both entries share; fast selects whether the table is asked.
void Convert(bool fast, void* dst, uint32_t dstStart, GrFvf dstFormat, const void* src, GrFvf srcFormat,
             uint32_t count, const GrMatrix* matrices, uint32_t transform)
{
    ED_ASSERT(count == 0 || (dst != nullptr && src != nullptr));
    // Held as size_t so that the products with dstStart and count are formed at pointer width and
    // do not wrap at 32 bits on a 64-bit target.
    const size_t size = VertexSize(dstFormat);
    uint8_t* const out = static_cast<uint8_t*>(dst) + dstStart * size;
    uint8_t* const end = out + count * size;
    // Only this route allows source and destination to overlap; the ones below copy components
    // with memcpy.
    if (dstFormat == srcFormat && transform == 0) {
        if (count != 0)
            std::memmove(out, src, count * size);
        return;
    }
    // Reduces any non-zero transform to 1, the value registered in the keys. Going from 0x007 to
    // 0x005 with transform 0 still gives 1, because the index is lost; 0x337 to 0x343 gives 0,
    // because it is kept.
    const uint32_t effective =
        (transform == 0 && (!(srcFormat & GR_FVF_MATRIX_INDEX) || (dstFormat & GR_FVF_MATRIX_INDEX))) ? 0 : 1;
    if (effective) {
        // Once the vertices are transformed, an index left in them would let a later step apply a
        // matrix a second time.
        ED_ASSERT(!(dstFormat & GR_FVF_MATRIX_INDEX));
        ED_ASSERT(count == 0 || matrices != nullptr);
    }
    if (fast) {
        if (const GrFvfConverter* const converter = GrFvfFindConverter({dstFormat, srcFormat, effective})) {
            converter->Convert(out, end, static_cast<const uint8_t*>(src), count, matrices);
            return;
        }
        // Debug trace "ConvertFvf(): No fast path for conversion from 0x%x to
        // 0x%x transform %s", which this build drops.
        NopVoid();
    }
    const RuntimeKey k{dstFormat, srcFormat, effective, LayoutOf(dstFormat), LayoutOf(srcFormat)};
    uint8_t* d = out;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (uint32_t i = 0; i < count; ++i) {
        ConvertVertex(k, d, s, matrices);
        d += k.d.size;
        s += k.s.size;
    }
    ED_ASSERT(d == end);
}

}  // namespace

uint32_t GrFvfGetVertexSize(GrFvf format)
{
    return VertexSize(format);
}

uint32_t GrFvfGetTexSetCount(GrFvf format)
{
    // Format 0x500 has sets 0 and 2: the shifted bits are 5, whose highest bit is 2, so the count
    // is 3. Zero is handled apart because it has no highest bit.
    const uint32_t sets = (format & GR_FVF_TEX_MASK) >> 8;
    return sets == 0 ? 0 : MathHighBit(sets) + 1;
}

// Differs from VertexSize only when sets are skipped: 0x505 is 24 + 8 * 3 = 48 bytes here but 40
// there.
uint32_t GrFvfGetStoredVertexSize(GrFvf format)
{
    return kLowSizes[format & 0xF] + kFrameSizes[(format >> 4) & 0x7] + 8 * GrFvfGetTexSetCount(format);
}

uint32_t GrFvfGetMatrixBound(const void* vertices, GrFvf format, uint32_t count)
{
    if (!(format & GR_FVF_MATRIX_INDEX) || count == 0)
        return 0;
    ED_ASSERT(vertices != nullptr);
    const uint32_t stride = GrFvfGetStoredVertexSize(format);
    // The matrix index directly follows the position, the only component that can precede it.
    const uint32_t at = (format & GR_FVF_POSITION) ? 12 : 0;
    const uint8_t* v = static_cast<const uint8_t*>(vertices) + at;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < count; ++i, v += stride) {
        // Compares the whole word although conversions use its low byte, so the bound can only be
        // too high: a word of 256 selects matrix 0 but yields 257.
        uint32_t word;
        std::memcpy(&word, v, 4);
        highest = word > highest ? word : highest;
    }
    // Adding 1 to the largest word would wrap to 0, which a caller's check against its array
    // length would accept.
    return highest == 0xFFFFFFFFu ? highest : highest + 1;
}

uint32_t GrFvfGetTexSetOffset(GrFvf format, uint32_t set)
{
    ED_ASSERT(set < GR_FVF_MAX_TEX_SETS);
    return LayoutOf(format).tex[set];
}

GrFvf GrFvfMake(uint32_t normal, uint32_t texSets, uint32_t matrixCount, uint32_t* vertexSize)
{
    ED_ASSERT(texSets <= GR_FVF_MAX_TEX_SETS);
    // Three texture sets give ((1 << 3) - 1) << 8 = 0x700; with position and normal the format is
    // 0x705, 48 bytes.
    GrFvf format = GR_FVF_POSITION | (((1u << texSets) - 1) << 8);
    if (normal)
        format |= GR_FVF_NORMAL;
    // A single matrix needs no index, since a source without one is transformed by matrices[0].
    if (matrixCount > 1)
        format |= GR_FVF_MATRIX_INDEX;
    if (vertexSize)
        *vertexSize = VertexSize(format);
    return format;
}

uint32_t GrFvfPackDirection(const Vec3& v)
{
    return Pack(v);
}

void ConvertFvf(void* dst, uint32_t dstStart, GrFvf dstFormat, const void* src, GrFvf srcFormat, uint32_t count,
                const GrMatrix* matrices, uint32_t transform)
{
    Convert(true, dst, dstStart, dstFormat, src, srcFormat, count, matrices, transform);
}

void GrFvfConvert(void* dst, uint32_t dstStart, GrFvf dstFormat, const void* src, GrFvf srcFormat, uint32_t count,
                  const GrMatrix* matrices, uint32_t transform)
{
    ConvertFvf(dst, dstStart, dstFormat, src, srcFormat, count, matrices, transform);
}

void GrFvfConvertGeneric(void* dst, uint32_t dstStart, GrFvf dstFormat, const void* src, GrFvf srcFormat,
                         uint32_t count, const GrMatrix* matrices, uint32_t transform)
{
    Convert(false, dst, dstStart, dstFormat, src, srcFormat, count, matrices, transform);
}

void GrFvfConvertVertices(void* dst, GrFvf dstFormat, const void* src, GrFvf srcFormat, uint32_t count,
                          const GrMatrix* matrices)
{
    ConvertFvf(dst, 0, dstFormat, src, srcFormat, count, matrices, 0);
}

void GrFvfComputeDepths(float* out, const void* vertices, GrFvf format, uint32_t count, const Vec4* planes)
{
    ED_ASSERT(count == 0 || (out != nullptr && vertices != nullptr && planes != nullptr));
    ED_ASSERT(format & GR_FVF_POSITION);
    const uint32_t stride = VertexSize(format);
    const uint8_t* v = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i, v += stride) {
        const Vec3 p = Load3(v);
        uint32_t index = 0;
        // The fixed offset 12 holds because the position was asserted above. Without an index the
        // number stays 0 and selects the first plane.
        if (format & GR_FVF_MATRIX_INDEX)
            std::memcpy(&index, v + 12, 4);
        const Vec4& plane = planes[index];
        out[i] = plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
    }
}

void GrFvfTransformTexCoords(void* vertices, uint32_t first, GrFvf format, uint32_t set, uint32_t count,
                             const GrMatrix* matrix)
{
    ED_ASSERT(matrix != nullptr);
    ED_ASSERT(set < GrFvfGetTexSetCount(format));
    ED_ASSERT(count == 0 || vertices != nullptr);
    const float(*m)[4] = matrix->m;
    // Flags of 0 mean that only the translation is applied, so a zero translation leaves the
    // coordinates as they are and the vertices need not be touched.
    if (matrix->flags == 0 && m[0][3] == 0.0f && m[1][3] == 0.0f)
        return;
    const uint32_t stride = VertexSize(format);
    // For format 0x305, first 10 and set 1, the start is 10 * 40 + 32 = 432 bytes.
    uint8_t* p = static_cast<uint8_t*>(vertices) + size_t(first) * stride + LayoutOf(format).tex[set];
    for (uint32_t i = 0; i < count; ++i, p += stride) {
        float uv[2];
        std::memcpy(uv, p, 8);
        // Both originals are saved before uv is written, because the last case needs the old u for
        // the new v.
        const float u = uv[0], v = uv[1];
        if (matrix->flags == 0) {
            uv[0] = u + m[0][3];
            uv[1] = v + m[1][3];
        } else if (matrix->flags == GR_MATRIX_SCALE) {
            uv[0] = u * m[0][0] + m[0][3];
            uv[1] = v * m[1][1] + m[1][3];
        } else {
            uv[0] = u * m[0][0] + v * m[0][1] + m[0][3];
            uv[1] = u * m[1][0] + v * m[1][1] + m[1][3];
        }
        std::memcpy(p, uv, 8);
    }
}

// Keys may share a hash value, since GrFvfFindConverter compares the full key afterwards. Example:
// (0x005, 0x007, 1) gives 0x005 ^ 0x00E ^ 0 ^ 1 = 0x00A.
uint32_t GrFvfKeyHash(const GrFvfKey& key)
{
    return key.dst ^ (key.src << 1) ^ (key.dst >> 4) ^ key.transform;
}

bool GrFvfIsEqual(const GrFvfKey& a, const GrFvfKey& b)
{
    return a.dst == b.dst && a.src == b.src && a.transform == b.transform;
}

GrFvfConverter::GrFvfConverter(const GrFvfKey& key)
{
    ED_ASSERT(key.transform <= 1);
    ED_ASSERT(key.transform == 1 || !(key.src & GR_FVF_MATRIX_INDEX) || (key.dst & GR_FVF_MATRIX_INDEX));
    // Must run before the node is linked, or the converter would find itself.
    ED_ASSERT(GrFvfFindConverter(key) == nullptr);
    m_node.key = key;
    // The table keeps the address of the node inside this object, so the object must stay where it
    // is until its destructor unlinks it.
    m_node.converter = this;
    Hash* const hash = &TheTable().hash;
    HashEntryInit(hash, &m_node);
    HashAdd(hash, &m_node, GrFvfKeyHash(key));
}

GrFvfConverter::~GrFvfConverter()
{
    HashRemove(&TheTable().hash, &m_node);
}

const GrFvfConverter* GrFvfFindConverter(const GrFvfKey& key)
{
    const Hash* const hash = &TheTable().hash;
    const uint32_t value = GrFvfKeyHash(key);
    // Walks the entries filed under this hash value; the key comparison tells colliding ones
    // apart.
    for (const void* node = HashFindFirst(hash, value); node; node = HashFindNext(hash, node)) {
        if (GrFvfIsEqual(static_cast<const GrFvfConverter::Node*>(node)->key, key))
            return ConverterOf(node);
    }
    return nullptr;
}

const GrFvfConverter* GrFvfFirstConverter()
{
    return ConverterOf(HashFirst(&TheTable().hash));
}

const GrFvfConverter* GrFvfNextConverter(const GrFvfConverter* converter)
{
    ED_ASSERT(converter != nullptr);
    return ConverterOf(HashNext(&TheTable().hash, &converter->m_node));
}
