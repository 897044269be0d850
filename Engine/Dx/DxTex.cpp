// The Direct3D 8 back end's textures: the shared texture algorithms
// (Dx9TexCore.h) bound to the Direct3D 8 device.
#include "Engine/Dx/DxTex.h"

#include <array>

#include "Base/rtl/Ed.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/DxBuffer.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// Connects the shared texture algorithms to the Direct3D 8 device. The traits struct supplies the
// types, the format table, the behaviour switches and the device calls, TexCore is instantiated
// over it, and the public functions forward to that instance. The texture state belongs to the
// device and is reached through the core. The functions that handle command records also check for
// a lost or missing device before they forward.
struct DxTexTraits {
    using Device = DxDevice;
    using Texture = DxTexture;
    using State = DxTexState;

    static constexpr const char* kSource = "DxTex";
    static constexpr uint32_t kDxt1OneBitAlphaCompat = 0x100000;
    static constexpr uint32_t kProbeSkipCompat = 0x4000;
    static constexpr bool kFirstCandidateAlpha = true;
    static constexpr bool kPreloadFirst = false;

    // The Direct3D 9 table but for R 32F, which has no Direct3D 8 format.
    static constexpr std::array<TexFormatEntry, IMG_FORMAT_COUNT> kFormats = [] {
        // The shared table is copied and patched at compile time, so the Direct3D 9 table itself
        // stays unchanged.
        std::array<TexFormatEntry, IMG_FORMAT_COUNT> formats = kTexFormats;
        formats[IMG_FORMAT_R_32F] = {0, false};
        return formats;
    }();

    static GrDdiServiceTable& Services() { return g_dxServices; }

    static uint32_t DisplayFormat(Device* dev)
    {
        // Zeroed first, so that without a device the function returns format 0 rather than an
        // undefined value.
        HostD3dDisplayMode mode{};
        if (dev->device)
            dev->device->GetDisplayMode(&mode);
        return mode.format;
    }

    static HostHResult CreatePlain(Device* dev, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, IHostTexture8** out)
    {
        return dev->device->CreateTexture(width, height, levels, usage, format, pool, out);
    }
    static HostHResult CreateCube(Device* dev, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                  uint32_t pool, IHostCubeTexture8** out)
    {
        return dev->device->CreateCubeTexture(edge, levels, usage, format, pool, out);
    }

    // Room is made before a render target is created: the managed resources
    // are discarded and, outside a draw batch, the buffers and shaders
    // released. There is no second attempt.
    static void BeforeRenderTarget(Device* dev)
    {
        // For this call, 0 means discard all managed resources, not zero bytes. Direct3D keeps
        // system-memory copies of them and loads them again when they are next used.
        dev->device->ResourceManagerDiscardBytes(0);
        if (!dev->inBatch) {
            // These calls free the cached shaders as well as the buffers, so a shader pointer
            // fetched before a render target is created outside a batch must not be used
            // afterwards. Within a batch both stay, as the draws still rely on them.
            DxBufferReleaseAll(dev);
            DxShadReleaseAll(dev);
        }
    }
    static bool RetryRenderTarget(Device*) { return false; }

    static HostHResult CopyRenderTarget(Device* dev, IHostSurface8* from, IHostSurface8* to)
    {
        // A null rectangle list with count 0 copies the whole surface. CopyRects neither stretches
        // nor converts, so both surfaces must agree in format and size.
        return dev->device->CopyRects(from, nullptr, 0, to, nullptr);
    }
    // Only sets the flag; no reset happens inside the texture code.
    static void NoteResetNeeded(Device* dev) { dev->resetNeeded = true; }

    // The pointer is borrowed from the binding and not given up after use, which is why the
    // matching release hook below is empty.
    static IHostDirect3D8* Direct3D(Device*) { return DxBindGet(); }
    static void ReleaseDirect3D(IHostDirect3D8*) {}
};

using Core = TexCore<DxTexTraits>;

}   // namespace

DxTexture* DxTexCreate(DxDevice* dev, uint32_t id)
{
    return Core::Create(dev, id);
}
DxTexture* DxTexGet(DxDevice* dev, uint32_t id)
{
    return Core::Get(dev, id);
}
void DxTexDestroy(DxTexture* tex)
{
    Core::Destroy(tex);
}
uint32_t DxTexSize(const DxTexture* tex, uint32_t level)
{
    return Core::Size(tex, level);
}
void DxTexMarkUsed(DxTexture* tex)
{
    Core::MarkUsed(tex);
}
void DxTexBind(DxTexture* tex, uint32_t stage, float priority)
{
    Core::Bind(tex, stage, priority);
}
uint32_t DxTexSetLod(DxTexture* tex, uint32_t level)
{
    return Core::SetLod(tex, level);
}
DxTexState* DxTexStateOf(DxDevice* dev)
{
    return Core::StateOf(dev);
}
void DxTexBindStages(DxDevice* dev, uint32_t count, const uint32_t* ids, float priority)
{
    Core::BindStages(dev, count, ids, priority);
}
void DxTexUnbindAll(DxDevice* dev)
{
    Core::UnbindAll(dev);
}

void DxTexMarkUsedList(DxDevice* dev, const DdiTouchTextures* record)
{
    ED_ASSERT_MSG(dev, "DxTex");
    // Marking can create missing textures, which needs a working device, so the record is ignored
    // while there is none.
    if (dev->lost || !dev->device)
        return;
    Core::MarkUsedBits(dev, DdiTouchedWords(const_cast<DdiTouchTextures*>(record)), record->wordCount);
}

uint32_t DxTexUpdate(DxDevice* dev, const DdiUpdateTexture* record)
{
    // An update that arrives while the device is lost is skipped, and the caller still gets
    // DDI_OK.
    if (!dev->lost && dev->device)
        Core::UpdateRect(dev, record->textureId, record->rect);
    return DDI_OK;
}

void DxTexRelease(DxDevice* dev, uint32_t textureId)
{
    Core::Release(dev, textureId);
}

void DxTexBalance(DxDevice* dev, uint32_t frameBufferBytes)
{
    Core::Balance(dev, frameBufferBytes);
}

void DxTexSetBaseLod(DxDevice* dev, uint32_t base)
{
    Core::ApplyBaseLod(dev, base);
}

void DxTexProbeFormats(DxDevice* dev)
{
    Core::ProbeFormats(dev);
}

void DxTexReleaseAll(DxDevice* dev, uint32_t all)
{
    Core::ReleaseAll(dev, all);
}

void DxTexRecreateAll(DxDevice* dev)
{
    // The probe comes first because creating a texture depends on which formats the device
    // supports, and that has to be known before the missing ones are made.
    Core::ProbeFormats(dev);
    Core::RecreateMissing(dev);
}

uint32_t DxTexGetSurface(DxDevice* dev, uint32_t textureId, uint32_t copy, uint32_t renderTargetOnly,
                         ImgFormat* format, uint32_t* width, uint32_t* height, IHostSurface8** surface)
{
    // The core takes the level, here 0, and expects the surface before the format and size, so the
    // arguments change order. The two integer switches become bools.
    return Core::GetSurface(dev, textureId, 0, copy != 0, renderTargetOnly != 0, surface, format, width, height);
}

uint32_t DxTexGetSize(DxDevice* dev, uint32_t textureId, uint32_t* width, uint32_t* height)
{
    return Core::GetSize(dev, textureId, width, height);
}
