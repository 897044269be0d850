/*
 * Builds a table of the Direct3D 9 adapters that rasterize in hardware and answers capability,
 * display-mode and video-memory queries from it. For each adapter the compatibility lookup runs
 * first, because its flags can override the video-memory figure, the capability flags and
 * multisampling, which are worked out after it. Queries address an adapter by its place in the
 * table, and calls into Direct3D use the ordinal stored there. Video-memory figures sit in a
 * second table that outlives rebuilding or freeing the adapter table, so the slow lookups are not
 * repeated. The query functions fetch the Direct3D object afresh and need the table to have been
 * built.
 */
#include "Engine/Dx9/Dx9Enum.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Bind.h"
#include "Engine/Dx9/Dx9Compat.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d9.h"
#include "Host/Gfx/HostDDraw.h"
#include "Host/Gfx/HostDxDiag.h"
#include "Host/HostLibrary.h"
#include "Host/HostSystem.h"

namespace {

// Adapters that fail the checks are left out, so an index here can differ from the Direct3D
// ordinal: if ordinal 0 is rejected, ordinal 1 sits at index 0.
std::vector<Dx9AdapterInfo> g_adapters;

// Video memory per adapter ordinal; computed once each.
struct MemoryEntry {
    uint32_t ordinal;
    uint32_t bytes;
};
std::vector<MemoryEntry> g_memory;

// Releases a COM interface at the end of its scope.
template <class T>
struct ComRef {
    // Filled through its address by calls that hand over a reference. A copy would release the
    // same reference twice, so objects of this type must not be copied.
    T* p = nullptr;
    ~ComRef() { Dx9SafeRelease(&p); }
};

// Returns the adapter's memory in bytes, or 0 on any failure, which makes the caller turn to
// DirectDraw.
uint32_t MemoryFromDxDiag(uint32_t ordinal)
{
    uint32_t result = 0;
    HostHResult init = HostCoInitialize(nullptr);
    try {
        // These live inside the try block so that they are released, even when an exception is
        // thrown, before COM is uninitialized below.
        ComRef<IHostDxDiagProvider> provider;
        ComRef<IHostDxDiagContainer> root, devices, device;
        HostDxDiagInitParams params{16, 111, 0, nullptr};
        std::u16string name;
        // The display-device containers are looked up by the ordinal written in decimal, so
        // ordinal 0 asks for the child "0".
        for (char c : std::to_string(ordinal))
            name.push_back(static_cast<char16_t>(c));
        std::u16string text;
        if (HostSucceeded(HostDxDiagCreateProvider(&provider.p)) && HostSucceeded(provider.p->Initialize(&params)) &&
            HostSucceeded(provider.p->GetRootContainer(&root.p)) &&
            HostSucceeded(root.p->GetChildContainer(u"DxDiag_DisplayDevices", &devices.p)) &&
            HostSucceeded(devices.p->GetChildContainer(name.c_str(), &device.p)) &&
            HostSucceeded(device.p->GetProp(u"szDisplayMemoryEnglish", &text))) {
            uint64_t megabytes = 0;
            // Only the leading digits count: "1024.0 MB" gives 1024 and then 0x40000000 bytes,
            // while text that starts with anything else gives 0.
            for (char16_t c : text) {
                if (c < u'0' || c > u'9')
                    break;
                megabytes = megabytes * 10 + (c - u'0');
                // Stopping here also keeps a long run of digits from overflowing the sum.
                if (megabytes >= 4096)
                    break;
            }
            // A figure of 4 GB or more does not fit the 32-bit word: take the largest.
            result = megabytes >= 4096 ? 0xFFFFFFFFu : static_cast<uint32_t>(megabytes << 20);
        }
    } catch (...) {
        LogMsg(LOG_LEVEL_ERROR, "Exception while retrieving local video memory from dxdiag.");
        result = 0;
    }
    // Only a successful initialization is balanced; after a failed one the query is still tried,
    // but there is nothing to undo.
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
            // The total is used and the free amount ignored, so the figure does not vary with what
            // is allocated at the moment.
            if (!HostSucceeded(ddraw7.p->GetAvailableVidMem(&caps, &total, &free)))
                total = 0;
        }
    }
    HostLibraryFree(module);
    return total;
}

// Adapter records keep a bare pointer to one of these tables, and copies of a record share it, so
// the tables must have static lifetime.
const uint32_t kNvidiaQuality[4] = {0, 0, 1, 2};
const uint32_t kOtherQuality[4] = {0, 0, 0, 1};

constexpr uint32_t kFormatX8R8G8B8 = 22;
constexpr uint32_t kNonMaskable = 1;

// Compatibility flags, identity, quality hints and family name.
void Dx9CompatDetect(IHostDirect3D9* d3d, Dx9AdapterInfo* adapter)
{
    adapter->compatFlags = 0;
    // These defaults stand for a device that is not HAL; otherwise the lookup's result replaces
    // them.
    adapter->quality1 = 2;
    adapter->quality2 = 2;
    if (adapter->deviceType != HOST_D3DDEVTYPE_HAL)
        return;
    HostD3dAdapterIdentifier9 id{};
    Dx9CheckResult(d3d->GetAdapterIdentifier(adapter->ordinal, 0, &id), "Dx9Compat", __LINE__);
    adapter->deviceId = id.deviceId;
    adapter->vendorId = id.vendorId;
    uint32_t major = 0, minor = 0;
    HostGetOsVersion(&major, &minor);
    // The system version is packed with the minor number in the high byte: version 6.1 becomes
    // 0x0106.
    Dx9CompatResult compat = Dx9CompatLookup(id.vendorId, id.deviceId, id.driverVersion,
                                             Dx9CompatOsCode((minor & 0xFF) << 8 | (major & 0xFF)));
    adapter->compatFlags = compat.flags;
    adapter->quality1 = compat.quality1;
    adapter->quality2 = compat.quality2;
    Dx9EnumToWide(compat.familyName, adapter->familyName, 32);
}

// Derives the capability flags and also writes the adapter's vertex shader fields. It needs
// compatFlags and vertexShaderVersion to be set already.
uint32_t CapsFlags(const HostD3dCaps9& caps, Dx9AdapterInfo* adapter)
{
    uint32_t compat = adapter->compatFlags;
    uint32_t flags = DX9_CAPS_ALWAYS;
    if (caps.deviceType == HOST_D3DDEVTYPE_HAL) {
        flags |= DX9_CAPS_HAL;
        if (caps.devCaps & HOST_D3DDEVCAPS_HWRASTERIZATION)
            flags |= DX9_CAPS_HW_RASTER;
        if (caps.devCaps & HOST_D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            flags |= DX9_CAPS_HW_TNL;
    }
    if (caps.deviceType == 2)
        flags |= DX9_CAPS_REFERENCE;
    if (caps.caps2 & HOST_D3DCAPS2_FULLSCREENGAMMA)
        flags |= DX9_CAPS_GAMMA;
    if ((caps.textureFilterCaps & HOST_D3DPTFILTERCAPS_MINFANISOTROPIC) && caps.maxAnisotropy >= 4 && !(compat & 0x10))
        flags |= DX9_CAPS_ANISOTROPY;
    if (caps.textureFilterCaps & HOST_D3DPTFILTERCAPS_MIPFLINEAR)
        flags |= DX9_CAPS_MIP_LINEAR;
    if (caps.cubeTextureFilterCaps & HOST_D3DPTFILTERCAPS_MIPFPOINT)
        flags |= DX9_CAPS_CUBE_MIP;
    if (caps.pixelShaderVersion >= HostD3dPsVersion(1, 1))
        flags |= DX9_CAPS_PS11;
    if (caps.pixelShaderVersion >= HostD3dPsVersion(1, 4))
        flags |= DX9_CAPS_PS14;
    if (caps.pixelShaderVersion >= HostD3dPsVersion(2, 0))
        flags |= DX9_CAPS_PS20;
    // Reads the adapter's copy of the version, not the caps, and that copy is replaced below when
    // compatibility flag 0x4000000 forces vertex shaders on.
    if (adapter->vertexShaderVersion >= HostD3dVsVersion(1, 1))
        flags |= DX9_CAPS_VS11;
    if ((caps.textureCaps & HOST_D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.textureCaps & HOST_D3DPTEXTURECAPS_POW2))
        flags |= DX9_CAPS_ANY_TEXTURE_SIZE;
    if (compat & 0x4000000) {
        ED_ASSERT_MSG(compat & 0x40, "Dx9Enum");
        adapter->vertexShaderVersion = HostD3dVsVersion(1, 1);
        flags |= DX9_CAPS_VS11 | DX9_CAPS_HW_TNL;
    }
    // Vertex shaders are offered only alongside pixel shaders 1.1, even when forced on above. The
    // test comes before flag 0x800 removes the pixel shader bit, so that flag alone leaves vertex
    // shaders available.
    if ((flags & DX9_CAPS_VS11) && !(flags & DX9_CAPS_PS11))
        flags &= ~DX9_CAPS_VS11;
    if (compat & 0x800)
        flags &= ~DX9_CAPS_PS11;
    if (compat & 0x10000)
        flags &= ~DX9_CAPS_VS11;
    // Decided last, after every rule that can add or remove vertex shaders, so that the limits
    // agree with the final flag. A device reporting 8191 constants is held to 256.
    if (flags & DX9_CAPS_VS11) {
        flags |= DX9_CAPS_VS_CONSTANTS;
        adapter->vertexShaderLimit = 128;
        adapter->vertexShaderConstants = std::clamp(caps.maxVertexShaderConst, 96u, 256u);
    } else {
        adapter->vertexShaderLimit = 0;
        adapter->vertexShaderConstants = 0;
    }
    return flags;
}

// Multisample levels: the maskable types 2, 3 and 4, else the non-maskable
// type with its quality levels.
uint32_t MultisampleFlags(IHostDirect3D9* d3d, Dx9AdapterInfo* adapter)
{
    if (adapter->compatFlags & 0x200)
        return 0;
    static const uint32_t kSamples[3][2] = {{2, DX9_CAPS_MSAA1}, {3, DX9_CAPS_MSAA2}, {4, DX9_CAPS_MSAA3}};
    uint32_t flags = 0;
    for (const auto& sample : kSamples)
        if (d3d->CheckDeviceMultiSampleType(adapter->ordinal, HOST_D3DDEVTYPE_HAL, kFormatX8R8G8B8, 0, sample[0],
                                            nullptr) == HOST_D3D_OK)
            flags |= sample[1];
    // One working maskable type is enough to skip the non-maskable query; nonMaskable then stays 0
    // and qualityTable null.
    if (flags)
        return flags;
    uint32_t qualities = 0;
    if (d3d->CheckDeviceMultiSampleType(adapter->ordinal, HOST_D3DDEVTYPE_HAL, kFormatX8R8G8B8, 0, kNonMaskable,
                                        &qualities) != HOST_D3D_OK)
        return 0;
    flags = DX9_CAPS_MSAA1;
    adapter->nonMaskable = 1;
    if (adapter->vendorId == 0x10DE) {
        adapter->qualityTable = kNvidiaQuality;
        if (qualities >= 1)
            flags |= DX9_CAPS_MSAA2;
        if (qualities >= 2)
            flags |= DX9_CAPS_MSAA3;
    } else {
        adapter->qualityTable = kOtherQuality;
        if (qualities >= 1)
            flags |= DX9_CAPS_MSAA3;
    }
    return flags;
}

// Appends one adapter, or nothing when its caps cannot be read or it lacks hardware rasterization.
void Dx9EnumAddAdapter(IHostDirect3D9* d3d, uint32_t ordinal)
{
    HostD3dCaps9 caps{};
    if (d3d->GetDeviceCaps(ordinal, HOST_D3DDEVTYPE_HAL, &caps) != HOST_D3D_OK)
        return;
    if (!(caps.devCaps & HOST_D3DDEVCAPS_HWRASTERIZATION))
        return;
    Dx9AdapterInfo adapter{};
    adapter.ordinal = ordinal;
    adapter.deviceType = HOST_D3DDEVTYPE_HAL;
    adapter.userClipPlanes = caps.maxUserClipPlanes;
    adapter.pixelShaderVersion = caps.pixelShaderVersion;
    adapter.textureStages = std::min(caps.maxTextureBlendStages, caps.maxSimultaneousTextures);
    adapter.vertexShaderVersion = caps.vertexShaderVersion;
    // Has to precede the steps below: it overwrites compatFlags, which they read or extend, and
    // supplies the vendor id that the multisample step compares.
    Dx9CompatDetect(d3d, &adapter);
    // Without user clip planes, compatibility bit 0x1 is set whatever the lookup said. Of the
    // memory overrides that follow, 0x8000000 (16 MB) wins over 0x10000000 (64 MB), and either one
    // skips the memory query.
    if (adapter.userClipPlanes == 0)
        adapter.compatFlags |= 0x1;
    // Per adapter rather than one figure for the process: a second adapter
    // has its own memory.
    if (adapter.compatFlags & 0x8000000)
        adapter.videoMemory = 0x1000000;
    else if (adapter.compatFlags & 0x10000000)
        adapter.videoMemory = 0x4000000;
    else
        adapter.videoMemory = Dx9EnumVideoMemory(ordinal);
    adapter.capsFlags = CapsFlags(caps, &adapter);
    adapter.capsFlags |= MultisampleFlags(d3d, &adapter);
    g_adapters.push_back(adapter);
}

}   // namespace

void Dx9EnumToWide(const char* text, char16_t* out, uint32_t capacity)
{
    if (capacity == 0 || !out)
        return;
    uint32_t i = 0;
    // One place is kept for the terminator, so "Radeon" with capacity 4 becomes "Rad". Going
    // through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (; i + 1 < capacity && text[i]; ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// Each output is optional and skipped when its pointer is null, and the result is DDI_OK in every
// case.
uint32_t Dx9EnumAnswerCaps(const DdiQueryCaps* record, char* description, size_t size, uint32_t capsFlags,
                           uint32_t videoMemory)
{
    if (record->name && record->nameChars > 0) {
        if (description && size > 0) {
            // Forces a terminator into the caller's buffer, so the copy cannot run past it; the
            // buffer must therefore be writable.
            description[size - 1] = 0;
            Dx9EnumToWide(description, record->name, record->nameChars);
        } else {
            record->name[0] = 0;
        }
    }
    if (record->caps)
        *record->caps = capsFlags;
    if (record->videoMemory)
        *record->videoMemory = videoMemory;
    return DDI_OK;
}

uint32_t Dx9EnumVideoMemory(uint32_t ordinal)
{
    for (const MemoryEntry& entry : g_memory)
        if (entry.ordinal == ordinal)
            return entry.bytes;
    uint32_t bytes = MemoryFromDxDiag(ordinal);
    if (bytes == 0)
        bytes = MemoryFromDirectDraw();
    // A 0 is stored as well, so an adapter whose lookups both failed is not queried again in this
    // process.
    g_memory.push_back({ordinal, bytes});
    return bytes;
}

void Dx9EnumTestForgetVideoMemory()
{
    g_memory.clear();
}

void Dx9EnumAdapters(IHostDirect3D9* d3d)
{
    ED_ASSERT_MSG(d3d, "Dx9Enum");
    // Callers receive copies of the records, so rebuilding the table leaves nothing of theirs
    // dangling.
    g_adapters.clear();
    uint32_t count = d3d->GetAdapterCount();
    for (uint32_t i = 0; i < count; ++i)
        Dx9EnumAddAdapter(d3d, i);
    g_adapters.shrink_to_fit();
}

void Dx9EnumFree()
{
    g_adapters.clear();
    g_adapters.shrink_to_fit();
}

bool Dx9EnumGetAdapter(uint32_t index, Dx9AdapterInfo* out)
{
    if (index >= g_adapters.size())
        return false;
    *out = g_adapters[index];
    return true;
}

uint32_t Dx9EnumDescribeAdapter(const DdiQueryCaps* record)
{
    IHostDirect3D9* d3d = Dx9BindGet();
    if (!d3d)
        return DDI_NO_RUNTIME;
    if (record->adapter >= g_adapters.size())
        return DDI_NO_DEVICE;
    const Dx9AdapterInfo& adapter = g_adapters[record->adapter];
    HostD3dAdapterIdentifier9 id{};
    // The identifier is fetched only when the caller supplied room for a name. If that fails, the
    // query still succeeds with an empty name.
    const bool named = record->name && record->nameChars > 0 &&
                       d3d->GetAdapterIdentifier(adapter.ordinal, 0, &id) == HOST_D3D_OK;
    return Dx9EnumAnswerCaps(record, named ? id.description : nullptr, sizeof id.description, adapter.capsFlags,
                             adapter.videoMemory);
}

uint32_t Dx9EnumGetMode(const DdiGetDisplayMode* record)
{
    IHostDirect3D9* d3d = Dx9BindGet();
    if (!d3d)
        return DDI_NO_RUNTIME;
    if (record->adapter >= g_adapters.size())
        return DDI_NO_DEVICE;
    uint32_t ordinal = g_adapters[record->adapter].ordinal;
    // The mode index counts within the X8R8G8B8 modes only, and the same format must be passed to
    // the enumeration below for the index to mean the same mode.
    if (record->mode >= d3d->GetAdapterModeCount(ordinal, kFormatX8R8G8B8))
        return DDI_NO_MODE;
    // The four output pointers are written without a null test, unlike those of the capability
    // query, so the caller must supply them all. A 32-bit format is reported as 24 bits per pixel.
    HostD3dDisplayMode mode{};
    Dx9CheckResult(d3d->EnumAdapterModes(ordinal, kFormatX8R8G8B8, record->mode, &mode), "Dx9Enum", __LINE__);
    *record->width = mode.width;
    *record->height = mode.height;
    *record->bitsPerPixel = Dx9FormatIs32Bit(mode.format) ? 24 : 16;
    *record->refreshRate = mode.refreshRate;
    return DDI_OK;
}
