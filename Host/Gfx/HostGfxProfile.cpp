// Adapter profiles and the caps builders (see HostGfxProfile.h).
//
// The default profile advertises a HAL device with hardware rasterisation
// and transform and lighting, full-screen gamma, vertex and pixel shaders
// 2.0 (1.1 and 1.4 on Direct3D 8), 256 vertex constants, 8 stages, 6 user
// clip planes, point and linear filtering without anisotropy, no
// power-of-two restriction, cube maps with mips, projected textures, no
// multisampling and 256 MB of video memory.
#include "Host/Gfx/HostGfxProfile.h"

#include "Host/Gfx/HostGfxContext.h"
#include "Host/Gfx/HostGfxFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Describes the emulated graphics adapter: a table of fixed profiles, the selection of one for the
// process, and the translation of a profile into Direct3D 8 and 9 capabilities, identifiers,
// format answers and mode lists. The profiles all start from Make, whose result the other builders
// adjust. The choice is made on first use from environment settings, or set explicitly, and is
// kept as a copy behind a lock. The functions that answer queries take the profile as an argument
// and keep no state; the GL features, where given, narrow what some of them report.
constexpr uint64_t kMiB = 1024 * 1024;

// Packs the four parts from the most significant down, so that plain integer comparison orders
// versions: 6.14.10.6400 becomes 0x0006000E000A1900.
constexpr uint64_t DriverVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    return uint64_t(a) << 48 | uint64_t(b) << 32 | uint64_t(c) << 16 | d;
}

// Supplies the values every other builder starts from, so a change here reaches each table entry
// that does not override it. Text is copied character by character because the C string functions
// cannot be used in constant evaluation.
constexpr HostGfxProfile Make(const char* name)
{
    HostGfxProfile p {};
    // Stops one short of the array's size, so a long name is cut and the zero from p {} still ends
    // it.
    for (size_t i = 0; name[i] != '\0' && i + 1 < sizeof p.name; ++i)
        p.name[i] = name[i];
    p.deviceType = HOST_D3DDEVTYPE_HAL;
    p.vertexShaderVersion9 = HostD3dVsVersion(2, 0);
    p.pixelShaderVersion9 = HostD3dPsVersion(2, 0);
    p.vertexShaderVersion8 = HostD3dVsVersion(1, 1);
    p.pixelShaderVersion8 = HostD3dPsVersion(1, 4);
    p.maxVertexShaderConst = 256;
    p.maxTextureBlendStages = 8;
    p.maxSimultaneousTextures = 8;
    p.maxUserClipPlanes = 6;
    p.videoMemory = 256 * kMiB;
    // A known vendor's id with a device id that no chip table names: the
    // interface's video card check accepts it without asking, and neither
    // back end applies a chip or driver workaround (driver 1.0.0.0 is below
    // every driver range). Device 1 is what fresh homes' LastDevice holds.
    p.vendorId = 0x1002;
    p.deviceId = 0x0001;
    p.driverVersion = DriverVersion(1, 0, 0, 0);
    const char description[] = "Host OpenGL device";
    for (size_t i = 0; i < sizeof description; ++i)
        p.description[i] = description[i];
    const char driver[] = "hostgl.dll";
    for (size_t i = 0; i < sizeof driver; ++i)
        p.driver[i] = driver[i];
    p.desktopWidth = 1024;
    p.desktopHeight = 768;
    return p;
}

// Version 0 stands for no shader support at all. It also compares below 2.0, so
// HostGfxProfileCaps9 leaves the 2.0 sub-caps zero.
constexpr HostGfxProfile NoShaders()
{
    HostGfxProfile p = Make("no-shaders");
    p.vertexShaderVersion9 = p.pixelShaderVersion9 = 0;
    p.vertexShaderVersion8 = p.pixelShaderVersion8 = 0;
    p.maxVertexShaderConst = 0;
    return p;
}

// Both interfaces get 1.1, hence Direct3D 9 callers see no 2.0 sub-caps; 96 constants is the
// minimum that vertex shader 1.1 guarantees.
constexpr HostGfxProfile Sm11()
{
    HostGfxProfile p = Make("sm11");
    p.vertexShaderVersion9 = p.vertexShaderVersion8 = HostD3dVsVersion(1, 1);
    p.pixelShaderVersion9 = p.pixelShaderVersion8 = HostD3dPsVersion(1, 1);
    p.maxVertexShaderConst = 96;
    return p;
}

constexpr HostGfxProfile TwoStages()
{
    HostGfxProfile p = Make("two-stages");
    p.maxTextureBlendStages = p.maxSimultaneousTextures = 2;
    return p;
}

constexpr HostGfxProfile Reference()
{
    HostGfxProfile p = Make("reference-device");
    p.deviceType = HOST_D3DDEVTYPE_REF;
    return p;
}

// Fabricated identities for the compatibility rules of the back ends.
constexpr HostGfxProfile Chip(const char* name, uint32_t vendor, uint32_t device, uint64_t driver)
{
    HostGfxProfile p = Make(name);
    p.vendorId = vendor;
    p.deviceId = device;
    p.driverVersion = driver;
    return p;
}

// The first entry is the fallback of FromSettings, so it must stay first. HostGfxProfileFind
// returns pointers into this array and stops at the first match, so names must be distinct.
const HostGfxProfile kProfiles[] = {
    Make("default"),
    NoShaders(),
    Sm11(),
    TwoStages(),
    Reference(),
    Chip("chip-ati-r200", 0x1002, 0x514C, DriverVersion(6, 14, 10, 6400)),
    Chip("chip-intel-gma950", 0x8086, 0x2772, DriverVersion(6, 14, 10, 4764)),
    Chip("chip-nvidia-nv25", 0x10DE, 0x0250, DriverVersion(6, 14, 10, 9371)),
    Chip("chip-nvidia-old-driver", 0x10DE, 0x0322, DriverVersion(5, 13, 1, 1240)),
};

// Holds the profile by value: HostGfxProfileSelect overwrites it in place, so a pointer from
// HostGfxProfileCurrent stays valid and shows the new choice, and the profile passed in need not
// outlive the call.
struct Selection {
    std::mutex lock;
    bool chosen = false;
    HostGfxProfile profile {};
};

// Built in static storage by placement new, so no destructor runs at exit and code running late in
// the shutdown can still ask for the profile. The static pointer makes the construction happen
// once, even with several threads.
Selection& TheSelection()
{
    alignas(Selection) static unsigned char storage[sizeof(Selection)];
    static Selection* const s = new (storage) Selection();
    return *s;
}

// The setting's choice: HOST_GFX_PROFILE and HOST_GFX_VIDMEM_MB.
HostGfxProfile FromSettings()
{
    const char* name = std::getenv("HOST_GFX_PROFILE");
    const HostGfxProfile* found = name != nullptr && name[0] != '\0' ? HostGfxProfileFind(name) : nullptr;
    HostGfxProfile p = found != nullptr ? *found : kProfiles[0];
    // Applies on top of whichever profile was found. 512 gives 512 * 1048576 = 536870912 bytes;
    // zero, negative numbers and text leave the profile's own size. The widening to 64 bits comes
    // before the multiplication, so 4096 and more do not overflow.
    if (const char* mb = std::getenv("HOST_GFX_VIDMEM_MB"); mb != nullptr && std::atoi(mb) > 0)
        p.videoMemory = uint64_t(std::atoi(mb)) * kMiB;
    return p;
}

// Takes the smaller of 4096 and the GL limit: 16384 gives 4096 and 2048 stays 2048. Without
// features, or with no positive limit, 4096 is reported.
uint32_t MaxTextureSize(const HostGfxFeatures* features)
{
    const uint32_t gl = features != nullptr && features->maxTextureSize > 0 ? uint32_t(features->maxTextureSize) : 4096;
    return std::min(4096u, gl);
}

// The fields D3DCAPS9 and D3DCAPS8 share (same names, same meaning).
template <typename Caps>
void CommonCaps(const HostGfxProfile* p, const HostGfxFeatures* features, Caps* c)
{
    // Clears everything first, so a cap not named below reads as unsupported; callers must add
    // their own fields after this call, not before.
    std::memset(c, 0, sizeof *c);
    c->deviceType = p->deviceType;
    c->adapterOrdinal = 0;
    c->presentationIntervals = HOST_D3DPRESENT_INTERVAL_ONE | HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
    c->devCaps = HOST_D3DDEVCAPS_HWRASTERIZATION | HOST_D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c->primitiveMiscCaps = HOST_D3DPMISCCAPS_MASKZ | HOST_D3DPMISCCAPS_CULLNONE | HOST_D3DPMISCCAPS_CULLCW |
                           HOST_D3DPMISCCAPS_CULLCCW | HOST_D3DPMISCCAPS_COLORWRITEENABLE |
                           HOST_D3DPMISCCAPS_CLIPTLVERTS | HOST_D3DPMISCCAPS_TSSARGTEMP | HOST_D3DPMISCCAPS_BLENDOP;
    c->rasterCaps = HOST_D3DPRASTERCAPS_ZTEST | HOST_D3DPRASTERCAPS_FOGVERTEX | HOST_D3DPRASTERCAPS_FOGTABLE |
                    HOST_D3DPRASTERCAPS_MIPMAPLODBIAS | HOST_D3DPRASTERCAPS_FOGRANGE | HOST_D3DPRASTERCAPS_WFOG |
                    HOST_D3DPRASTERCAPS_ZFOG | HOST_D3DPRASTERCAPS_COLORPERSPECTIVE;
    const uint32_t cmp = 0xFF;   // every comparison
    c->zCmpCaps = cmp;
    c->alphaCmpCaps = cmp;
    c->srcBlendCaps = 0x1FFF;    // ZERO … BOTHINVSRCALPHA
    c->destBlendCaps = 0x03FF;   // ZERO … INVDESTCOLOR
    c->shadeCaps = HOST_D3DPSHADECAPS_COLORGOURAUDRGB | HOST_D3DPSHADECAPS_SPECULARGOURAUDRGB |
                   HOST_D3DPSHADECAPS_ALPHAGOURAUDBLEND | HOST_D3DPSHADECAPS_FOGGOURAUD;
    // Neither the power-of-two nor the square-only flag is set; in Direct3D these flags state
    // restrictions, so leaving them out permits other sizes.
    c->textureCaps = HOST_D3DPTEXTURECAPS_PERSPECTIVE | HOST_D3DPTEXTURECAPS_ALPHA | HOST_D3DPTEXTURECAPS_PROJECTED |
                     HOST_D3DPTEXTURECAPS_CUBEMAP | HOST_D3DPTEXTURECAPS_MIPMAP | HOST_D3DPTEXTURECAPS_MIPCUBEMAP;
    const uint32_t filters = HOST_D3DPTFILTERCAPS_MINFPOINT | HOST_D3DPTFILTERCAPS_MINFLINEAR |
                             HOST_D3DPTFILTERCAPS_MIPFPOINT | HOST_D3DPTFILTERCAPS_MIPFLINEAR |
                             HOST_D3DPTFILTERCAPS_MAGFPOINT | HOST_D3DPTFILTERCAPS_MAGFLINEAR;
    c->textureFilterCaps = filters;
    c->cubeTextureFilterCaps = filters;
    c->textureAddressCaps = HOST_D3DPTADDRESSCAPS_WRAP | HOST_D3DPTADDRESSCAPS_MIRROR | HOST_D3DPTADDRESSCAPS_CLAMP |
                            HOST_D3DPTADDRESSCAPS_BORDER | HOST_D3DPTADDRESSCAPS_INDEPENDENTUV |
                            HOST_D3DPTADDRESSCAPS_MIRRORONCE;
    c->lineCaps = HOST_D3DLINECAPS_TEXTURE | HOST_D3DLINECAPS_ZTEST | HOST_D3DLINECAPS_BLEND |
                  HOST_D3DLINECAPS_ALPHACMP | HOST_D3DLINECAPS_FOG;
    c->maxTextureWidth = c->maxTextureHeight = MaxTextureSize(features);
    c->maxTextureRepeat = 8192;
    c->maxTextureAspectRatio = c->maxTextureWidth;
    c->maxAnisotropy = 1;
    c->maxVertexW = 1e10f;
    c->guardBandLeft = c->guardBandTop = -8192.0f;
    c->guardBandRight = c->guardBandBottom = 8192.0f;
    c->stencilCaps = 0xFF;   // KEEP … DECR
    c->fvfCaps = 8;          // eight texture-coordinate sets
    c->textureOpCaps = 0x03FFFFFF;   // the 26 operations
    c->maxTextureBlendStages = p->maxTextureBlendStages;
    c->maxSimultaneousTextures = p->maxSimultaneousTextures;
    c->vertexProcessingCaps = HOST_D3DVTXPCAPS_TEXGEN | HOST_D3DVTXPCAPS_MATERIALSOURCE7 |
                              HOST_D3DVTXPCAPS_DIRECTIONALLIGHTS | HOST_D3DVTXPCAPS_POSITIONALLIGHTS |
                              HOST_D3DVTXPCAPS_LOCALVIEWER;
    c->maxActiveLights = 8;
    c->maxUserClipPlanes = p->maxUserClipPlanes;
    // One blend matrix and index 0 mean that neither vertex blending nor indexed blending is
    // offered.
    c->maxVertexBlendMatrices = 1;
    c->maxVertexBlendMatrixIndex = 0;
    c->maxPointSize = 1.0f;
    c->maxPrimitiveCount = 0xFFFFF;
    // In Direct3D a value of 0xFFFF tells callers to use 16-bit indices only.
    c->maxVertexIndex = 0xFFFF;
    c->maxStreams = 1;
    c->maxStreamStride = 255;
    c->maxVertexShaderConst = p->maxVertexShaderConst;
}

} // namespace

const HostGfxProfile* HostGfxProfileFind(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const HostGfxProfile& p : kProfiles)
        if (std::strcmp(p.name, name) == 0)
            return &p;
    return nullptr;
}

const HostGfxProfile* HostGfxProfileCurrent()
{
    Selection& s = TheSelection();
    std::lock_guard<std::mutex> guard(s.lock);
    // Settings are read on the first call, unless a selection came before; later changes to the
    // environment have no effect until HostGfxProfileSelect is called with null.
    if (!s.chosen) {
        s.profile = FromSettings();
        s.chosen = true;
    }
    return &s.profile;
}

void HostGfxProfileSelect(const HostGfxProfile* profile)
{
    Selection& s = TheSelection();
    std::lock_guard<std::mutex> guard(s.lock);
    // Null means a return to the settings, which are read afresh here.
    s.profile = profile != nullptr ? *profile : FromSettings();
    s.chosen = true;
}

void HostGfxProfileCaps9(const HostGfxProfile* p, const HostGfxFeatures* features, HostD3dCaps9* caps)
{
    // Must come first: it clears the structure, and the |= lines below add to the flags it sets.
    CommonCaps(p, features, caps);
    caps->caps2 = HOST_D3DCAPS2_FULLSCREENGAMMA;
    caps->devCaps |= HOST_D3DDEVCAPS_PUREDEVICE;
    caps->rasterCaps |= HOST_D3DPRASTERCAPS_DEPTHBIAS;
    caps->vertexShaderVersion = p->vertexShaderVersion9;
    caps->pixelShaderVersion = p->pixelShaderVersion9;
    caps->pixelShader1xMaxValue = 8.0f;
    caps->devCaps2 = HOST_D3DDEVCAPS2_STREAMOFFSET;
    caps->masterAdapterOrdinal = 0;
    caps->adapterOrdinalInGroup = 0;
    caps->numberOfAdaptersInGroup = 1;
    // Every declaration type but UDEC3 and DEC3N.
    caps->declTypes = HOST_D3DDTCAPS_UBYTE4 | HOST_D3DDTCAPS_UBYTE4N | HOST_D3DDTCAPS_SHORT2N | HOST_D3DDTCAPS_SHORT4N |
                      HOST_D3DDTCAPS_USHORT2N | HOST_D3DDTCAPS_USHORT4N | HOST_D3DDTCAPS_FLOAT16_2 |
                      HOST_D3DDTCAPS_FLOAT16_4;
    caps->numSimultaneousRTs = 1;
    caps->stretchRectFilterCaps = HOST_D3DPTFILTERCAPS_MINFPOINT | HOST_D3DPTFILTERCAPS_MINFLINEAR |
                                  HOST_D3DPTFILTERCAPS_MAGFPOINT | HOST_D3DPTFILTERCAPS_MAGFLINEAR;
    // The sub-caps matter only from 2.0 on. The values here and for pixel shaders are the 2.0
    // baseline, so no 2.x extras are announced.
    if (p->vertexShaderVersion9 >= HostD3dVsVersion(2, 0)) {
        caps->vs20Caps.numTemps = 12;
        caps->vs20Caps.staticFlowControlDepth = 1;
    }
    if (p->pixelShaderVersion9 >= HostD3dPsVersion(2, 0)) {
        caps->ps20Caps.numTemps = 12;
        caps->ps20Caps.numInstructionSlots = 96;
    }
}

void HostGfxProfileCaps8(const HostGfxProfile* p, const HostGfxFeatures* features, HostD3dCaps8* caps)
{
    CommonCaps(p, features, caps);
    caps->caps2 = HOST_D3DCAPS2_FULLSCREENGAMMA | HOST_D3DCAPS2_CANRENDERWINDOWED;
    caps->rasterCaps |= HOST_D3DPRASTERCAPS_ZBIAS;
    caps->vertexShaderVersion = p->vertexShaderVersion8;
    caps->pixelShaderVersion = p->pixelShaderVersion8;
    // Covers a profile that drops only the Direct3D 8 vertex shaders and still has a constant
    // count for Direct3D 9.
    if (p->vertexShaderVersion8 == 0)
        caps->maxVertexShaderConst = 0;
    caps->maxPixelShaderValue = 8.0f;
}

void HostGfxProfileIdentifier9(const HostGfxProfile* p, HostD3dAdapterIdentifier9* id)
{
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->driver, sizeof id->driver, "%s", p->driver);
    std::snprintf(id->description, sizeof id->description, "%s", p->description);
    std::snprintf(id->deviceName, sizeof id->deviceName, "%s", "\\\\.\\DISPLAY1");
    id->driverVersion = p->driverVersion;
    id->vendorId = p->vendorId;
    id->deviceId = p->deviceId;
}

void HostGfxProfileIdentifier8(const HostGfxProfile* p, HostD3dAdapterIdentifier8* id)
{
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->driver, sizeof id->driver, "%s", p->driver);
    std::snprintf(id->description, sizeof id->description, "%s", p->description);
    id->driverVersion = p->driverVersion;
    id->vendorId = p->vendorId;
    id->deviceId = p->deviceId;
}

HostHResult HostGfxProfileCheckFormat(const HostGfxProfile* p, const HostGfxFeatures* features, uint32_t usage,
                                      uint32_t type, uint32_t format)
{
    const HostGfxFormatInfo* info = HostGfxFormatFind(format);
    // The float test target is the Host's own and never offered.
    if (info == nullptr || format == HOST_D3DFMT_A32B32G32R32F)
        return HOST_D3DERR_NOTAVAILABLE;
    // The scan stops after 16 entries whatever refusedCount says.
    for (uint32_t i = 0; i < p->refusedCount && i < 16; ++i)
        if (p->refusedFormats[i] == format)
            return HOST_D3DERR_NOTAVAILABLE;
    // A non-zero block size marks a compressed format, which needs the GL's S3TC support. With
    // null features the GL is unknown and the format is not refused here.
    if (info->blockBytes != 0 && features != nullptr && !features->s3tc)
        return HOST_D3DERR_NOTAVAILABLE;
    // Volume textures and the other resource types end here.
    if (type != HOST_D3DRTYPE_TEXTURE && type != HOST_D3DRTYPE_CUBETEXTURE && type != HOST_D3DRTYPE_SURFACE)
        return HOST_D3DERR_NOTAVAILABLE;
    // Depth usage is settled here, so what follows deals with colour use only: a depth format
    // asked for without this usage is refused just below.
    if ((usage & HOST_D3DUSAGE_DEPTHSTENCIL) != 0)
        return info->depth ? HOST_D3D_OK : HOST_D3DERR_NOTAVAILABLE;
    if (info->depth)
        return HOST_D3DERR_NOTAVAILABLE;
    if ((usage & HOST_D3DUSAGE_RENDERTARGET) != 0 && !info->renderTarget)
        return HOST_D3DERR_NOTAVAILABLE;
    return HOST_D3D_OK;
}

uint32_t HostGfxProfileModes(const HostGfxProfile* p, bool withR5G6B5, uint32_t format, HostD3dDisplayMode* out,
                             uint32_t max)
{
    static const uint32_t kSizes[][2] = {{640, 480},  {800, 600},   {1024, 768},  {1152, 864}, {1280, 720},
                                         {1280, 960}, {1280, 1024}, {1600, 1200}, {1680, 1050}, {1920, 1080}};
    uint32_t formats[2] = {HOST_D3DFMT_X8R8G8B8, HOST_D3DFMT_R5G6B5};
    const uint32_t formatCount = withR5G6B5 ? 2 : 1;
    uint32_t n = 0;
    // Counts each mode but writes only while there is room, so the result can exceed max and tell
    // the caller the size needed.
    const auto add = [&](uint32_t w, uint32_t h, uint32_t f) {
        if (n < max)
            out[n] = {w, h, 60, f};
        n++;
    };
    for (uint32_t k = 0; k < formatCount; ++k) {
        if (format != 0 && format != formats[k])
            continue;
        // The desktop first, then the list without the desktop's size.
        add(p->desktopWidth, p->desktopHeight, formats[k]);
        // Leaves out the desktop's size, already added. With the default 1024 × 768 desktop that
        // makes 1 + 9 = 10 modes a format, 20 with R5G6B5; a desktop size that is not in the table
        // gives 11 a format.
        for (const auto& size : kSizes)
            if (size[0] != p->desktopWidth || size[1] != p->desktopHeight)
                add(size[0], size[1], formats[k]);
    }
    return n;
}
