/*
 * Builds a table of the Direct3D 8 adapters that rasterize in hardware and answers the capability
 * and display-mode queries from it. For each adapter the device caps are read first, then the
 * compatibility lookup runs, and then both are folded into one capability word, so each step
 * relies on the one before. The table is the state the functions share: until DxEnumAdapters has
 * filled it, and again after DxEnumFree, a query finds no adapter at any index.
 */
#include "Engine/Dx/DxEnum.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9Enum.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/HostText.h"

namespace {

// Indexed by position, not by Direct3D ordinal, because skipped adapters leave no gap: if ordinal
// 0 is rejected and ordinal 1 accepted, index 0 holds ordinal 1. Calls into Direct3D must
// therefore use the stored ordinal.
std::vector<DxAdapter> g_adapters;

// Compatibility flags, identity and quality classes of a hardware adapter.
void DxCompatCompute(IHostDirect3D8* d3d, DxAdapter* adapter)
{
    // These defaults are the final values for a device that is not hardware, which returns before
    // any identification.
    adapter->compatFlags = 0;
    adapter->quality1 = 1;
    adapter->quality2 = 1;
    if (adapter->deviceType != HOST_D3DDEVTYPE_HAL)
        return;
    HostD3dAdapterIdentifier8 id{};
    DxCheckResult(d3d->GetAdapterIdentifier(adapter->ordinal, 2, &id), "DxCompat", __LINE__);
    adapter->deviceId = id.deviceId;
    adapter->vendorId = id.vendorId;
    // The Windows version word: major in the low byte, minor in the next.
    const uint32_t version = HostGetVersion();
    // A low word of 0x0105 gives major 5 and minor 1; the higher bits are masked off.
    const uint32_t major = version & 0xFF, minor = version >> 8 & 0xFF;
    DxCompatResult compat = DxCompatLookup(id.vendorId, id.deviceId, id.driverVersion, DxCompatOsClass(major, minor));
    adapter->compatFlags = compat.flags;
    adapter->quality1 = compat.quality1;
    adapter->quality2 = compat.quality2;
    Dx9EnumToWide(compat.vendorName, adapter->vendorName, 32);
}

// Reads adapter.compatFlags, so it must run after the lookup has set them. The steps that force
// and remove flags depend on their order.
uint32_t CapsFlags(IHostDirect3D8* d3d, const HostD3dCaps8& caps, const DxAdapter& adapter)
{
    uint32_t compat = adapter.compatFlags;
    uint32_t flags = 0;
    if (caps.deviceType == HOST_D3DDEVTYPE_HAL)
        flags |= DX_CAPS_HAL;
    if (caps.devCaps & HOST_D3DDEVCAPS_HWRASTERIZATION)
        flags |= DX_CAPS_HW_RASTER;
    if (caps.devCaps & HOST_D3DDEVCAPS_HWTRANSFORMANDLIGHT)
        flags |= DX_CAPS_HW_TNL;
    if ((caps.caps2 & HOST_D3DCAPS2_CANRENDERWINDOWED) && !(compat & 0x20000))
        flags |= DX_CAPS_WINDOWED;
    if (caps.caps2 & HOST_D3DCAPS2_FULLSCREENGAMMA)
        flags |= DX_CAPS_GAMMA;
    if ((caps.textureFilterCaps & HOST_D3DPTFILTERCAPS_MINFANISOTROPIC) && caps.maxAnisotropy >= 4 && !(compat & 0x10))
        flags |= DX_CAPS_ANISOTROPY;
    if (caps.textureFilterCaps & HOST_D3DPTFILTERCAPS_MIPFLINEAR)
        flags |= DX_CAPS_MIP_LINEAR;
    if (caps.cubeTextureFilterCaps & HOST_D3DPTFILTERCAPS_MIPFPOINT)
        flags |= DX_CAPS_CUBE_MIP;
    if (caps.pixelShaderVersion >= HostD3dPsVersion(1, 1))
        flags |= DX_CAPS_PIXEL_SHADERS;
    if (caps.vertexShaderVersion >= HostD3dVsVersion(1, 1))
        flags |= DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO;
    // Either condition is enough: conditional support for other sizes, or no power-of-two
    // restriction at all.
    if ((caps.textureCaps & HOST_D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.textureCaps & HOST_D3DPTEXTURECAPS_POW2))
        flags |= DX_CAPS_ANY_TEXTURE_SIZE;
    if (!(caps.vertexProcessingCaps & HOST_D3DVTXPCAPS_NO_VSDT_UBYTE4))
        flags |= DX_CAPS_UBYTE4;
    // Turns on vertex shaders and hardware transform even where the caps tests above left them
    // off.
    if (compat & 0x2000000) {
        ED_ASSERT_MSG(compat & 0x40, "DxEnum");
        flags |= DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO | DX_CAPS_HW_TNL;
    }
    // Runs after the forcing step, so forced vertex shaders are also dropped when the caps lack
    // pixel shaders 1.1; the transform flag stays.
    if (!(flags & DX_CAPS_PIXEL_SHADERS))
        flags &= ~(DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO);
    // Comes after the dependency test above, so removing pixel shaders here leaves the vertex
    // shader flags in place.
    if (compat & 0x800)
        flags &= ~DX_CAPS_PIXEL_SHADERS;
    if (compat & 0x8000)
        flags &= ~(DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO);
    flags |= DX_CAPS_ALWAYS;
    // Each sample count is probed by itself, for a full-screen X8R8G8B8 target, so support for 4
    // samples does not imply the flag for 3. Compatibility bit 0x200 skips the probes and leaves
    // all three flags clear.
    if (!(compat & 0x200)) {
        static const uint32_t kSamples[3][2] = {{2, DX_CAPS_MSAA2}, {3, DX_CAPS_MSAA3}, {4, DX_CAPS_MSAA4}};
        for (const auto& sample : kSamples)
            if (d3d->CheckDeviceMultiSampleType(adapter.ordinal, HOST_D3DDEVTYPE_HAL, HOST_D3DFMT_X8R8G8B8, 0,
                                                sample[0]) == HOST_D3D_OK)
                flags |= sample[1];
    }
    return flags;
}

}   // namespace

uint32_t DxEnumVideoMemory(uint32_t ordinal)
{
    return Dx9EnumVideoMemory(ordinal);
}

void DxEnumTestForgetVideoMemory()
{
    Dx9EnumTestForgetVideoMemory();
}

void DxEnumAdapters()
{
    IHostDirect3D8* d3d = DxBindGet();
    ED_ASSERT_MSG(d3d, "DxEnum");
    g_adapters.clear();
    uint32_t count = d3d->GetAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        HostD3dCaps8 caps{};
        if (d3d->GetDeviceCaps(i, HOST_D3DDEVTYPE_HAL, &caps) != HOST_D3D_OK)
            continue;
        if (!(caps.devCaps & HOST_D3DDEVCAPS_HWRASTERIZATION))
            continue;
        DxAdapter adapter{};
        adapter.ordinal = i;
        adapter.deviceType = HOST_D3DDEVTYPE_HAL;
        adapter.userClipPlanes = caps.maxUserClipPlanes;
        adapter.pixelShaderVersion = caps.pixelShaderVersion;
        // A stage is usable only within both limits: 8 blend stages with 4 simultaneous textures
        // give 4.
        adapter.textureStages = std::min(caps.maxTextureBlendStages, caps.maxSimultaneousTextures);
        // Assigns compatFlags outright, so bit 0x1 below can only be added afterwards.
        DxCompatCompute(d3d, &adapter);
        if (adapter.userClipPlanes == 0)
            adapter.compatFlags |= 0x1;
        // Two compatibility bits replace the measured figure with a fixed 16 MB or 64 MB; the
        // first wins if both are set, and the memory query is then not made.
        if (adapter.compatFlags & 0x4000000)
            adapter.videoMemory = 0x1000000;
        else if (adapter.compatFlags & 0x8000000)
            adapter.videoMemory = 0x4000000;
        else
            adapter.videoMemory = DxEnumVideoMemory(i);
        adapter.capsFlags = CapsFlags(d3d, caps, adapter);
        // Tests the finished capability word rather than the raw caps, so forced or removed vertex
        // shaders count here too.
        adapter.vertexShaderWord = (adapter.capsFlags & DX_CAPS_VERTEX_SHADERS) ? 128 : 0;
        g_adapters.push_back(adapter);
    }
    g_adapters.shrink_to_fit();
}

void DxEnumFree()
{
    g_adapters.clear();
    // Clearing alone keeps the vector's capacity; this asks for the storage to be released as
    // well.
    g_adapters.shrink_to_fit();
}

bool DxEnumGetAdapter(uint32_t index, DxAdapter* out)
{
    if (index >= g_adapters.size())
        return false;
    *out = g_adapters[index];
    return true;
}

uint32_t DxEnumQueryCaps(const DdiQueryCaps* record)
{
    IHostDirect3D8* d3d = DxBindGet();
    if (!d3d)
        return DDI_NO_RUNTIME;
    if (record->adapter >= g_adapters.size())
        return DDI_NO_DEVICE;
    const DxAdapter& adapter = g_adapters[record->adapter];
    HostD3dAdapterIdentifier8 id{};
    // The description is fetched only when the caller gave a buffer with room. If the fetch fails,
    // a null name is passed on and the other capabilities are still answered.
    const bool named = record->name && record->nameChars > 0 &&
                       d3d->GetAdapterIdentifier(adapter.ordinal, 2, &id) == HOST_D3D_OK;
    return Dx9EnumAnswerCaps(record, named ? id.description : nullptr, sizeof id.description, adapter.capsFlags,
                             adapter.videoMemory);
}

uint32_t DxEnumGetDisplayMode(const DdiGetDisplayMode* record)
{
    IHostDirect3D8* d3d = DxBindGet();
    if (!d3d)
        return DDI_NO_RUNTIME;
    if (record->adapter >= g_adapters.size())
        return DDI_NO_DEVICE;
    uint32_t ordinal = g_adapters[record->adapter].ordinal;
    if (record->mode >= d3d->GetAdapterModeCount(ordinal))
        return DDI_NO_MODE;
    HostD3dDisplayMode mode{};
    // The mode index was checked against the count above. The depth reported below is 24 for a
    // 32-bit format and 16 for the rest.
    DxCheckResult(d3d->EnumAdapterModes(ordinal, record->mode, &mode), "DxEnum", __LINE__);
    *record->width = mode.width;
    *record->height = mode.height;
    *record->bitsPerPixel = Dx9FormatIs32Bit(mode.format) ? 24 : 16;
    *record->refreshRate = mode.refreshRate;
    return DDI_OK;
}
