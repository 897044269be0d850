/*
 * Translates engine vertex-format words into Direct3D 9 format codes and makes a code current on a
 * device. Codes within the standard flexible vertex format go straight to SetFVF; those with a
 * private bit need a vertex declaration, built on first use and then found in a hash on the device
 * by its code. The cache owns its declarations until it is destroyed, after which the next private
 * code starts a new one. Element order and offsets must match the stored vertex bytes exactly, or
 * attributes are read from the wrong place.
 */
#include "Engine/Dx9/Dx9Fvf.h"

#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrFvf.h"

namespace {

// One cached declaration; the code is the first word, as HashFind wants.
struct DeclEntry {
    uint32_t code;
    // The hash links entries through this member; its offset is handed to HashInit, so the entry
    // may sit anywhere in the struct.
    HashEntry entry;
    IHostVertexDeclaration9* declaration;
};

}   // namespace

struct Dx9DeclCache {
    Hash hash;
};

uint32_t Dx9FvfFromFormat(uint32_t format)
{
    ED_ASSERT_MSG(!(format & GR_FVF_PACKED_FRAME) ||
                      !(format & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BINORMAL)),
                  "Dx9Fvf");
    // Order matters: each match removes its bits from the rest, so position with matrix index must
    // stand before plain position. Otherwise the position bit would be taken first and the
    // matrix-index bit left over for the assertion below.
    static const uint32_t kTable[][2] = {
        {GR_FVF_POSITION | GR_FVF_MATRIX_INDEX, DX9_FVF_XYZB1 | DX9_FVF_LASTBETA_D3DCOLOR},
        {GR_FVF_POSITION, DX9_FVF_XYZ},
        {GR_FVF_NORMAL, DX9_FVF_NORMAL},
        {GR_FVF_TANGENT, DX9_FVF_TANGENT},
        {GR_FVF_BINORMAL, DX9_FVF_BINORMAL},
        {GR_FVF_DIFFUSE, DX9_FVF_DIFFUSE},
        {GR_FVF_PACKED_FRAME, DX9_FVF_PACKED_FRAME},
    };
    uint32_t code = 0;
    uint32_t rest = format;
    for (const auto& entry : kTable) {
        if ((rest & entry[0]) == entry[0]) {
            rest &= ~entry[0];
            code |= entry[1];
        }
    }
    // The highest texture bit gives the set count: the engine's formats use
    // their sets from 0 up, so 0x200 alone and 0x300 both mean two sets.
    code |= GrFvfGetTexSetCount(rest) << 8;
    rest &= ~GR_FVF_TEX_MASK;
    ED_ASSERT_MSG(rest == 0, "Dx9Fvf");
    return code;
}

uint32_t Dx9FvfStride(uint32_t format)
{
    return GrFvfGetStoredVertexSize(format);
}

// Each add appends one element at the running offset. Position, normal, diffuse, tangent and one
// texture set land at 0, 12, 24, 28 and 40, making 48 bytes. The caller owns the returned
// declaration.
IHostVertexDeclaration9* Dx9FvfBuildDecl(Dx9Device* dev, uint32_t code)
{
    HostD3dVertexElement9 elements[16];
    uint32_t n = 0;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t usageIndex, uint16_t size) {
        elements[n++] = {0, offset, type, HOST_D3DDECLMETHOD_DEFAULT, usage, usageIndex};
        offset = static_cast<uint16_t>(offset + size);
    };
    // The position field is compared as a whole because XYZB1 (0x6) contains the bit of XYZ (0x2).
    if ((code & 0x400E) == DX9_FVF_XYZB1) {
        add(HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_POSITION, 0, 12);
        add(HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_BLENDINDICES, 0, 4);
    } else {
        add(HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_POSITION, 0, 12);
    }
    // The elements follow the bytes the engine's vertex conversion writes:
    // the diffuse colour comes right after the normal, before the tangent
    // and binormal.
    if (code & DX9_FVF_NORMAL)
        add(HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_NORMAL, 0, 12);
    if (code & DX9_FVF_DIFFUSE)
        add(HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_COLOR, 0, 4);
    if (code & DX9_FVF_TANGENT)
        add(HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_TANGENT, 0, 12);
    if (code & DX9_FVF_BINORMAL)
        add(HOST_D3DDECLTYPE_FLOAT3, HOST_D3DDECLUSAGE_BINORMAL, 0, 12);
    // Three packed 4-byte vectors replace three 12-byte ones, 12 bytes in place of 36.
    if (code & DX9_FVF_PACKED_FRAME) {
        add(HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_NORMAL, 0, 4);
        add(HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_TANGENT, 0, 4);
        add(HOST_D3DDECLTYPE_D3DCOLOR, HOST_D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    uint32_t sets = (code >> 8) & 0xF;
    // Stopping at 15 elements keeps the last of the 16 slots for the end marker.
    for (uint32_t i = 0; i < sets && n < 15; ++i)
        add(HOST_D3DDECLTYPE_FLOAT2, HOST_D3DDECLUSAGE_TEXCOORD, static_cast<uint8_t>(i), 8);
    elements[n++] = {0xFF, 0, HOST_D3DDECLTYPE_UNUSED, 0, 0, 0};
    IHostVertexDeclaration9* declaration = nullptr;
    if (dev->device->CreateVertexDeclaration(elements, &declaration) != HOST_D3D_OK)
        return nullptr;
    return declaration;
}

void Dx9FvfSet(Dx9Device* dev, uint32_t code)
{
    if (!(code & DX9_FVF_PRIVATE_MASK)) {
        Dx9CheckResult(dev->device->SetFVF(code), "Dx9Fvf", __LINE__);
        return;
    }
    ED_ASSERT_MSG(!(code & DX9_FVF_PACKED_FRAME) || !(code & (DX9_FVF_NORMAL | DX9_FVF_TANGENT | DX9_FVF_BINORMAL)),
                  "Dx9Fvf");
    if (!dev->declCache) {
        dev->declCache = new Dx9DeclCache;
        HashInit(&dev->declCache->hash, static_cast<int32_t>(offsetof(DeclEntry, entry)), 8);
    }
    auto* found = static_cast<DeclEntry*>(HashFind(&dev->declCache->hash, code));
    if (!found) {
        IHostVertexDeclaration9* declaration = Dx9FvfBuildDecl(dev, code);
        // A refused code is not cached, so the next call tries again; until then the device keeps
        // its previous declaration.
        if (!declaration)
            return;
        found = new DeclEntry{code, {}, declaration};
        HashEntryInit(&dev->declCache->hash, found);
        HashAdd(&dev->declCache->hash, found, HashKey32(code));
    }
    Dx9CheckResult(dev->device->SetVertexDeclaration(found->declaration), "Dx9Fvf", __LINE__);
}

void Dx9DeclCacheDestroy(Dx9Device* dev)
{
    Dx9DeclCache* cache = dev->declCache;
    if (!cache)
        return;
    while (auto* entry = static_cast<DeclEntry*>(HashFirst(&cache->hash))) {
        // The link lives inside the entry, so it must be unhooked before the entry is deleted;
        // this also moves HashFirst on to the next one.
        HashRemove(&cache->hash, entry);
        Dx9SafeRelease(&entry->declaration);
        delete entry;
    }
    HashDestroy(&cache->hash);
    delete cache;
    dev->declCache = nullptr;
}
