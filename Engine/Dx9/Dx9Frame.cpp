// The Direct3D 9 device's frame records: the scene around drawing, clear,
// user clip planes, fog and fade distances, the viewport, the render target
// with its depth surface, copying and reading back the picture, switching the
// performance display, and present with its frame-rate limit and the
// end-of-frame upkeep of buffers and textures.
#include <cstring>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9DevShared.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/HostClock.h"
#include "Host/HostThread.h"

namespace {

constexpr const char* kSource = "Dx9Frame";

// 0 when the record can run; 2 while the device is lost; 4 (an assertion)
// without a Direct3D device.
uint32_t Usable(const Dx9Device* dev)
{
    // The lost test comes first, so a lost device without a Direct3D object answers DDI_LOST and
    // does not trip the assertion below.
    if (dev->lost)
        return DDI_LOST;
    if (!dev->device) {
        ED_FAIL(kSource);
        return DDI_NO_DEVICE;
    }
    return DDI_OK;
}

// The back-buffer and depth surfaces are fetched once a frame and released
// at present, so a reset never finds them still referenced.
void CacheSurfaces(Dx9Device* dev)
{
    // Each successful fetch adds a reference, so the null checks keep it to one per surface
    // between two presents. The description outlives the release at present and is refreshed with
    // the next fetch.
    if (!dev->backBuffer) {
        Dx9CheckResult(dev->device->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer), kSource,
                       __LINE__);
        if (dev->backBuffer)
            dev->backBuffer->GetDesc(&dev->backBufferDesc);
    }
    if (!dev->depthSurface)
        dev->device->GetDepthStencilSurface(&dev->depthSurface);
}

uint32_t SurfaceBytes(IHostSurface9* surface)
{
    // A null surface counts as 0 bytes, so Dx9DevPresent can add up surfaces that may not exist.
    if (!surface)
        return 0;
    HostD3dSurfaceDesc9 desc{};
    Dx9CheckResult(surface->GetDesc(&desc), kSource, __LINE__);
    return Dx9SurfaceBytes(desc);
}

// Width and height of the bound target: the texture's when one is bound and
// known, else the back buffer's.
void TargetSize(Dx9Device* dev, uint32_t* width, uint32_t* height)
{
    if (dev->renderTargetId != GR_ID_NONE && Dx9TexGetSize(dev, dev->renderTargetId, width, height))
        return;
    CacheSurfaces(dev);
    *width = dev->backBufferDesc.width;
    *height = dev->backBufferDesc.height;
}

// The extra depth surface for texture targets the main one cannot serve;
// it only grows. 0, or 8 when video memory runs out.
uint32_t ExtraDepth(Dx9Device* dev, uint32_t width, uint32_t height)
{
    // The helper calls the lambda with the size to create. Managed resources are evicted from
    // video memory before the creation to make room. The surface is never multisampled, so it
    // suits plain texture targets even when the back buffer is multisampled.
    return Dx9GrowExtraDepth(dev, width, height, kSource, __LINE__, [dev](uint32_t w, uint32_t h) {
        dev->device->EvictManagedResources();
        return dev->device->CreateDepthStencilSurface(w, h, dev->depthFormat, HOST_D3DMULTISAMPLE_NONE, 0, 1,
                                                      &dev->extraDepth, nullptr);
    });
}

// Copies the back buffer into the kept system-memory surface, resolving a
// multisampled back buffer first. 0, 2 (lost), 7 (not available) or 9.
uint32_t CopyBackBufferToReadSurface(Dx9Device* dev, const HostD3dSurfaceDesc9& desc)
{
    // GetRenderTargetData needs a system-memory destination of exactly the source's size and
    // format, so a kept surface that differs in any of the three is dropped and made anew.
    // Otherwise it is reused from one read to the next.
    if (dev->readSurface &&
        (dev->readWidth != desc.width || dev->readHeight != desc.height || dev->readFormat != desc.format))
        Dx9SafeRelease(&dev->readSurface);
    if (!dev->readSurface) {
        HostHResult hr = dev->device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format,
                                                                  HOST_D3DPOOL_SYSTEMMEM, &dev->readSurface, nullptr);
        if (hr == HOST_D3DERR_INVALIDCALL)
            LogMsg(LOG_LEVEL_ERROR, "(%u, %u, %u)\n", desc.width, desc.height, desc.format);
        Dx9CheckResult(hr, kSource, __LINE__);
        if (hr != HOST_D3D_OK) {
            // The pointer must be null after a failure, because Dx9DevReadBack tests it to decide
            // whether there is a surface to lock.
            dev->readSurface = nullptr;
            return DDI_READ_FAILED;
        }
        dev->readWidth = desc.width;
        dev->readHeight = desc.height;
        dev->readFormat = desc.format;
    }
    IHostSurface9* backBuffer = nullptr;
    HostHResult hr = dev->device->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    Dx9CheckResult(hr, kSource, __LINE__);
    if (hr != HOST_D3D_OK)
        return DDI_READ_FAILED;
    // GetRenderTargetData cannot read a multisampled source, so such a back buffer first goes
    // through a temporary single-sample target. Without multisampling this stays null and the back
    // buffer is read directly.
    IHostSurface9* resolve = nullptr;
    if (desc.multiSampleType != HOST_D3DMULTISAMPLE_NONE) {
        hr = dev->device->CreateRenderTarget(desc.width, desc.height, desc.format, HOST_D3DMULTISAMPLE_NONE, 0, 0,
                                             &resolve, nullptr);
        // One retry after evicting managed resources, since the first failure may only mean that
        // video memory is full.
        if (hr != HOST_D3D_OK) {
            dev->device->EvictManagedResources();
            hr = dev->device->CreateRenderTarget(desc.width, desc.height, desc.format, HOST_D3DMULTISAMPLE_NONE, 0,
                                                 0, &resolve, nullptr);
        }
        if (hr != HOST_D3D_OK) {
            resolve = nullptr;
            LogMsg(LOG_LEVEL_ERROR, "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                   desc.width, desc.height, desc.format, hr);
        } else {
            hr = dev->device->StretchRect(backBuffer, nullptr, resolve, nullptr, HOST_D3DTEXF_POINT);
            if (hr != HOST_D3D_OK) {
                LogMsg(LOG_LEVEL_ERROR, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", desc.width, desc.height,
                       desc.format, hr);
                Dx9SafeRelease(&resolve);
            }
        }
    }
    // When no resolve surface could be made or filled, the back buffer itself is tried, and the
    // result of this call decides what is returned. Both temporary references are dropped before
    // the result is examined, so every return below leaves none behind.
    hr = dev->device->GetRenderTargetData(resolve ? resolve : backBuffer, dev->readSurface);
    Dx9SafeRelease(&backBuffer);
    Dx9SafeRelease(&resolve);
    if (hr == HOST_D3DERR_DEVICELOST)
        return DDI_LOST;
    if (hr == HOST_D3DERR_NOTAVAILABLE)
        return DDI_FAILED;
    return hr == HOST_D3D_OK ? DDI_OK : DDI_READ_FAILED;
}

}   // namespace

uint32_t Dx9DevClear(Dx9Device* dev, const DdiClear* record)
{
    // Only a missing device that is not marked lost is an assertion; for a lost one the answer is
    // left to Dx9DevBeginScene.
    if (!dev->device && !dev->lost) {
        ED_FAIL(kSource);
        return DDI_NO_DEVICE;
    }
    uint32_t result = Dx9DevBeginScene(dev);
    if (result != DDI_OK)
        return result;
    const uint32_t flags = Dx9ClearFlags(
        record, dev->renderTargetId == GR_ID_NONE && (dev->adapter.compatFlags & 0x80000), dev->stencil);
    // noDepth is set by Dx9DevSetRenderTarget for a texture target bound without depth flags;
    // asking to clear depth or stencil on such a target is a caller error.
    ED_ASSERT_MSG(!(flags & (HOST_D3DCLEAR_ZBUFFER | HOST_D3DCLEAR_STENCIL)) || !dev->noDepth, kSource);
    // With no rectangles given, Direct3D clears the current viewport, not necessarily the whole
    // target. Depth is cleared to 1.0, the far end of the range that Dx9DevSetViewport sets, and
    // stencil to 0.
    dev->device->Clear(0, nullptr, flags, record->colour, 1.0f, 0);
    return DDI_OK;
}

uint32_t Dx9DevSetClipPlaneList(Dx9Device* dev, const DdiSetClipPlanes* record)
{
    if (!dev->device && !dev->lost) {
        ED_FAIL(kSource);
        return DDI_NO_DEVICE;
    }
    // The planes follow the record directly, four floats or 16 bytes each, so 3 planes need 48
    // bytes after it. The 64-bit product keeps a large count from wrapping round in the check.
    ED_ASSERT_MSG(record->head.size >= sizeof *record + uint64_t(record->count) * 16, kSource);
    const auto* planes = reinterpret_cast<const uint8_t*>(record + 1);
    dev->clipPlanes.resize(record->count);
    for (uint32_t i = 0; i < record->count; ++i)
        std::memcpy(dev->clipPlanes[i].data(), planes + 16 * i, 16);
    // While the device is lost the planes are only stored, and the record still succeeds. The null
    // matrix sends them to the device as they were given.
    if (record->apply && !dev->lost)
        return Dx9DevSetClipPlanes(dev, nullptr);
    return DDI_OK;
}

// Sends the stored planes to the device, through the matrix if there is one, and enables exactly
// that many. The stored planes stay untransformed, so each call starts from the originals and
// transforms never pile up.
uint32_t Dx9DevSetClipPlanes(Dx9Device* dev, const float* matrix)
{
    dev->clipPlaneCount = static_cast<uint32_t>(dev->clipPlanes.size());
    // Every adapter folds one plane into the projection instead (draw path).
    if (dev->adapter.compatFlags & 0x1)
        return DDI_OK;
    if (!matrix)
        dev->clipTransformId = GR_ID_NONE;
    // Failures are collected, not returned at once, so the remaining planes and the enable mask
    // are still set after one plane is refused.
    bool failed = false;
    for (uint32_t i = 0; i < dev->clipPlaneCount; ++i) {
        std::array<float, 4> plane = dev->clipPlanes[i];
        if (matrix)
            Dx9PlaneTransform(plane.data(), matrix);
        failed |= dev->device->SetClipPlane(i, plane.data()) != HOST_D3D_OK;
    }
    // One bit per plane from bit 0 up: 3 planes give (1 << 3) - 1 = 7, and no planes give 0, which
    // turns user clipping off.
    failed |=
        dev->device->SetRenderState(HOST_D3DRS_CLIPPLANEENABLE, (1u << dev->clipPlaneCount) - 1) != HOST_D3D_OK;
    return failed ? DDI_FAILED : DDI_OK;
}

uint32_t Dx9DevSetClipTransform(Dx9Device* dev, const float* matrix, uint32_t transformId)
{
    ED_ASSERT_MSG(matrix || transformId == GR_ID_NONE, kSource);
    // The id records which transform the device's planes were put through; a null matrix must come
    // with GR_ID_NONE, as the planes are then untransformed.
    dev->clipTransformId = transformId;
    return Dx9DevSetClipPlanes(dev, matrix);
}

uint32_t Dx9DevCopyBackBuffer(Dx9Device* dev, uint32_t textureId)
{
    uint32_t result = Usable(dev);
    if (result != DDI_OK)
        return result;
    // The scene is closed before the copy. The source is always the back buffer, hence the
    // assertion that no texture target is bound.
    Dx9DevEndScene(dev);
    ED_ASSERT_MSG(dev->renderTargetId == GR_ID_NONE, kSource);
    // This is a reference of its own, apart from the one CacheSurfaces keeps, and it is released
    // at the end on both the copied and the refused path.
    IHostSurface9* backBuffer = nullptr;
    HostHResult hr = dev->device->GetBackBuffer(0, 0, HOST_D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    Dx9CheckResult(hr, kSource, __LINE__);
    if (hr != HOST_D3D_OK)
        return DDI_FAILED;
    HostD3dSurfaceDesc9 back{};
    backBuffer->GetDesc(&back);
    IHostSurface9* surface = nullptr;
    uint32_t width = 0, height = 0;
    Dx9TexGetSurface(dev, textureId, 0, 0, 0, &surface, &width, &height);
    result = DDI_FAILED;
    // Only equal sizes are copied, so the picture is never scaled. A missing surface or another
    // size leaves DDI_FAILED as the result and logs nothing here.
    if (surface && width == back.width && height == back.height) {
        hr = dev->device->StretchRect(backBuffer, nullptr, surface, nullptr, HOST_D3DTEXF_NONE);
        if (hr == HOST_D3D_OK) {
            result = DDI_OK;
        } else if (hr == HOST_D3DERR_DEVICELOST) {
            result = DDI_LOST;
        } else {
            HostD3dSurfaceDesc9 texture{};
            surface->GetDesc(&texture);
            LogMsg(LOG_LEVEL_ERROR, "Failed to copy %u to %u.\n", back.format, texture.format);
            Dx9CheckResult(hr, kSource, __LINE__);
        }
    }
    Dx9SafeRelease(&surface);
    Dx9SafeRelease(&backBuffer);
    return result;
}

uint32_t Dx9DevSetFog(Dx9Device* dev, const DdiSetFog* record)
{
    // End equal to start would make 1/(end - start) infinite: fog is off then.
    dev->fogOn = record->end != 0.0f && record->end > record->start;
    // When fog is off the old range and colour stay in place, so readers must test fogOn first.
    if (!dev->fogOn)
        return DDI_OK;
    float range = record->end - record->start;
    dev->fogArgb = record->colour;
    dev->fog[0] = record->start;
    dev->fog[1] = record->end;
    // The last two values let a linear fade be computed as fog[3] - distance * fog[2]. For start
    // 100 and end 500 they are 0.0025 and 1.25, which gives 1 at distance 100 and 0 at 500.
    dev->fog[2] = 1.0f / range;
    dev->fog[3] = record->end / range;
    // The colour is unpacked from 0xAARRGGBB into red, green and blue from 0 to 1. Its alpha byte
    // is ignored and the fourth component is fixed at 1.
    dev->fogColour[0] = ((record->colour >> 16) & 0xFF) * (1.0f / 255.0f);
    dev->fogColour[1] = ((record->colour >> 8) & 0xFF) * (1.0f / 255.0f);
    dev->fogColour[2] = (record->colour & 0xFF) * (1.0f / 255.0f);
    dev->fogColour[3] = 1.0f;
    return DDI_OK;
}

uint32_t Dx9DevSetFadeRange(Dx9Device* dev, const DdiSetFadeRange* record)
{
    // With this compatibility flag the record is accepted but changes nothing, fadeOn included.
    if (dev->adapter.compatFlags & 0x8)
        return DDI_OK;
    dev->fadeOn = record->fadeNear < record->fadeFar;
    if (!dev->fadeOn)
        return DDI_OK;
    // The strict comparison above guarantees a range greater than zero, so the divisions are
    // defined. For near 100 and far 300 the values are 100, 0.0025, 0.005 and 1.5, and fade[3] -
    // distance * fade[2] runs from 1 at near to 0 at far.
    float range = record->fadeFar - record->fadeNear;
    dev->fade[0] = record->fadeNear;
    dev->fade[1] = 1.0f / (2.0f * range);
    dev->fade[2] = 1.0f / range;
    dev->fade[3] = record->fadeFar / range;
    return DDI_OK;
}

uint32_t Dx9DevSetPerfHud(Dx9Device* dev, uint32_t on)
{
    uint32_t result = Usable(dev);
    if (result != DDI_OK)
        return result;
    // The display is created the first time it is switched on. Switching it off only hides it, so
    // the next switch on shows the same object again.
    if (on) {
        if (!dev->perfHud)
            dev->perfHud = Dx9PerfHudCreate(dev);
        else
            DxPerfHudSetShown(dev->perfHud, 1);
    } else if (dev->perfHud) {
        DxPerfHudSetShown(dev->perfHud, 0);
    }
    return DDI_OK;
}

// Turns the stored viewport fractions into pixels of the bound target. The caller must have ruled
// out a lost device, since only a missing one is tested here.
uint32_t Dx9DevSetViewport(Dx9Device* dev)
{
    if (!dev->device) {
        ED_FAIL(kSource);
        return DDI_NO_DEVICE;
    }
    uint32_t w = 0, h = 0;
    TargetSize(dev, &w, &h);
    float width = static_cast<float>(w), height = static_cast<float>(h);
    // The fractions count y from the bottom and Direct3D counts from the top, so the lower edge y0
    // becomes bottom and y1 becomes top. On a target 600 high, y0 = 0.25 and y1 = 1 give bottom
    // 450 and top 0. Edges are rounded one by one, so two viewports that share an edge value meet
    // without gap or overlap.
    int64_t bottom = MathRoundToUInt((1.0f - dev->viewport[1]) * height);
    int64_t right = MathRoundToUInt(width * dev->viewport[2]);
    int64_t top = MathRoundToUInt((1.0f - dev->viewport[3]) * height);
    int64_t left = MathRoundToUInt(width * dev->viewport[0]);
    // The edges are signed 64-bit values so that a reversed rectangle shows up as a negative size
    // here and does not wrap to a huge one. An empty rectangle passes this test.
    if (right - left < 0 || bottom - top < 0) {
        LogMsg(LOG_LEVEL_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", dev->renderTargetId,
               static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top), dev->backBufferDesc.width,
               dev->backBufferDesc.height);
        ED_FAIL(kSource);
        return DDI_FAILED;
    }
    HostD3dViewport viewport{static_cast<uint32_t>(left), static_cast<uint32_t>(top),
                             static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top), 0.0f, 1.0f};
    return dev->device->SetViewport(&viewport) == HOST_D3D_OK ? DDI_OK : DDI_FAILED;
}

uint32_t Dx9DevSetViewportRect(Dx9Device* dev, const DdiSetViewport* record)
{
    dev->viewport[0] = record->rect.x0;
    dev->viewport[1] = record->rect.y0;
    dev->viewport[2] = record->rect.x1;
    dev->viewport[3] = record->rect.y1;
    // The fractions are kept whether or not they are applied now; Dx9DevSetRenderTarget uses them
    // again when it returns to the back buffer.
    if (!record->apply)
        return DDI_OK;
    if (!dev->device && !dev->lost) {
        ED_FAIL(kSource);
        return DDI_NO_DEVICE;
    }
    // On a lost device storing the fractions is enough, and the record counts as done.
    return dev->lost ? DDI_OK : Dx9DevSetViewport(dev);
}

uint32_t Dx9DevSetRenderTarget(Dx9Device* dev, const DdiSetRenderTarget* record)
{
    uint32_t result = Usable(dev);
    if (result != DDI_OK)
        return result;
    // This must come before another depth surface is bound, because GetDepthStencilSurface returns
    // whatever is bound at the time. It also supplies the back-buffer description compared with
    // the texture below.
    CacheSurfaces(dev);
    dev->renderTargetId = record->textureId;
    if (record->textureId == GR_ID_NONE) {
        dev->noDepth = false;
        dev->device->SetRenderTarget(0, dev->backBuffer);
        dev->device->SetDepthStencilSurface(dev->depthSurface);
        // Direct3D resets the viewport to the full target in SetRenderTarget, so the stored
        // fractions have to be applied again afterwards.
        return Dx9DevSetViewport(dev);
    }
    IHostSurface9* surface = nullptr;
    uint32_t width = 0, height = 0;
    result = Dx9TexGetSurface(dev, record->textureId, 0, 0, 1, &surface, &width, &height);
    if (!surface)
        return result;
    dev->noDepth = record->flags == 0;
    IHostSurface9* depth = nullptr;
    // Depth is bound when the record asks for it, or on adapters with this flag even when it does
    // not; noDepth follows the record alone.
    if (record->flags != 0 || (dev->adapter.compatFlags & 0x800000)) {
        const HostD3dSurfaceDesc9& back = dev->backBufferDesc;
        // A depth surface must be at least as large as the target and match its multisampling.
        // With a plain 1280x720 back buffer, a 512x512 texture shares the main depth surface,
        // while a 1024x1024 one needs the extra surface because 1024 > 720.
        if (width > back.width || height > back.height || back.multiSampleType != HOST_D3DMULTISAMPLE_NONE) {
            result = ExtraDepth(dev, width, height);
            depth = dev->extraDepth;
        } else {
            depth = dev->depthSurface;
        }
    }
    // If the extra depth surface could not be made, neither binding on the device is changed and
    // the helper's error is returned.
    if (result == DDI_OK) {
        HostHResult hr = dev->device->SetRenderTarget(0, surface);
        if (hr == HOST_D3DERR_DRIVERINTERNALERROR) {
            Dx9SafeRelease(&surface);
            Dx9DevNoteDriverError(dev);
            return DDI_RESET_NEEDED;
        }
        // A null depth here unbinds the previous depth surface, which might be too small for the
        // new target.
        dev->device->SetDepthStencilSurface(depth);
    }
    // The device holds its own reference to a bound target, so the one obtained here can go.
    Dx9SafeRelease(&surface);
    return result;
}

uint32_t Dx9DevReadBack(Dx9Device* dev, const DdiReadBackBuffer* record)
{
    uint32_t result = Usable(dev);
    if (result != DDI_OK)
        return result;
    Dx9DevEndScene(dev);
    // Drawn before the copy, so the performance display is part of the picture that is read back.
    if (dev->perfHud)
        Dx9PerfHudDraw(dev->perfHud, dev);

    IHostSurface9* surface = nullptr;
    ImgSize have{};
    ImgFormat format = IMG_FORMAT_NONE;
    if (dev->renderTargetId == GR_ID_NONE) {
        CacheSurfaces(dev);
        const HostD3dSurfaceDesc9 desc = dev->backBufferDesc;
        // A back buffer without area succeeds without calling capture, as does an empty texture
        // target below.
        if (desc.width == 0 || desc.height == 0)
            return DDI_OK;
        format = Dx9ImageFormatOf(desc.format);
        if (format == IMG_FORMAT_NONE) {
            // A back buffer the converters cannot read is a failed operation, not a crash.
            LogMsg(LOG_LEVEL_ERROR, "Dx9DevReadBack: back-buffer format %u cannot be read back", desc.format);
            return DDI_FAILED;
        }
        result = CopyBackBufferToReadSurface(dev, desc);
        surface = dev->readSurface;
        // The kept read surface gets a second reference, so that the common release at the end
        // does not destroy it.
        if (surface)
            surface->AddRef();
        have = {desc.width, desc.height};
    } else {
        uint32_t width = 0, height = 0;
        // A render target cannot be locked: it is read through its copy.
        result = Dx9TexGetSurface(dev, dev->renderTargetId, 0, 1, 0, &surface, &width, &height);
        if (result != DDI_OK) {
            Dx9SafeRelease(&surface);
            return result;
        }
        if (width == 0 || height == 0) {
            Dx9SafeRelease(&surface);
            return DDI_OK;
        }
        HostD3dSurfaceDesc9 desc{};
        if (surface)
            surface->GetDesc(&desc);
        format = Dx9ImageFormatOf(desc.format);
        have = {width, height};
    }
    ImgSize want{record->width, record->height};
    HostD3dLockedRect locked{};
    // The pitch goes to capture with the pixels because a driver may pad rows beyond width times
    // pixel size. The pixels are valid only until UnlockRect, so capture must finish with them
    // before it returns.
    if (surface && surface->LockRect(&locked, nullptr, HOST_D3DLOCK_READONLY) == HOST_D3D_OK) {
        record->capture(record->dst, ImgFormat(record->format), &want, static_cast<const uint8_t*>(locked.bits),
                        format, &have, static_cast<uint32_t>(locked.pitch));
        Dx9CheckResult(surface->UnlockRect(), kSource, __LINE__);
    } else {
        // Capture is called even without readable pixels, with a null source and pitch 0, so the
        // receiver has to handle null.
        record->capture(record->dst, ImgFormat(record->format), &want, nullptr, format, &have, 0);
    }
    Dx9SafeRelease(&surface);
    return result;
}

uint32_t Dx9DevPresent(Dx9Device* dev, const DdiEndFrame* record)
{
    if (!dev->device && !dev->lost) {
        ED_FAIL(kSource);
        return DDI_NO_DEVICE;
    }
    // Without a window nothing is presented and the end-of-frame upkeep is skipped too; the frame
    // number stays as it is.
    if (!dev->window)
        return DDI_OK;
    Dx9DevEndScene(dev);

    uint32_t surfaceBytes = 0;
    if (dev->device) {
        // Besides the surfaces added below, the display mode's own picture is counted: 1024x768 at
        // 32 bits is 3,145,728 bytes, and half that at 16 bits.
        surfaceBytes = dev->currentMode.width * dev->currentMode.height *
                       (Dx9FormatIs32Bit(dev->currentMode.format) ? 4 : 2);
        if (!dev->lost)
            CacheSurfaces(dev);
        surfaceBytes += SurfaceBytes(dev->backBuffer) + SurfaceBytes(dev->depthSurface) +
                        SurfaceBytes(dev->extraDepth);
    }
    g_dx9Services.perfAddCounter(16, dev->frameTextureBytes);
    g_dx9Services.perfAddCounter(17, dev->frameTextureBytes + surfaceBytes);
    // Both references go even on a lost device, so a reset that follows the frame does not find
    // them held.
    Dx9SafeRelease(&dev->backBuffer);
    Dx9SafeRelease(&dev->depthSurface);
    if (dev->perfHud && !dev->lost)
        Dx9PerfHudDraw(dev->perfHud, dev);

    // A frame marked for a reset, or a lost device, skips only the present and the frame-rate
    // limit; the upkeep below still runs.
    if (!record->resetThisFrame && dev->device && !dev->lost) {
        if (dev->device->Present(nullptr, nullptr, nullptr, nullptr) == HOST_D3DERR_DEVICELOST)
            dev->lost = true;
        if (dev->minFrameMs != 0) {
            uint64_t now = HostGetSystemTimeAsFileTime();
            // File times count in 100 ns units, so 10000 make a millisecond. If the system clock
            // was set back, elapsed is 0 and the full minimum is waited, where the unsigned
            // difference would have wrapped to a huge value.
            uint64_t elapsed = now > dev->lastPresent ? (now - dev->lastPresent) / 10000 : 0;
            if (elapsed < dev->minFrameMs)
                HostSleep(static_cast<uint32_t>(dev->minFrameMs - elapsed));
            dev->lastPresent = now;
        }
    }
    Dx9BufferEndFrame(dev);
    Dx9TexEndFrame(dev, surfaceBytes);
    // The number wraps from 0xFFFFFFFF to 1, so counting on never yields 0.
    dev->frame = dev->frame == 0xFFFFFFFFu ? 1 : dev->frame + 1;
    dev->frameTextureBytes = 0;
    OsInputFrameDone(dev->window);
    // The flag is cleared before the message is posted, so one driver error asks for one reset.
    // The reset is left to the window's message handling and does not happen inside this record.
    if (dev->driverError) {
        dev->driverError = false;
        OsPostWindowMsg(dev->window, DX9_MSG_RESET_NEEDED, 0, 0);
    }
    return DDI_OK;
}
