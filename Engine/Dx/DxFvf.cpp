/*
 * Translates the engine's vertex format bits into a Direct3D FVF code, and adds up the bytes of a
 * vertex from such a code. Both directions assert on bits they do not handle.
 */
#include "Engine/Dx/DxFvf.h"

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrFvf.h"

uint32_t DxFvfFromGr(uint32_t format)
{
    ED_ASSERT_MSG((format & (GR_FVF_TANGENT | GR_FVF_BINORMAL | GR_FVF_PACKED_FRAME)) == 0, "DxFvf");
    uint32_t fvf = 0;
    uint32_t sets = (format & GR_FVF_TEX_MASK) >> 8;
    if (sets != 0) {
        // The FVF stores a count, not a mask, so gaps are counted too: sets 0 and 2 (binary 101)
        // give 3.
        uint32_t highest = 31 - static_cast<uint32_t>(__builtin_clz(sets));
        fvf |= (highest + 1) << DX_FVF_TEXCOUNT_SHIFT;
    }
    uint32_t rest = format & ~GR_FVF_TEX_MASK;
    // The combined entry must precede plain position: a match clears its bits, so only one
    // position type is set.
    static const uint32_t kPairs[][2] = {
        {GR_FVF_POSITION | GR_FVF_MATRIX_INDEX, DX_FVF_XYZB1 | DX_FVF_LASTBETA_UBYTE4},
        {GR_FVF_POSITION, DX_FVF_XYZ},
        {GR_FVF_NORMAL, DX_FVF_NORMAL},
        {GR_FVF_DIFFUSE, DX_FVF_DIFFUSE},
    };
    for (const auto& pair : kPairs) {
        if ((rest & pair[0]) == pair[0]) {
            rest &= ~pair[0];
            fvf |= pair[1];
        }
    }
    ED_ASSERT_MSG(rest == 0, "DxFvf");
    return fvf;
}

uint32_t DxFvfSize(uint32_t fvf)
{
    // The packed indices occupy the one blend weight, already counted in the 16 bytes of XYZB1.
    fvf &= ~DX_FVF_LASTBETA_UBYTE4;
    uint32_t size = 0;
    switch (fvf & DX_FVF_POSITION_MASK) {
    case 0: break;
    case DX_FVF_XYZ: size += 12; break;
    case DX_FVF_XYZB1: size += 16; break;
    default: ED_FAIL("DxFvf");
    }
    if (fvf & DX_FVF_NORMAL)
        size += 12;
    if (fvf & DX_FVF_DIFFUSE)
        size += 4;
    // Two floats per set: XYZ, normal, diffuse and one set make 12 + 12 + 4 + 8 = 36.
    size += 8 * ((fvf & DX_FVF_TEXCOUNT_MASK) >> DX_FVF_TEXCOUNT_SHIFT);
    uint32_t known = DX_FVF_POSITION_MASK | DX_FVF_NORMAL | DX_FVF_DIFFUSE | DX_FVF_TEXCOUNT_MASK;
    ED_ASSERT_MSG((fvf & ~known) == 0, "DxFvf");
    return size;
}
