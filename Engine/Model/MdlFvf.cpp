// MdlFvf: the vertex formats of model files (see MdlFvf.h).

#include "Engine/Model/MdlFvf.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"

namespace {

// Bytes of the component of one engine bit (0 for bits models never use).
uint32_t ComponentSize(uint32_t bit) {
    switch (bit) {
    case GR_FVF_POSITION:
    case GR_FVF_NORMAL:
    case GR_FVF_TANGENT:
    case GR_FVF_BINORMAL:
        return 12;
    case GR_FVF_MATRIX_INDEX:
    case GR_FVF_DIFFUSE:
        return 4;
    default:
        // Each bit from 0x100 to 0x8000 is one texture coordinate set of two floats.
        return (bit & 0xFF00) ? 8 : 0;
    }
}

}  // namespace

// Moves bits without checking them: the low four stay, file bits 12 and 13 become bits 4 and 5,
// and the texture set bits 4 to 11 become bits 8 to 15. File 0x1031 gives 0x311.
GrFvf MdlFvfToEngine(uint32_t fileFormat) {
    return (fileFormat & 0x0F) | ((fileFormat >> 8) & 0x30) | ((fileFormat << 4) & 0xFF00);
}

uint32_t MdlFvfVertexSize(GrFvf format) {
    uint32_t size = 0;
    for (uint32_t bit = 1; bit <= 0x8000; bit <<= 1) {
        if (format & bit)
            size += ComponentSize(bit);
    }
    return size;
}

uint32_t MdlFvfMake(bool normal, bool vector1, bool vector2, bool forceBoneIndex, uint32_t texSets,
                    uint32_t boneCount, uint32_t* vertexSize) {
    ED_ASSERT(texSets <= 8);
    // Sets bit 0 and one bit per texture set from bit 4 up: two sets give 64 - 15 = 0x31, none
    // gives 1.
    uint32_t file = ((1u << texSets) * 16) - 15;
    if (normal)
        file |= 0x04;
    if (vector1)
        file |= 0x1000;
    if (vector2)
        file |= 0x2000;
    // A single bone needs no per-vertex index unless the caller forces one.
    if (forceBoneIndex || boneCount > 1)
        file |= 0x02;
    if (vertexSize)
        *vertexSize = MdlFvfVertexSize(MdlFvfToEngine(file));
    return file;
}

// Components lie in ascending bit order, so the offset is the total size of the lower bits
// present. bit must be a single bit; it need not be set in format.
uint32_t MdlFvfComponentOffset(GrFvf format, uint32_t bit) { return MdlFvfVertexSize(format & (bit - 1)); }

void MdlFvfInterleave(void* dst, GrFvf format, uint32_t stride, uint32_t count, const MdlFvfSources& sources,
                      uint32_t groupCount, const uint32_t* groupSizes) {
    uint8_t* const out = static_cast<uint8_t*>(dst);
    const struct {
        uint32_t bit;
        const float* source;
    } components[] = {
        {GR_FVF_POSITION, sources.position}, {GR_FVF_NORMAL, sources.normal},
        {GR_FVF_TANGENT, sources.vector1},   {GR_FVF_BINORMAL, sources.vector2},
        {GR_FVF_TEX0 << 0, sources.texSets[0]}, {GR_FVF_TEX0 << 1, sources.texSets[1]},
        {GR_FVF_TEX0 << 2, sources.texSets[2]}, {GR_FVF_TEX0 << 3, sources.texSets[3]},
        {GR_FVF_TEX0 << 4, sources.texSets[4]}, {GR_FVF_TEX0 << 5, sources.texSets[5]},
        {GR_FVF_TEX0 << 6, sources.texSets[6]}, {GR_FVF_TEX0 << 7, sources.texSets[7]},
    };
    for (const auto& component : components) {
        // The source of a component the format lacks is never read, so it may be null.
        if (!(format & component.bit))
            continue;
        const uint32_t size = ComponentSize(component.bit);
        const uint32_t offset = MdlFvfComponentOffset(format, component.bit);
        ED_ASSERT(size % 4 == 0 && offset + size <= stride);
        ED_ASSERT(component.source != nullptr || count == 0);
        const uint8_t* const src = reinterpret_cast<const uint8_t*>(component.source);
        for (uint32_t v = 0; v < count; ++v)
            memcpy(out + size_t(v) * stride + offset, src + size_t(v) * size, size);
    }
    if (format & GR_FVF_MATRIX_INDEX) {
        const uint32_t offset = MdlFvfComponentOffset(format, GR_FVF_MATRIX_INDEX);
        ED_ASSERT(offset + 4 <= stride);
        uint32_t v = 0;
        // Each vertex gets the number of its group, not a bone id: sizes {3, 2} write 0, 0, 0, 1,
        // 1. Both loops stop at count, so larger sizes cannot write past the last vertex; if the
        // sizes sum to less, the remaining indices stay unwritten.
        for (uint32_t g = 0; g < groupCount && v < count; ++g) {
            for (uint32_t i = 0; i < groupSizes[g] && v < count; ++i, ++v)
                memcpy(out + size_t(v) * stride + offset, &g, 4);
        }
    }
}

bool MdlFvfSameTexCoords(GrFvf format, uint32_t vertexSize, const void* a, const void* b) {
    const uint32_t first = MdlFvfComponentOffset(format, GR_FVF_TEX0);
    ED_ASSERT((format & 0xFF00) != 0 && first <= vertexSize);
    const uint8_t* const pa = static_cast<const uint8_t*>(a);
    const uint8_t* const pb = static_cast<const uint8_t*>(b);
    // Texture sets hold the highest format bits, so they run from first to the vertex end.
    for (uint32_t at = first; at + 4 <= vertexSize; at += 4) {
        float fa, fb;
        memcpy(&fa, pa + at, 4);
        memcpy(&fb, pb + at, 4);
        // The tolerance is 1/256 per coordinate. The negated test makes a NaN count as different.
        if (!(std::fabs(fa - fb) <= 0.00390625f))
            return false;
    }
    return true;
}
