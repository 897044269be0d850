// DxFvf: the engine's vertex-format codes as Direct3D 8 FVF codes.
#pragma once

#include <cstdint>

// FVF bits used by the back end.
enum : uint32_t {
    DX_FVF_XYZ = 0x2,
    DX_FVF_XYZB1 = 0x6,
    DX_FVF_POSITION_MASK = 0xE,
    DX_FVF_NORMAL = 0x10,
    DX_FVF_DIFFUSE = 0x40,
    DX_FVF_TEXCOUNT_MASK = 0xF00,
    DX_FVF_TEXCOUNT_SHIFT = 8,
    DX_FVF_LASTBETA_UBYTE4 = 0x1000,
};

// The FVF of an engine vertex format: position (skinned: one blend value
// whose last byte quadruple is UBYTE4 indices), normal, diffuse colour and
// as many texture sets as the highest set bit asks. Tangent, binormal and
// packed-frame components have no FVF form (assertion), nor has a matrix
// index without a position.
uint32_t DxFvfFromGr(uint32_t format);
// Bytes of one vertex of an FVF (only the bits DxFvfFromGr produces).
uint32_t DxFvfSize(uint32_t fvf);
