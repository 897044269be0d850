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
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/Gfx/HostDDraw.h"
#include "Host/Gfx/HostDxDiag.h"
#include "Host/HostLibrary.h"
#include "Host/HostSystem.h"

namespace {

std::vector<DxAdapter> g_adapters;

// Video memory per adapter ordinal; computed once each.
struct MemoryEntry {
    uint32_t ordinal;
    uint32_t bytes;
};
std::vector<MemoryEntry> g_memory;

// Releases a COM interface at the end of its scope.
template <class T>
struct ComRef {
    T* p = nullptr;
    ~ComRef() { Dx9SafeRelease(&p); }
};

uint32_t MemoryFromDxDiag(uint32_t ordinal)
{
    uint32_t result = 0;
    HostHResult init = HostCoInitialize(nullptr);
    try {
        ComRef<IHostDxDiagProvider> provider;
        ComRef<IHostDxDiagContainer> root, devices, device;
        HostDxDiagInitParams params{16, 111, 0, nullptr};
        std::u16string name;
        for (char c : std::to_string(ordinal))
            name.push_back(static_cast<char16_t>(c));
        std::u16string text;
        if (HostSucceeded(HostDxDiagCreateProvider(&provider.p)) && HostSucceeded(provider.p->Initialize(&params)) &&
            HostSucceeded(provider.p->GetRootContainer(&root.p)) &&
            HostSucceeded(root.p->GetChildContainer(u"DxDiag_DisplayDevices", &devices.p)) &&
            HostSucceeded(devices.p->GetChildContainer(name.c_str(), &device.p)) &&
            HostSucceeded(device.p->GetProp(u"szDisplayMemoryEnglish", &text))) {
            uint64_t megabytes = 0;
            for (char16_t c : text) {
                if (c < u'0' || c > u'9')
                    break;
                megabytes = megabytes * 10 + (c - u'0');
                if (megabytes >= 4096)
                    break;
            }
            // A figure of 4 GB or more does not fit the 32-bit word: take the largest.
            result = megabytes >= 4096 ? 0xFFFFFFFFu : static_cast<uint32_t>(megabytes << 20);
        }
    } catch (...) {
        LogMsg(2, "Exception while retrieving local video memory from dxdiag.");
        result = 0;
    }
    if (HostSucceeded(init))
        HostCoUninitialize();
    return result;
}

typedef HostHResult (*DirectDrawCreateFn)(const HostGuid* driver, IHostUnknown** object, IHostUnknown* outer);

uint32_t MemoryFromDirectDraw()
{
    HHostLibrary module = HostLibraryLoad("ddraw.dll");
    if (!module)
        return 0;
    uint32_t total = 0;
    auto create = reinterpret_cast<DirectDrawCreateFn>(HostLibraryGetSymbol(module, "DirectDrawCreate"));
    {
        ComRef<IHostUnknown> ddraw;
        ComRef<IHostDirectDraw7> ddraw7;
        if (create && HostSucceeded(create(nullptr, &ddraw.p, nullptr)) &&
            HostSucceeded(ddraw.p->QueryInterface(HOST_IID_IDirectDraw7, reinterpret_cast<void**>(&ddraw7.p)))) {
            HostDdsCaps2 caps{HOST_DDSCAPS_3DDEVICE | HOST_DDSCAPS_LOCALVIDMEM, 0, 0, 0};
            uint32_t free = 0;
            if (!HostSucceeded(ddraw7.p->GetAvailableVidMem(&caps, &total, &free)))
                total = 0;
        }
    }
    HostLibraryFree(module);
    return total;
}

void ToWide(const char* text, char16_t* out, uint32_t capacity)
{
    if (capacity == 0 || !out)
        return;
    uint32_t i = 0;
    for (; i + 1 < capacity && text[i]; ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// Compatibility flags, identity and quality classes of a hardware adapter.
void DxCompatCompute(IHostDirect3D8* d3d, DxAdapter* adapter)
{
    adapter->compatFlags = 0;
    adapter->quality1 = 1;
    adapter->quality2 = 1;
    if (adapter->deviceType != HOST_D3DDEVTYPE_HAL)
        return;
    HostD3dAdapterIdentifier8 id{};
    DxCheckResult(d3d->GetAdapterIdentifier(adapter->ordinal, 2, &id), "DxCompat", __LINE__);
    adapter->deviceId = id.deviceId;
    adapter->vendorId = id.vendorId;
    uint32_t major = 0, minor = 0;
    HostGetOsVersion(&major, &minor);
    DxCompatResult compat = DxCompatLookup(id.vendorId, id.deviceId, id.driverVersion, DxCompatOsClass(major, minor));
    adapter->compatFlags = compat.flags;
    adapter->quality1 = compat.quality1;
    adapter->quality2 = compat.quality2;
    ToWide(compat.vendorName, adapter->vendorName, 32);
}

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
    if ((caps.textureCaps & HOST_D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.textureCaps & HOST_D3DPTEXTURECAPS_POW2))
        flags |= DX_CAPS_ANY_TEXTURE_SIZE;
    if (!(caps.vertexProcessingCaps & HOST_D3DVTXPCAPS_NO_VSDT_UBYTE4))
        flags |= DX_CAPS_UBYTE4;
    if (compat & 0x2000000) {
        ED_ASSERT_MSG(compat & 0x40, "DxEnum");
        flags |= DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO | DX_CAPS_HW_TNL;
    }
    if (!(flags & DX_CAPS_PIXEL_SHADERS))
        flags &= ~(DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO);
    if (compat & 0x800)
        flags &= ~DX_CAPS_PIXEL_SHADERS;
    if (compat & 0x8000)
        flags &= ~(DX_CAPS_VERTEX_SHADERS | DX_CAPS_VERTEX_SHADERS_TOO);
    flags |= DX_CAPS_ALWAYS;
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
    for (const MemoryEntry& entry : g_memory)
        if (entry.ordinal == ordinal)
            return entry.bytes;
    uint32_t bytes = MemoryFromDxDiag(ordinal);
    if (bytes == 0)
        bytes = MemoryFromDirectDraw();
    g_memory.push_back({ordinal, bytes});
    return bytes;
}

void DxEnumTestForgetVideoMemory()
{
    g_memory.clear();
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
        adapter.textureStages = std::min(caps.maxTextureBlendStages, caps.maxSimultaneousTextures);
        DxCompatCompute(d3d, &adapter);
        if (adapter.userClipPlanes == 0)
            adapter.compatFlags |= 0x1;
        if (adapter.compatFlags & 0x4000000)
            adapter.videoMemory = 0x1000000;
        else if (adapter.compatFlags & 0x8000000)
            adapter.videoMemory = 0x4000000;
        else
            adapter.videoMemory = DxEnumVideoMemory(i);
        adapter.capsFlags = CapsFlags(d3d, caps, adapter);
        adapter.vertexShaderWord = (adapter.capsFlags & DX_CAPS_VERTEX_SHADERS) ? 128 : 0;
        g_adapters.push_back(adapter);
    }
    g_adapters.shrink_to_fit();
}

void DxEnumFree()
{
    g_adapters.clear();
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
    if (record->name && record->nameChars > 0) {
        HostD3dAdapterIdentifier8 id{};
        if (d3d->GetAdapterIdentifier(adapter.ordinal, 2, &id) == HOST_D3D_OK) {
            id.description[sizeof id.description - 1] = 0;
            ToWide(id.description, record->name, record->nameChars);
        } else {
            record->name[0] = 0;
        }
    }
    if (record->caps)
        *record->caps = adapter.capsFlags;
    if (record->videoMemory)
        *record->videoMemory = adapter.videoMemory;
    return DDI_OK;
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
    DxCheckResult(d3d->EnumAdapterModes(ordinal, record->mode, &mode), "DxEnum", __LINE__);
    *record->width = mode.width;
    *record->height = mode.height;
    *record->bitsPerPixel = Dx9FormatIs32Bit(mode.format) ? 24 : 16;
    *record->refreshRate = mode.refreshRate;
    return DDI_OK;
}
