// Writing vertex-shader token streams: register operands with their write
// mask, swizzle, negation and relative addressing, and instructions made of
// them, in the published shader token layout (the values of the Host's
// token table). Shared by the Direct3D 8 assembler (DxShadAsm) and the
// Direct3D 9 generator (Dx9ShaderGen); both write version 1.1 programs, in
// which an instruction token carries no length and a relative constant
// names a0.x without an address token.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Host/Gfx/HostD3dTypes.h"

// Write-mask bits.
constexpr uint8_t DX9_X = 1, DX9_Y = 2, DX9_Z = 4, DX9_W = 8, DX9_XY = 3, DX9_XYZ = 7, DX9_ZW = 12,
                  DX9_XYZW = 15;
// Swizzles: two bits a component, x = 0 .. w = 3.
constexpr uint8_t DX9_SWIZZLE_XYZW = 0xE4, DX9_SWIZZLE_WYZX = 0x27;
constexpr uint8_t Dx9Replicate(uint32_t component)
{
    return uint8_t((component & 3) * 0x55);
}

struct Dx9Reg {
    uint8_t type = HOST_D3DSPR_TEMP;
    uint16_t number = 0;
    uint8_t mask = DX9_XYZW;
    uint8_t swizzle = DX9_SWIZZLE_XYZW;
    bool neg = false;
    bool relative = false;

    Dx9Reg M(uint8_t m) const
    {
        Dx9Reg r = *this;
        r.mask = m;
        return r;
    }
    Dx9Reg S(uint8_t s) const
    {
        Dx9Reg r = *this;
        r.swizzle = s;
        return r;
    }
    Dx9Reg X() const { return S(Dx9Replicate(0)); }
    Dx9Reg Y() const { return S(Dx9Replicate(1)); }
    Dx9Reg Z() const { return S(Dx9Replicate(2)); }
    Dx9Reg W() const { return S(Dx9Replicate(3)); }
    Dx9Reg operator-() const
    {
        Dx9Reg r = *this;
        r.neg = !r.neg;
        return r;
    }
    Dx9Reg Plus(uint32_t n) const
    {
        Dx9Reg r = *this;
        r.number = uint16_t(r.number + n);
        return r;
    }
    bool SameRegister(const Dx9Reg& o) const
    {
        return type == o.type && number == o.number && relative == o.relative;
    }

    uint32_t Head() const
    {
        return 0x80000000u | (uint32_t(type & 7) << 28) | (uint32_t(type & 0x18) << 8) | (number & 0x7FFu);
    }
    uint32_t DstToken() const { return Head() | uint32_t(mask) << 16; }
    uint32_t SrcToken() const
    {
        return Head() | uint32_t(swizzle) << 16 | (neg ? uint32_t(HOST_D3DSPSM_NEG) << 24 : 0u) |
               (relative ? uint32_t(HOST_D3DSHADER_ADDRMODE_RELATIVE) : 0u);
    }
};

inline Dx9Reg Dx9Temp(uint32_t n)
{
    return {HOST_D3DSPR_TEMP, uint16_t(n)};
}
inline Dx9Reg Dx9Input(uint32_t n)
{
    return {HOST_D3DSPR_INPUT, uint16_t(n)};
}
inline Dx9Reg Dx9Const(uint32_t n)
{
    return {HOST_D3DSPR_CONST, uint16_t(n)};
}
// c[a0.x + n].
inline Dx9Reg Dx9ConstRel(uint32_t n)
{
    Dx9Reg r{HOST_D3DSPR_CONST, uint16_t(n)};
    r.relative = true;
    return r;
}
inline Dx9Reg Dx9OPos()
{
    return {HOST_D3DSPR_RASTOUT, 0};
}
inline Dx9Reg Dx9OFog()
{
    return {HOST_D3DSPR_RASTOUT, 1, DX9_X};
}
inline Dx9Reg Dx9OD(uint32_t n)
{
    return {HOST_D3DSPR_ATTROUT, uint16_t(n)};
}
inline Dx9Reg Dx9OT(uint32_t n)
{
    return {HOST_D3DSPR_TEXCRDOUT, uint16_t(n)};
}
inline Dx9Reg Dx9A0()
{
    return {HOST_D3DSPR_ADDR, 0, DX9_X};
}

// One instruction: opcode, destination, sources.
inline void Dx9Emit(std::vector<uint32_t>* out, uint32_t opcode, const Dx9Reg& dst, std::initializer_list<Dx9Reg> src)
{
    out->push_back(opcode);
    out->push_back(dst.DstToken());
    for (const Dx9Reg& s : src)
        out->push_back(s.SrcToken());
}
