// Dx9Fvf: the engine's vertex-format word as a Direct3D 9 format code, and
// that code made current on a device: plain formats through SetFVF, formats
// with tangent-frame attributes through vertex declarations kept in a
// per-device cache.
//
// A format code is a flexible-vertex-format code plus three bits of this
// back end (DX9_FVF_TANGENT, DX9_FVF_BINORMAL, DX9_FVF_PACKED_FRAME) that
// only a declaration can express; it is also the key under which vertex
// data are pooled and batched.
#pragma once

#include <cstdint>

struct Dx9Device;
class IHostVertexDeclaration9;

enum : uint32_t {
    DX9_FVF_XYZ = 0x2,
    DX9_FVF_XYZB1 = 0x6,
    DX9_FVF_NORMAL = 0x10,
    DX9_FVF_DIFFUSE = 0x40,
    DX9_FVF_LASTBETA_D3DCOLOR = 0x8000,
    DX9_FVF_TANGENT = 0x10000,
    DX9_FVF_BINORMAL = 0x20000,
    DX9_FVF_PACKED_FRAME = 0x40000,
    DX9_FVF_PRIVATE_MASK = 0x70000,
};

// The format code of an engine vertex-format word. An engine bit that has
// no form here is an assertion, as is a packed frame together with a
// normal, tangent or binormal.
uint32_t Dx9FvfFromFormat(uint32_t format);
// Bytes of one vertex of an engine vertex-format word.
uint32_t Dx9FvfStride(uint32_t format);
// Makes the code current on the device (SetFVF, or the cached declaration).
void Dx9FvfSet(Dx9Device* dev, uint32_t code);
// A new vertex declaration for the code, or null when the device refuses it.
IHostVertexDeclaration9* Dx9FvfBuildDecl(Dx9Device* dev, uint32_t code);
// Releases every cached declaration (before every reset and at destroy).
void Dx9DeclCacheDestroy(Dx9Device* dev);
