// The Direct3D 9 back end's textures: the shared texture algorithms
// (Dx9TexCore.h) bound to the Direct3D 9 device.
#include "Engine/Dx9/Dx9Tex.h"

#include "Engine/Dx9/Dx9Dev.h"

namespace {

// The parts of the texture code that depend on Direct3D 9: types, constants and device calls,
// handed to TexCore as a template argument. It has only static members and keeps no state of its
// own; what varies at run time is reached through the device passed in or the service table.
struct Dx9TexTraits {
    using Device = Dx9Device;
    using Texture = Dx9Texture;
    using State = Dx9TexState;

    static constexpr const char* kSource = "Dx9Tex";
    static constexpr uint32_t kDxt1OneBitAlphaCompat = 0x200000;
    static constexpr uint32_t kProbeSkipCompat = 0x8000;
    static constexpr bool kFirstCandidateAlpha = false;
    static constexpr bool kPreloadFirst = true;

    // R 32F has a Direct3D 9 format.
    static constexpr const std::array<TexFormatEntry, IMG_FORMAT_COUNT>& kFormats = kTexFormats;

    static GrDdiServiceTable& Services() { return g_dx9Services; }

    // Without a device the format keeps its initial value from the empty braces, so callers need
    // no check of their own before calling. Index 0 names the first swap chain.
    static uint32_t DisplayFormat(Device* dev)
    {
        HostD3dDisplayMode mode{};
        if (dev->device)
            dev->device->GetDisplayMode(0, &mode);
        return mode.format;
    }

    // The device must exist here, unlike in DisplayFormat. The last argument is Direct3D's shared
    // handle, which is not used, and the result code goes back to the caller unchanged.
    static HostHResult CreatePlain(Device* dev, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   uint32_t format, uint32_t pool, IHostTexture9** out)
    {
        return dev->device->CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
    }
    // A cube has square faces, so one edge length stands for both width and height.
    static HostHResult CreateCube(Device* dev, uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format,
                                  uint32_t pool, IHostCubeTexture9** out)
    {
        return dev->device->CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr);
    }

    // A render target is made as it is asked for; when that fails, the
    // managed resources are evicted and, outside a draw batch, the buffers
    // released, and it is tried once more.
    static void BeforeRenderTarget(Device*) {}
    // Returns true in either case, so the caller's second attempt does not depend on whether
    // anything was freed. Eviction drops only the video-memory copies of managed resources;
    // Direct3D keeps their system-memory copies and uploads them again when needed. During a batch
    // the buffers are left alone.
    static bool RetryRenderTarget(Device* dev)
    {
        dev->device->EvictManagedResources();
        if (!dev->inBatch)
            Dx9BufferDestroyAll(dev);
        return true;
    }

    // Direct3D copies from the render target into a system-memory surface, and both must have the
    // same size and format, so the two surfaces cannot be exchanged.
    static HostHResult CopyRenderTarget(Device* dev, IHostSurface9* from, IHostSurface9* to)
    {
        return dev->device->GetRenderTargetData(from, to);
    }
    static void NoteResetNeeded(Device* dev) { Dx9DevNoteDriverError(dev); }

    // GetDirect3D adds a reference to the interface it returns, so a non-null result must be given
    // back through ReleaseDirect3D. A failed call gives null and leaves nothing to release.
    static IHostDirect3D9* Direct3D(Device* dev)
    {
        IHostDirect3D9* d3d = nullptr;
        return dev->device->GetDirect3D(&d3d) == HOST_D3D_OK ? d3d : nullptr;
    }
    // Calls through the pointer without a test, so the null that Direct3D can return must be
    // filtered out first.
    static void ReleaseDirect3D(IHostDirect3D9* d3d) { d3d->Release(); }
};

using Core = TexCore<Dx9TexTraits>;

}   // namespace

// This and the functions below forward to the shared template, so that other code can use plain
// functions without seeing the traits.
Dx9TexState* Dx9TexStateOf(Dx9Device* dev)
{
    return Core::StateOf(dev);
}
void Dx9TexDestroyAll(Dx9Device* dev)
{
    Core::DestroyAll(dev);
}
uint32_t Dx9TexSize(const Dx9Texture* tex, uint32_t level)
{
    return Core::Size(tex, level);
}
Dx9Texture* Dx9TexCreate(Dx9Device* dev, uint32_t id)
{
    return Core::Create(dev, id);
}
Dx9Texture* Dx9TexGet(Dx9Device* dev, uint32_t id)
{
    return Core::Get(dev, id);
}
void Dx9TexDestroy(Dx9Texture* tex)
{
    Core::Destroy(tex);
}
void Dx9TexMarkUsed(Dx9Texture* tex)
{
    Core::MarkUsed(tex);
}
void Dx9TexBind(Dx9Texture* tex, uint32_t stage, float priority)
{
    Core::Bind(tex, stage, priority);
}
void Dx9TexBindStages(Dx9Device* dev, uint32_t count, const uint32_t* ids, float priority)
{
    Core::BindStages(dev, count, ids, priority);
}
void Dx9TexUnbindAll(Dx9Device* dev)
{
    Core::UnbindAll(dev);
}
uint32_t Dx9TexSetLod(Dx9Texture* tex, uint32_t level)
{
    return Core::SetLod(tex, level);
}
void Dx9TexBalance(Dx9Device* dev, uint32_t frameBufferBytes)
{
    Core::Balance(dev, frameBufferBytes);
}
void Dx9TexProbeFormats(Dx9Device* dev)
{
    Core::ProbeFormats(dev);
}
void Dx9TexUpdateRect(Dx9Device* dev, uint32_t id, const GrTexelRect& rect)
{
    Core::UpdateRect(dev, id, rect);
}
void Dx9TexReleaseDefaultPool(Dx9Device* dev)
{
    Core::ReleaseAll(dev, 0);
}
void Dx9TexRecreateMissing(Dx9Device* dev)
{
    Core::RecreateMissing(dev);
}
uint32_t Dx9TexGetRtSurface(Dx9Device* dev, uint32_t textureId, uint32_t level, uint32_t copy, uint32_t renderTarget,
                            IHostSurface9** surface, uint32_t* width, uint32_t* height)
{
    // The shared code also reports the surface's format. This interface has no place for it, so a
    // local takes the value and it is dropped. `copy` and `renderTarget` become booleans, so a
    // value of 2 counts the same as 1.
    ImgFormat format = IMG_FORMAT_NONE;
    return Core::GetSurface(dev, textureId, level, copy != 0, renderTarget != 0, surface, &format, width, height);
}
void Dx9TexApplyBaseLod(Dx9Device* dev, uint32_t base)
{
    Core::ApplyBaseLod(dev, base);
}
void Dx9TexMarkUsedBits(Dx9Device* dev, const uint32_t* words, uint32_t wordCount)
{
    Core::MarkUsedBits(dev, words, wordCount);
}
void Dx9TexReleaseTexture(Dx9Device* dev, uint32_t textureId)
{
    Core::Release(dev, textureId);
}
uint32_t Dx9TexSizeOf(Dx9Device* dev, uint32_t textureId, uint32_t* width, uint32_t* height)
{
    return Core::GetSize(dev, textureId, width, height);
}
