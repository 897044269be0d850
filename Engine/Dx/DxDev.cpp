// The Direct3D 8 device: creation and reset of the Direct3D device, the
// settings engine behind opcode 17, frames (present, pacing, the render-ahead
// throttle) and the device-wide records (clear, clip planes, fog and fade,
// viewport, render target, read-back, gamma).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/DxBuffer.h"
#include "Engine/Dx/DxDraw.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/DxTex.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Dx9/Dx9DevShared.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Img/ImgFmt.h"
#include "Host/HostClock.h"
#include "Host/HostThread.h"

// True while DxDevApply is changing window and device; DxDevApply asserts on it to catch a nested
// call.
bool g_dxApplying = false;

namespace {

// Process-wide, so the adapter report is made for the first device created and not repeated for
// later ones.
bool g_deviceInfoLogged = false;

// Private window messages to the application: a driver internal error was
// met (reset needed) and the device was reset.
constexpr uint32_t kMsgResetNeeded = 0x8000;
constexpr uint32_t kMsgDeviceReset = 0x8001;

// Tells an unset state from one set to 0: value is zeroed in both cases, but the return is false
// only for the unset one.
bool GetState(const DxDevice* dev, uint32_t id, uint32_t* value)
{
    *value = 0;
    return g_dxServices.deviceSlotGetState(dev->slot, id, value) != 0;
}

// The fallback is used only for an unset state; a state stored as 0 comes back as 0.
uint32_t StateOr(const DxDevice* dev, uint32_t id, uint32_t fallback)
{
    uint32_t value = 0;
    return GetState(dev, id, &value) ? value : fallback;
}

// Writes into the state set of the current window mode, so dev->windowMode must be settled before
// the call.
void SetState(const DxDevice* dev, uint32_t id, uint32_t value)
{
    g_dxServices.deviceSlotSetState(dev->slot, dev->windowMode, id, value, 0);
}

// Stencil support depends on the depth format chosen by the last reset, so the word is put
// together on demand and published again after each successful reset.
uint32_t CapsWord(const DxDevice* dev)
{
    return dev->adapter.capsFlags | (dev->depthHasStencil ? 0x40000u : 0u);
}

// These two references count as held back-buffer and depth surfaces, and Direct3D 8 refuses a
// Reset while they are out. CacheSurfaces fetches them again when needed.
void ReleaseCachedSurfaces(DxDevice* dev)
{
    Dx9SafeRelease(&dev->backBuffer);
    Dx9SafeRelease(&dev->depthSurface);
}

void ReleaseThrottle(DxDevice* dev)
{
    for (DxDevice::Throttle& entry : dev->throttle) {
        Dx9SafeRelease(&entry.target);
        Dx9SafeRelease(&entry.system);
    }
    dev->throttle.clear();
    dev->throttleWrite = dev->throttleRead = 0;
}

// Default-pool resources go before every reset and at destruction (all
// textures then, only the render targets before a reset).
void ReleaseDefault(DxDevice* dev, uint32_t allTextures = 0)
{
    DxDevReleaseCursor(dev);
    // Direct3D 8 fails a Reset while a default-pool resource is alive, so anything new in that
    // pool has to be released in this function too.
    DxBufferReleaseAll(dev);
    DxShadReleaseAll(dev);
    DxTexReleaseAll(dev, allTextures);
    ReleaseThrottle(dev);
    Dx9SafeRelease(&dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
    ReleaseCachedSurfaces(dev);
}

// Safe to call repeatedly: a surface already held is kept. Code that reads backBufferDesc calls
// this first, because the description is refreshed only together with the back buffer.
void CacheSurfaces(DxDevice* dev)
{
    if (!dev->backBuffer) {
        DxCheckResult(dev->device->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer), "DxDev",
                      __LINE__);
        HostD3d8SurfaceDesc(dev->backBuffer, &dev->backBufferDesc);
    }
    if (!dev->depthSurface)
        dev->device->GetDepthStencilSurface(&dev->depthSurface);
}

// Makes the 4 by 4 target and its system-memory partner that BeginScene and EndScene use to hold
// the processor back. With compatibility 0x80, or when creation fails, the list stays empty and
// both skip the throttle.
void CreateThrottle(DxDevice* dev)
{
    if (dev->adapter.compatFlags & 0x80)
        return;
    uint32_t format = (dev->adapter.compatFlags & 0x4) ? HOST_D3DFMT_X8R8G8B8 : HOST_D3DFMT_R5G6B5;
    DxDevice::Throttle entry{};
    if (dev->device->CreateTexture(4, 4, 1, HOST_D3DUSAGE_RENDERTARGET, format, HOST_D3DPOOL_DEFAULT,
                                   &entry.target) != HOST_D3D_OK ||
        dev->device->CreateTexture(4, 4, 1, 0, format, HOST_D3DPOOL_SYSTEMMEM, &entry.system) != HOST_D3D_OK) {
        // Either texture may exist when the other failed, so both are let go; running without a
        // throttle is not an error.
        Dx9SafeRelease(&entry.target);
        Dx9SafeRelease(&entry.system);
        ReleaseThrottle(dev);
        return;
    }
    dev->throttle.push_back(entry);
}

// Turns the stored fractions into pixels of the current target. The fractions count upwards from
// the bottom while Direct3D counts down from the top, so y is flipped: at height 600, a range of
// 0.25 to 0.75 gives y 150 and height 300.
void ApplyViewport(DxDevice* dev)
{
    CacheSurfaces(dev);
    int64_t w = dev->backBufferDesc.width;
    int64_t h = dev->backBufferDesc.height;
    uint32_t textureWidth = 0, textureHeight = 0;
    // A texture target sets the scale when its size is known; otherwise the back buffer's size is
    // kept.
    if (dev->renderTargetId != GR_ID_NONE && DxTexGetSize(dev, dev->renderTargetId, &textureWidth, &textureHeight)) {
        w = textureWidth;
        h = textureHeight;
    }
    HostD3dViewport viewport{};
    viewport.x = static_cast<uint32_t>(std::lround(w * dev->viewport[0]));
    viewport.y = static_cast<uint32_t>(std::lround(h * (1.0f - dev->viewport[3])));
    // The far edge is rounded and the start subtracted, instead of rounding the size, so
    // neighbours meet without a gap: halves of a width of 101 become 0 to 51 and 51 to 101.
    int64_t width = std::lround(w * dev->viewport[2]) - viewport.x;
    int64_t height = std::lround(h * (1.0f - dev->viewport[1])) - viewport.y;
    if (width < 0 || height < 0) {
        LogMsg(LOG_LEVEL_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", dev->renderTargetId,
               static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(w),
               static_cast<uint32_t>(h));
        ED_FAIL("DxDev");
    }
    viewport.width = static_cast<uint32_t>(width);
    viewport.height = static_cast<uint32_t>(height);
    viewport.minZ = 0.0f;
    viewport.maxZ = 1.0f;
    DxCheckResult(dev->device->SetViewport(&viewport), "DxDev", __LINE__);
}

// Sends the stored planes, moved by the matrix when one is given. A failing plane does not stop
// the others; the failure is remembered and returned at the end.
uint32_t ApplyClipPlanes(DxDevice* dev, const float* matrix = nullptr)
{
    bool failed = false;
    dev->clipPlaneCount = static_cast<uint32_t>(dev->clipPlanes.size());
    for (uint32_t i = 0; i < dev->clipPlaneCount; ++i) {
        std::array<float, 4> plane = dev->clipPlanes[i];
        if (matrix)
            Dx9PlaneTransform(plane.data(), matrix);
        failed |= dev->device->SetClipPlane(i, plane.data()) != HOST_D3D_OK;
    }
    // Enables exactly the planes just sent: three planes give 8 - 1 = 7, none gives 0, which turns
    // clipping by planes off.
    failed |= dev->device->SetRenderState(HOST_D3DRS_CLIPPLANEENABLE, (1u << dev->clipPlaneCount) - 1) != HOST_D3D_OK;
    return failed ? DDI_FAILED : DDI_OK;
}

// Brings the device in line with the stored fog and fade values. Only the render states are
// filtered by fogDirty; the shader constants are written on each call while fog is on.
void ApplyFog(DxDevice* dev)
{
    if (dev->fogDirty & 0x2)
        dev->device->SetRenderState(HOST_D3DRS_FOGVERTEXMODE, dev->fogOn ? uint32_t(HOST_D3DFOG_LINEAR) : 0u);
    // SetRenderState takes a 32-bit integer, so the float is passed by its bit pattern; a plain
    // conversion would lose the value.
    if (dev->fogDirty & 0x8)
        dev->device->SetRenderState(HOST_D3DRS_FOGEND, std::bit_cast<uint32_t>(dev->fogEnd));
    if (dev->fogDirty & 0x4)
        dev->device->SetRenderState(HOST_D3DRS_FOGSTART, std::bit_cast<uint32_t>(dev->fogStart));
    if (dev->fogOn) {
        // SetFog accepts an end equal to the start, hence the zero guards. For 100 to 500 the last
        // two values are 0.0025 and 1.25, so 1.25 - 0.0025 * 300 gives 0.5 at distance 300,
        // halfway.
        float range = dev->fogEnd - dev->fogStart;
        float fog[4] = {dev->fogStart, dev->fogEnd, range != 0.0f ? 1.0f / range : 0.0f,
                        range != 0.0f ? dev->fogEnd / range : 0.0f};
        DxShadSetConst1(dev, 67, fog);
        float colour[4] = {((dev->fogColour >> 16) & 0xFF) / 255.0f, ((dev->fogColour >> 8) & 0xFF) / 255.0f,
                           (dev->fogColour & 0xFF) / 255.0f, 0.0f};
        DxShadSetConst1(dev, 66, colour);
        if (dev->fadeOn) {
            // SetFadeRange turns fading on only when near is below far, so the span is positive. A
            // fade from 200 to 300 gives 200, 0.005, 0.01 and 3.
            float span = dev->fadeFar - dev->fadeNear;
            float fade[4] = {dev->fadeNear, 1.0f / (2.0f * span), 1.0f / span, dev->fadeFar / span};
            DxShadSetConst1(dev, 68, fade);
        }
    }
    dev->fogDirty = 0;
}

// Does nothing on an adapter without the gamma capability. An unset gamma state is passed on as 0.
void SetGamma(DxDevice* dev)
{
    if (!(dev->adapter.capsFlags & DX_CAPS_GAMMA))
        return;
    HostD3dGammaRamp current{};
    HostD3dGammaRamp ramp{};
    dev->device->GetGammaRamp(&current);
    DxDevGammaRamp(StateOr(dev, GR_STATE_GAMMA, 0), &current, &ramp);
    dev->device->SetGammaRamp(0, &ramp);
}

// One creation attempt; DxDevReset calls it with different behaviours until one succeeds. The
// callback stores the display's gamma ramp so that DxDevDestroy can put it back.
HostHResult CreateDevice(DxDevice* dev, uint32_t behaviour, HostD3dPresentParameters8* params)
{
    IHostDirect3D8* d3d = DxBindGet();
    const HostHResult hr = Dx9TryCreateDevice(dev, d3d, behaviour, params, g_dxServices,
                                              [](DxDevice* d) { d->device->GetGammaRamp(&d->savedGamma); });
    if (hr != HOST_D3D_OK)
        return hr;
    if (!g_deviceInfoLogged) {
        g_deviceInfoLogged = true;
        HostD3dAdapterIdentifier8 id{};
        d3d->GetAdapterIdentifier(dev->adapter.ordinal, 2, &id);
        // Forces a terminator into the last byte, so the description is a valid string even if the
        // driver filled the whole array.
        id.description[sizeof id.description - 1] = 0;
        // The shift turns bytes into megabytes: 134217728 becomes 128.
        Dx9ReportDeviceInfo(id.vendorId, id.deviceId, id.driverVersion, id.description, dev->adapter.compatFlags,
                            dev->adapter.videoMemory >> 20);
    }
    return hr;
}

// Does nothing outside a scene, so callers that need the scene closed can call it without asking.
void EndScene(DxDevice* dev)
{
    if (!dev->inScene)
        return;
    dev->device->EndScene();
    dev->inScene = false;
    // Throttle read step: copying the older target into system memory makes
    // the processor wait until the graphics processor finished it.
    if (dev->throttleOn && dev->windowMode != DX_MODE_HIDDEN && !dev->lost && !dev->throttle.empty()) {
        DxDevice::Throttle& entry = dev->throttle[dev->throttleRead];
        IHostSurface8* from = nullptr;
        IHostSurface8* to = nullptr;
        if (entry.target->GetSurfaceLevel(0, &from) == HOST_D3D_OK &&
            entry.system->GetSurfaceLevel(0, &to) == HOST_D3D_OK)
            dev->device->CopyRects(from, nullptr, 0, to, nullptr);
        Dx9SafeRelease(&from);
        Dx9SafeRelease(&to);
    }
}

// Opens the scene unless one is open, so several callers may ask for it within a frame. A lost
// device is given one chance to come back first.
uint32_t BeginScene(DxDevice* dev)
{
    if (dev->inScene)
        return DDI_OK;
    // Flag 0x80 belongs to the reset mask in DxDevApply and to the masks for clip planes, cursor,
    // gamma, fog and viewport, so recovery restores those settings as well.
    if (dev->lost && DxDevApply(dev, 0x80) == 0)
        return DDI_LOST;
    if (!dev->device)
        return DDI_LOST;
    DxCheckResult(dev->device->BeginScene(), "DxDev", __LINE__);
    dev->inScene = true;
    if (dev->throttleOn && dev->windowMode != DX_MODE_HIDDEN && !dev->lost && !dev->throttle.empty()) {
        uint32_t count = static_cast<uint32_t>(dev->throttle.size());
        // CreateThrottle adds a single entry, so (0 + 1) % 1 keeps both indexes at 0 and the
        // target cleared here is the one EndScene copies back.
        dev->throttleWrite = (dev->throttleWrite + 1) % count;
        dev->throttleRead = (dev->throttleRead + 1) % count;
        IHostSurface8* target = nullptr;
        if (dev->throttle[dev->throttleWrite].target->GetSurfaceLevel(0, &target) == HOST_D3D_OK) {
            CacheSurfaces(dev);
            dev->device->SetRenderTarget(target, nullptr);
            // A small piece of work for the graphics processor; the copy in EndScene has to wait
            // until it is done.
            dev->device->Clear(0, nullptr, HOST_D3DCLEAR_TARGET, 0xff00ff00, 1.0f, 0);
            dev->device->SetRenderTarget(dev->backBuffer, dev->noDepth ? nullptr : dev->depthSurface);
            // Direct3D sets the viewport to the whole target on each SetRenderTarget, so the
            // stored one must be applied again.
            ApplyViewport(dev);
        }
        Dx9SafeRelease(&target);
    }
    return DDI_OK;
}

// A device that is lost is still accepted here, because BeginScene may recover it; only one never
// created is turned away.
uint32_t Clear(DxDevice* dev, const DdiClear* record)
{
    if (!dev->device && !dev->lost)
        return DDI_NO_DEVICE;
    uint32_t result = BeginScene(dev);
    if (result != DDI_OK)
        return result;
    const uint32_t flags =
        Dx9ClearFlags(record, dev->renderTargetId == GR_ID_NONE && (dev->adapter.compatFlags & 0x40000),
                      dev->depthHasStencil);
    // Direct3D rejects a depth or stencil clear when no depth surface is bound, so asking for one
    // on such a target is a caller's mistake.
    ED_ASSERT_MSG(!(flags & (HOST_D3DCLEAR_ZBUFFER | HOST_D3DCLEAR_STENCIL)) || !dev->noDepth, "DxDev");
    dev->device->Clear(0, nullptr, flags, record->colour, 1.0f, 0);
    return DDI_OK;
}

// The performance display draws with its own textures on stage 0 and leaves
// it empty, so the stages the texture module remembers are let go first.
void DrawPerfHud(DxDevice* dev)
{
    if (dev->perfHud && dev->textures)
        DxTexUnbindAll(dev);
    DxPerfHudDraw(dev);
}

// Closes the frame in a fixed order: timing, end of scene, memory figures, performance display,
// Present, pacing and then upkeep. With resetThisFrame set, Present and pacing are left out but
// the upkeep still runs.
uint32_t EndFrame(DxDevice* dev, const DdiEndFrame* record)
{
    if (!dev->device && !dev->lost)
        return DDI_NO_DEVICE;
    uint64_t now = HostGetSystemTimeAsFileTime();
    // System time counts in units of 100 nanoseconds, so dividing by 10000 gives milliseconds. The
    // first frame, or a clock that was set back, counts as 0.
    uint64_t elapsed = dev->lastFrameEnd != 0 && now > dev->lastFrameEnd ? (now - dev->lastFrameEnd) / 10000 : 0;
    dev->lastFrameEnd = now;
    dev->throttleOn = DxDevThrottleSwitch(dev->throttleOn, elapsed);
    if (dev->device)
        EndScene(dev);

    uint32_t frameBytes = 0;
    if (dev->device) {
        // The front buffer has no surface to ask, so its size is worked out from the display mode:
        // 1024 by 768 at 32 bits is 3145728 bytes. The other surfaces report their own size.
        frameBytes = dev->currentMode.width * dev->currentMode.height * (Dx9FormatIs32Bit(dev->currentMode.format) ? 4 : 2);
        CacheSurfaces(dev);
        HostD3dSurfaceDesc8 desc{};
        if (dev->backBuffer && HostD3d8SurfaceDesc(dev->backBuffer, &desc) == HOST_D3D_OK)
            frameBytes += desc.size;
        if (dev->depthSurface && HostD3d8SurfaceDesc(dev->depthSurface, &desc) == HOST_D3D_OK)
            frameBytes += desc.size;
        if (dev->extraDepth && HostD3d8SurfaceDesc(dev->extraDepth, &desc) == HOST_D3D_OK)
            frameBytes += desc.size;
    }
    g_dxServices.perfAddCounter(16, dev->frameTextureBytes);
    g_dxServices.perfAddCounter(17, frameBytes + dev->frameTextureBytes);
    ReleaseCachedSurfaces(dev);
    DrawPerfHud(dev);

    if (!record->resetThisFrame && dev->device && !dev->lost) {
        // Present is where a loss is noticed in the normal course of a frame; the next BeginScene
        // then tries to recover.
        if (dev->device->Present(nullptr, nullptr, nullptr, nullptr) == HOST_D3DERR_DEVICELOST)
            dev->lost = true;
        uint32_t sleep = DxDevPaceSleep(elapsed, dev->minFrameMs);
        if (sleep != 0)
            HostSleep(sleep);
    }
    // Buffer upkeep after Present: the frame's dynamic ranges go back and
    // idle blocks are dropped once the frame that drew from them is handed over.
    DxBufferTrim(dev);
    if (dev->textures)
        DxTexBalance(dev, frameBytes);
    // The number wraps to 1 and skips 0, matching DxDevCreate, which starts at 1.
    dev->frame = dev->frame == 0xFFFFFFFFu ? 1 : dev->frame + 1;
    dev->frameTextureBytes = 0;
    if (dev->window)
        OsInputFrameDone(dev->window);
    // The flag is cleared as the message is posted, so the application hears of each driver error
    // once. Until then DxDdiProcess passes over draw batches.
    if (dev->resetNeeded) {
        dev->resetNeeded = false;
        OsPostWindowMsg(dev->window, kMsgResetNeeded, 0, 0);
    }
    return DDI_OK;
}

// Locks the surface read-only and hands its pixels to the record's
// callback, which converts them; null pixels when it cannot be locked.
void Capture(IHostSurface8* surface, ImgFormat format, ImgSize have, const DdiReadBackBuffer* record)
{
    ImgSize want{record->width, record->height};
    HostD3dLockedRect locked{};
    if (surface && surface->LockRect(&locked, nullptr, HOST_D3DLOCK_READONLY) == HOST_D3D_OK) {
        record->capture(record->dst, ImgFormat(record->format), &want, static_cast<const uint8_t*>(locked.bits),
                        format, &have, static_cast<uint32_t>(locked.pitch));
        DxCheckResult(surface->UnlockRect(), "DxDev", __LINE__);
    } else {
        record->capture(record->dst, ImgFormat(record->format), &want, nullptr, format, &have, 0);
    }
}

// A texture target is read through its system-memory copy.
uint32_t ReadTexturePixels(DxDevice* dev, const DdiReadBackBuffer* record)
{
    IHostSurface8* surface = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    uint32_t result = DxTexGetSurface(dev, dev->renderTargetId, 1, 0, &format, &width, &height, &surface);
    if (result == DDI_OK && width != 0 && height != 0)
        Capture(surface, format, {width, height}, record);
    Dx9SafeRelease(&surface);
    return result;
}

// Hands the current target's pixels to the record's callback. The back buffer itself is not
// locked: it is first copied into a surface of the same size and format that can be.
uint32_t ReadPixels(DxDevice* dev, const DdiReadBackBuffer* record)
{
    if (!dev->device)
        return dev->lost ? DDI_LOST : DDI_NO_DEVICE;
    if (dev->lost)
        return DDI_LOST;
    EndScene(dev);
    // Drawn before the copy, so the performance display is part of the captured picture.
    DrawPerfHud(dev);
    if (dev->renderTargetId != GR_ID_NONE)
        return ReadTexturePixels(dev, record);
    CacheSurfaces(dev);
    const HostD3dSurfaceDesc8& desc = dev->backBufferDesc;
    if (desc.width == 0 || desc.height == 0)
        return DDI_OK;
    const ImgFormat format = DxDevImageFormatOf(desc.format);
    if (format == IMG_FORMAT_NONE) {
        // A back buffer the converters cannot read is a failed operation, not a crash.
        LogMsg(LOG_LEVEL_ERROR, "DxDevReadPixels: back-buffer format %u cannot be read back", desc.format);
        return DDI_FAILED;
    }
    // The copy surface is kept between calls and replaced only when size or format changes. It
    // lives in system memory, so a reset does not touch it and only DxDevDestroy frees it
    // otherwise.
    if (dev->readSurface &&
        (dev->readWidth != desc.width || dev->readHeight != desc.height || dev->readFormat != desc.format))
        Dx9SafeRelease(&dev->readSurface);
    if (!dev->readSurface) {
        HostHResult hr = dev->device->CreateImageSurface(desc.width, desc.height, desc.format, &dev->readSurface);
        if (hr == HOST_D3DERR_INVALIDCALL)
            LogMsg(LOG_LEVEL_ERROR, "(%u, %u, %u)\n", desc.width, desc.height, desc.format);
        DxCheckResult(hr, "DxDev", __LINE__);
        dev->readWidth = desc.width;
        dev->readHeight = desc.height;
        dev->readFormat = desc.format;
    }
    // CopyRects neither stretches nor converts, which is why the surface must match the back
    // buffer exactly.
    HostHResult hr = dev->device->CopyRects(dev->backBuffer, nullptr, 0, dev->readSurface, nullptr);
    if (hr == HOST_D3DERR_DEVICELOST)
        return DDI_LOST;
    if (hr == HOST_D3DERR_NOTAVAILABLE)
        return DDI_FAILED;
    if (hr != HOST_D3D_OK)
        return DDI_READ_FAILED;
    Capture(dev->readSurface, format, {desc.width, desc.height}, record);
    return DDI_OK;
}

// The extra depth surface for texture targets the main one cannot serve:
// it only grows, to the larger size in each direction.
uint32_t ExtraDepth(DxDevice* dev, uint32_t width, uint32_t height)
{
    return Dx9GrowExtraDepth(dev, width, height, "DxDev", __LINE__, [dev](uint32_t w, uint32_t h) {
        // Zero asks the resource manager to evict all managed resources, which makes room in video
        // memory for the new surface; they are loaded again on use.
        dev->device->ResourceManagerDiscardBytes(0);
        return dev->device->CreateDepthStencilSurface(w, h, dev->depthFormat, HOST_D3DMULTISAMPLE_NONE,
                                                      &dev->extraDepth);
    });
}

// Opcode 18 for a texture: its level 0 with the main depth surface when the
// texture fits in a back buffer without multisampling, else with the extra
// one; no depth when none is asked for (unless compatibility 0x400000).
uint32_t SetTextureTarget(DxDevice* dev, const DdiSetRenderTarget* record)
{
    IHostSurface8* surface = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    uint32_t result = DxTexGetSurface(dev, record->textureId, 0, 1, &format, &width, &height, &surface);
    if (!surface)
        return result;
    // Records what the caller asked for, not what gets bound: with compatibility 0x400000 a depth
    // surface is attached although noDepth is true, and Clear still refuses to clear it.
    dev->noDepth = record->flags == 0;
    IHostSurface8* depth = nullptr;
    result = DDI_OK;
    if (record->flags != 0 || (dev->adapter.compatFlags & 0x400000)) {
        const HostD3dSurfaceDesc8& back = dev->backBufferDesc;
        // Direct3D wants a depth surface at least as large as the target and with the same
        // multisampling. A 1024 by 1024 texture on a 1024 by 768 back buffer therefore needs the
        // extra one.
        if (width <= back.width && height <= back.height && back.multiSampleType == HOST_D3DMULTISAMPLE_NONE) {
            depth = dev->depthSurface;
        } else {
            result = ExtraDepth(dev, width, height);
            depth = dev->extraDepth;
        }
    }
    // A driver internal error cannot be repaired here. The flag stops further batches, and
    // EndFrame tells the application to reset.
    if (result == DDI_OK && dev->device->SetRenderTarget(surface, depth) == HOST_D3DERR_DRIVERINTERNALERROR) {
        dev->resetNeeded = true;
        result = DDI_RESET_NEEDED;
    }
    Dx9SafeRelease(&surface);
    return result;
}

uint32_t SetRenderTarget(DxDevice* dev, const DdiSetRenderTarget* record)
{
    if (!dev->device)
        return dev->lost ? DDI_LOST : DDI_NO_DEVICE;
    if (dev->lost)
        return DDI_LOST;
    // Fetched before the target changes, because both the way back and the size test in
    // SetTextureTarget rely on the main surfaces.
    CacheSurfaces(dev);
    dev->renderTargetId = record->textureId;
    if (record->textureId != GR_ID_NONE)
        return SetTextureTarget(dev, record);
    dev->noDepth = false;
    HostHResult hr = dev->device->SetRenderTarget(dev->backBuffer, dev->depthSurface);
    if (hr == HOST_D3DERR_DRIVERINTERNALERROR) {
        dev->resetNeeded = true;
        return DDI_RESET_NEEDED;
    }
    // Only the back buffer gets the stored viewport here; a texture keeps the full-size one
    // Direct3D sets for it.
    ApplyViewport(dev);
    return DDI_OK;
}

// Stores the fog and marks what changed. Without apply the marks pile up until a later ApplyFog
// sends them together.
uint32_t SetFog(DxDevice* dev, const DdiSetFog* record)
{
    if (dev->lost)
        return DDI_LOST;
    // An end of 0, or one before the start, means no fog, so a record of zeros turns it off.
    bool on = record->end != 0.0f && record->end >= record->start;
    if (on != dev->fogOn)
        dev->fogDirty |= 0x2;
    dev->fogOn = on;
    // Switching off keeps the old colour and range. If fog returns with the same values, only the
    // mode bit is marked, as the device still holds the rest.
    if (on) {
        if (record->colour != dev->fogColour)
            dev->fogDirty |= 0x1;
        if (record->start != dev->fogStart)
            dev->fogDirty |= 0x4;
        if (record->end != dev->fogEnd)
            dev->fogDirty |= 0x8;
        dev->fogColour = record->colour;
        dev->fogStart = record->start;
        dev->fogEnd = record->end;
    }
    if (record->apply) {
        if (!dev->device)
            return DDI_NO_DEVICE;
        ApplyFog(dev);
    }
    return DDI_OK;
}

uint32_t SetFadeRange(DxDevice* dev, const DdiSetFadeRange* record)
{
    if (dev->adapter.compatFlags & 0x8)
        return DDI_OK;
    // The fade exists only as a shader constant, so it needs vertex shaders; an empty or reversed
    // range switches it off.
    dev->fadeOn = (dev->adapter.capsFlags & DX_CAPS_VERTEX_SHADERS) && record->fadeNear < record->fadeFar;
    dev->fadeFar = record->fadeFar;
    dev->fadeNear = record->fadeNear;
    if (record->apply) {
        if (!dev->device)
            return DDI_NO_DEVICE;
        if (!dev->lost)
            ApplyFog(dev);
    }
    return DDI_OK;
}

uint32_t SetClipPlanes(DxDevice* dev, const DdiSetClipPlanes* record)
{
    // The planes follow the record directly, four floats or 16 bytes each, so two planes need 32
    // bytes beyond the header.
    const auto* planes = reinterpret_cast<const float*>(record + 1);
    ED_ASSERT_MSG(record->head.size >= sizeof *record + record->count * 16, "DxDev");
    dev->clipPlanes.resize(record->count);
    for (uint32_t i = 0; i < record->count; ++i)
        std::memcpy(dev->clipPlanes[i].data(), planes + 4 * i, 16);
    // With no device, or a lost one, the planes are only stored; a successful reset through
    // DxDevApply with 0x80 or 0x2000 sends them.
    if (record->apply && dev->device && !dev->lost)
        return ApplyClipPlanes(dev);
    return DDI_OK;
}

// The rectangle is kept even when it cannot be applied now, so that a later target change or
// recovery uses it.
uint32_t SetViewport(DxDevice* dev, const DdiSetViewport* record)
{
    dev->viewport[0] = record->rect.x0;
    dev->viewport[1] = record->rect.y0;
    dev->viewport[2] = record->rect.x1;
    dev->viewport[3] = record->rect.y1;
    if (record->apply) {
        if (!dev->device)
            return DDI_NO_DEVICE;
        if (!dev->lost)
            ApplyViewport(dev);
    }
    return DDI_OK;
}

// Opcode 3: the back buffer into level 0 of a texture of the same size.
uint32_t CopyBackBuffer(DxDevice* dev, uint32_t textureId)
{
    if (dev->lost)
        return DDI_LOST;
    if (!dev->device)
        return DDI_NO_DEVICE;
    // The open scene is closed first, so its drawing is complete before the back buffer is copied.
    EndScene(dev);
    ED_ASSERT_MSG(dev->renderTargetId == GR_ID_NONE, "DxDev");
    CacheSurfaces(dev);
    IHostSurface8* surface = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    DxTexGetSurface(dev, textureId, 0, 0, &format, &width, &height, &surface);
    const HostD3dSurfaceDesc8& back = dev->backBufferDesc;
    uint32_t result = DDI_FAILED;
    // A missing texture or a different size keeps the DDI_FAILED set above, since CopyRects cannot
    // scale.
    if (surface && width == back.width && height == back.height) {
        const HostHResult hr = dev->device->CopyRects(dev->backBuffer, nullptr, 0, surface, nullptr);
        if (hr == HOST_D3D_OK) {
            result = DDI_OK;
        } else if (hr == HOST_D3DERR_DEVICELOST) {
            dev->lost = true;
            result = DDI_LOST;
        } else if (hr == HOST_D3DERR_DRIVERINTERNALERROR) {
            dev->resetNeeded = true;
            result = DDI_RESET_NEEDED;
        } else {
            HostD3dSurfaceDesc8 desc{};
            HostD3d8SurfaceDesc(surface, &desc);
            LogMsg(LOG_LEVEL_ERROR, "Failed to copy %u to %u.\n", dev->currentMode.format, desc.format);
        }
    }
    Dx9SafeRelease(&surface);
    return result;
}

// Switches capabilities off in the device's own copy of the adapter data and publishes the new
// word. Bits outside 0x181000 are ignored, but at least one inside must be given.
uint32_t ClearCaps(DxDevice* dev, const DdiDisableCaps* record)
{
    ED_ASSERT_MSG(record->mask & 0x181000, "DxDev");
    uint32_t mask = record->mask & 0x181000;
    // Both vertex shader flags go together, so no code can find one without the other.
    if (mask & DX_CAPS_VERTEX_SHADERS)
        mask |= DX_CAPS_VERTEX_SHADERS_TOO;
    dev->adapter.capsFlags &= ~mask;
    SetState(dev, GR_STATE_CAPS, CapsWord(dev));
    return DDI_OK;
}

uint32_t GetInfo(DxDevice* dev, const DdiGetAdapterDesc* record)
{
    if (record->caps)
        *record->caps = (dev->adapter.compatFlags & 0x200000) ? 0 : 1;
    if (record->name && record->nameChars > 0) {
        // Stops at the buffer's end, at 31 characters or at the end of the name, and leaves room
        // for the terminator: a buffer of 4 takes 3 characters.
        uint32_t i = 0;
        for (; i + 1 < record->nameChars && i < 31 && dev->adapter.vendorName[i]; ++i)
            record->name[i] = dev->adapter.vendorName[i];
        record->name[i] = 0;
    }
    return DDI_OK;
}

}   // namespace

uint32_t DxDevBeginScene(DxDevice* dev)
{
    return BeginScene(dev);
}

// Remembers which transform the planes were moved by and sends them again. Without a matrix the
// planes go out as stored, and the id must then be GR_ID_NONE.
uint32_t DxDevSetClipTransform(DxDevice* dev, const float* matrix, uint32_t transformId)
{
    ED_ASSERT_MSG(matrix || transformId == GR_ID_NONE, "DxDev");
    dev->clipTransformId = transformId;
    return ApplyClipPlanes(dev, matrix);
}

// The gap between the two limits keeps the throttle from flickering: 41 ms turns it on, 27 ms
// turns it off, and 35 ms leaves it as it was.
bool DxDevThrottleSwitch(bool on, uint64_t frameMs)
{
    if (frameMs > 40)
        return true;
    if (frameMs < 28)
        return false;
    return on;
}

// The rest of the minimum frame time: 10 ms used of 16 leaves 6. Testing first keeps the unsigned
// subtraction from wrapping on a slow frame.
uint32_t DxDevPaceSleep(uint64_t frameMs, uint32_t minFrameMs)
{
    return frameMs < minFrameMs ? static_cast<uint32_t>(minFrameMs - frameMs) : 0;
}

void DxDevGammaRamp(uint32_t gamma, const HostD3dGammaRamp* current, HostD3dGammaRamp* ramp)
{
    Dx9GammaRamp(gamma, current, ramp);
}

// Resets the Direct3D device, or creates it on the first call, from the window rectangle and the
// current settings. Returns false with dev->lost set when no combination works. The caller has to
// rebuild the cursor.
bool DxDevReset(DxDevice* dev)
{
    ReleaseDefault(dev);
    IHostDirect3D8* d3d = DxBindGet();
    ED_ASSERT_MSG(d3d, "DxDev");
    HostRect rect = dev->windowRect;
    HostD3dPresentParameters8 pp{};
    // An empty or inverted rectangle becomes one pixel, because a zero size would make Direct3D
    // pick a size of its own in a window and fail in full screen.
    pp.backBufferWidth = rect.right > rect.left ? static_cast<uint32_t>(rect.right - rect.left) : 1;
    pp.backBufferHeight = rect.bottom > rect.top ? static_cast<uint32_t>(rect.bottom - rect.top) : 1;
    pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
    pp.enableAutoDepthStencil = 1;
    pp.deviceWindow = dev->window;
    static const uint32_t kSamples[4] = {0, 2, 3, 4};
    // Maps the setting 0 to 3 onto 0, 2, 3 or 4 samples; the mask keeps a larger value inside the
    // table, so 5 acts as 1. Direct3D allows multisampling only with the discard swap effect
    // chosen above.
    pp.multiSampleType = (dev->adapter.compatFlags & 0x200) ? 0 : kSamples[StateOr(dev, GR_STATE_MULTISAMPLE, 0) & 3];
    bool fullScreen = dev->windowMode == DX_MODE_FULL_SCREEN;
    if (fullScreen) {
        uint32_t depth = StateOr(dev, GR_STATE_COLOUR_DEPTH, Dx9FormatIs32Bit(dev->adapterMode.format) ? 32 : 16);
        // Only 16 and 32 bits exist here, so 24 becomes 32. The rounded value is written back so
        // that the settings show what is really used.
        depth = depth <= 16 ? 16 : 32;
        SetState(dev, GR_STATE_COLOUR_DEPTH, depth);
        pp.backBufferFormat = depth == 16 ? HOST_D3DFMT_R5G6B5 : HOST_D3DFMT_X8R8G8B8;
        pp.fullScreenRefreshRateInHz = StateOr(dev, GR_STATE_REFRESH_RATE, 0);
        uint32_t vsync = 0;
        // Three cases: set and non-zero waits for the refresh, set to 0 presents at once, and
        // unset leaves the choice to Direct3D.
        if (GetState(dev, GR_STATE_VSYNC, &vsync))
            pp.fullScreenPresentationInterval = vsync ? HOST_D3DPRESENT_INTERVAL_ONE : HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
        else
            pp.fullScreenPresentationInterval = HOST_D3DPRESENT_INTERVAL_DEFAULT;
    } else {
        pp.windowed = 1;
        // In a window Direct3D 8 needs the back buffer in the format of the desktop, so the colour
        // depth setting has no effect here.
        pp.backBufferFormat = dev->adapterMode.format;
    }
    DxImeSetFullscreen(fullScreen);
    uint32_t depthFormats[2] = {HOST_D3DFMT_D24S8, HOST_D3DFMT_D16};
    // D24S8 comes first and D16 is the fallback; compatibility 0x2000 starts a windowed device at
    // D16, which means no stencil.
    uint32_t first = (!fullScreen && (dev->adapter.compatFlags & 0x2000)) ? 1 : 0;

    bool wasReset = dev->device != nullptr;
    bool ok = false;
    uint32_t chosen = 0;
    if (dev->device) {
        ReleaseCachedSurfaces(dev);
        for (uint32_t f = first; f < 2 && !ok; ++f) {
            dev->device->TestCooperativeLevel();
            pp.autoDepthStencilFormat = depthFormats[f];
            // The call may write into its parameters, so each attempt gets a fresh copy and a
            // failed one cannot alter the next.
            HostD3dPresentParameters8 attempt = pp;
            if (dev->device->Reset(&attempt) == HOST_D3D_OK) {
                ok = true;
                chosen = depthFormats[f];
            }
        }
    } else {
        bool hal = dev->adapter.deviceType == HOST_D3DDEVTYPE_HAL;
        uint32_t vp = (dev->adapter.compatFlags & 0x40) ? HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                                        : HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING;
        for (uint32_t f = first; f < 2 && !ok; ++f) {
            pp.autoDepthStencilFormat = depthFormats[f];
            // From most to least demanding. The depth format is the outer loop, so all behaviours
            // are tried with D24S8 before D16 gets a turn.
            const uint32_t behaviours[3] = {HOST_D3DCREATE_PUREDEVICE | vp, vp, HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING};
            // A device that is not hardware-accelerated goes straight to software vertex
            // processing.
            for (uint32_t b = hal ? 0 : 2; b < 3 && !ok; ++b) {
                HostD3dPresentParameters8 attempt = pp;
                if (CreateDevice(dev, behaviours[b], &attempt) == HOST_D3D_OK) {
                    ok = true;
                    chosen = depthFormats[f];
                    dev->softwareVertexProcessing = b == 2;
                }
            }
        }
    }
    if (!ok) {
        // Set even when no device was ever created: callers then treat it as lost rather than
        // missing, and BeginScene keeps trying.
        dev->lost = true;
        return false;
    }
    dev->depthFormat = chosen;
    // Clear and CapsWord both depend on this, so it follows the format that worked, not the one
    // tried first.
    dev->depthHasStencil = chosen == HOST_D3DFMT_D24S8;
    dev->lost = false;
    DxCheckResult(dev->device->GetDisplayMode(&dev->currentMode), "DxDev", __LINE__);
    dev->multiSample = pp.multiSampleType;
    dev->budget = dev->adapter.videoMemory;

    // A new or reset device starts from Direct3D's default states, so these have to be set on each
    // pass.
    dev->device->SetRenderState(HOST_D3DRS_NORMALIZENORMALS, (dev->adapter.capsFlags & DX_CAPS_HW_TNL) ? 1 : 0);
    dev->device->SetRenderState(HOST_D3DRS_DITHERENABLE, pp.backBufferFormat == HOST_D3DFMT_R5G6B5 ? 1 : 0);
    dev->device->SetRenderState(HOST_D3DRS_LOCALVIEWER, 0);
    HostD3dMaterial material{};
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    dev->device->SetMaterial(&material);

    CreateThrottle(dev);
    DxDrawResetCache(dev);
    DxShadReset(dev);
    DxTexRecreateAll(dev);
    // All bits are marked because the device has forgotten its fog states; a partial mark would
    // leave some at their defaults.
    dev->fogDirty = 0xF;
    ApplyFog(dev);
    SetGamma(dev);
    SetState(dev, GR_STATE_CAPS, CapsWord(dev));
    // Told only after a real reset, not after the first creation, as there was nothing earlier to
    // restore then.
    if (wasReset) {
        OsPostWindowMsg(dev->window, kMsgDeviceReset, 0, 0);
        g_dxServices.deviceSlotNotifyReset(dev->slot);
    }
    return true;
}

// Applies changed settings, each bit of flags standing for a group of them. Returns 0 without a
// window or when the reset failed, otherwise 1.
uint32_t DxDevApply(DxDevice* dev, uint32_t flags)
{
    if (!dev->window)
        return 0;
    // A Reset must not happen inside an open scene.
    if (dev->device)
        EndScene(dev);
    ED_ASSERT_MSG(!g_dxApplying, "DxDev");
    g_dxApplying = true;
    if (dev->windowMode == DX_MODE_WINDOWED)
        DxDevReadDisplay(dev);
    // The old mode is taken out of the count here and the new one added below, so the count stays
    // right whichever way the mode changes.
    if (dev->windowMode != DX_MODE_HIDDEN)
        --g_dxVisibleWindows;
    uint32_t set = dev->windowMode;
    // A value outside the known state sets is ignored and the current mode stays.
    if (g_dxServices.deviceSlotGetStateSet(dev->slot, &set) && set < GR_STATE_SETS)
        dev->windowMode = set;
    if ((dev->adapter.compatFlags & 0x20000) && dev->windowMode == DX_MODE_WINDOWED)
        dev->windowMode = DX_MODE_FULL_SCREEN;
    // GetState names no state set, so the set of the new mode is selected before any setting below
    // is read.
    g_dxServices.deviceSlotSelectStateSet(dev->slot, dev->windowMode, 0);
    if (dev->windowMode != DX_MODE_HIDDEN)
        ++g_dxVisibleWindows;

    if (flags & 0x10000) {
        const char* title = g_dxServices.deviceSlotGetTitle(dev->slot);
        HostSetWindowTextA(dev->window, title ? title : "");
    }
    if (flags & 0x10) {
        uint32_t limit = StateOr(dev, GR_STATE_FRAME_LIMIT, 0);
        // Whole milliseconds, rounded down: a limit of 60 gives 16. A limit of 0, or one above
        // 1000, gives 0, which means no pacing.
        dev->minFrameMs = limit ? 1000 / limit : 0;
    }
    // A minimised window is not reset; the call carries on with the remaining groups.
    if ((flags & 0x2b85) && !HostIsIconic(dev->window)) {
        DxDevSetWindowStyle(dev);
        DxDevPlaceWindow(dev);
        bool ok = DxDevReset(dev);
        if (dev->device) {
            CacheSurfaces(dev);
            // Reports the size the back buffer really has, which can differ from the one
            // requested; without a device both are 0.
            SetState(dev, GR_STATE_WIDTH, dev->backBufferDesc.width);
            SetState(dev, GR_STATE_HEIGHT, dev->backBufferDesc.height);
        } else {
            SetState(dev, GR_STATE_WIDTH, 0);
            SetState(dev, GR_STATE_HEIGHT, 0);
        }
        if (!ok) {
            ED_ASSERT_MSG(dev->lost, "DxDev");
            g_dxApplying = false;
            return 0;
        }
        DxDevMoveWindow(dev);
        HostShowWindow(dev->window, dev->windowMode == DX_MODE_HIDDEN ? HOST_SW_HIDE : HOST_SW_SHOW);
    } else if (flags & 0x400) {
        DxDevPlaceWindow(dev);
        DxDevMoveWindow(dev);
    }
    // These run after the reset, since it discards the device's states and releases the cursor.
    // Their masks share 0x2000 and 0x80 with the reset mask, so those two bits bring back all but
    // the shader mode.
    if (!dev->lost && dev->device) {
        if (flags & 0x2082)
            ApplyClipPlanes(dev);
        if (flags & 0x2080)
            DxDevBuildCursor(dev);
        if (flags & 0x20a0)
            SetGamma(dev);
        if (flags & 0x20c0) {
            dev->fogDirty = 0xF;
            ApplyFog(dev);
        }
        if (flags & 0x42080)
            ApplyViewport(dev);
        if (flags & 0x24000)
            DxShadSetMode(dev, StateOr(dev, GR_STATE_SHADER_MODE, 0));
    }
    if (flags & 0x8000)
        DxTexSetBaseLod(dev, StateOr(dev, GR_STATE_TEXTURE_DETAIL, 0));
    g_dxApplying = false;
    return 1;
}

// Prepares the window and the adapter data only. The Direct3D device comes later, with the first
// DxDevApply that resets.
uint32_t DxDevCreate(DxDevice* dev, uint32_t adapter)
{
    // Hidden until the window exists: after an early failure DxDevDestroy asserts exactly this
    // mode when it finds no window.
    dev->windowMode = DX_MODE_HIDDEN;
    dev->renderTargetId = GR_ID_NONE;
    dev->clipTransformId = GR_ID_NONE;
    dev->cursorTextureId = GR_ID_NONE;
    if (!DxBindAddRef())
        return DDI_NO_RUNTIME;
    if (!DxEnumGetAdapter(adapter, &dev->adapter) || !DxDevCreateWindow(dev))
        return DDI_NO_DEVICE;
    dev->frame = 1;
    dev->fogDirty = 0xF;
    dev->windowMode = DX_MODE_WINDOWED;
    dev->viewport[0] = 0.0f;
    dev->viewport[1] = 0.0f;
    dev->viewport[2] = 1.0f;
    dev->viewport[3] = 1.0f;
    // Matches the windowed mode set above, so the decrement at the start of the next DxDevApply
    // balances.
    ++g_dxVisibleWindows;
    // The window sent its first size while it had no state, so the input
    // queue never heard it; an unchanged first placement sends none.
    Dx9PostClientSize(dev->window);
    return DDI_OK;
}

// Tears down in dependency order: first what was made by the Direct3D device, then the device,
// then its window, and last the hold on the runtime.
uint32_t DxDevDestroy(DxDevice* dev)
{
    DxPerfHudDestroy(dev);
    ReleaseDefault(dev, 1);
    DxShadDestroy(dev);
    DxDrawDestroy(dev);
    Dx9SafeRelease(&dev->readSurface);
    if (dev->device) {
        // Leave the display with the gamma ramp it had before this device.
        if (dev->gammaSaved)
            dev->device->SetGammaRamp(0, &dev->savedGamma);
        dev->device->Release();
        dev->device = nullptr;
    }
    if (dev->window) {
        HostDestroyWindow(dev->window);
        // The field is not cleared here, so it must have become null while the window was being
        // destroyed.
        ED_ASSERT_MSG(dev->window == nullptr, "DxDev");
    } else {
        ED_ASSERT_MSG(dev->windowMode == DX_MODE_HIDDEN, "DxDev");
    }
    DxBindRelease();
    return DDI_OK;
}

// Carries out the records that concern the whole device. Each case decides for itself whether a
// missing or lost device matters, so the dispatcher only checks that the record's slot is in use.
uint32_t DxDevHandle(DxDevice* dev, const DdiRecord* record)
{
    switch (record->opcode) {
    case DDI_OP_CLEAR: return Clear(dev, reinterpret_cast<const DdiClear*>(record));
    case DDI_OP_SET_CLIP_PLANES:
        // A lost device still passes, because the planes are stored for its recovery.
        if (!dev->device && !dev->lost)
            return DDI_NO_DEVICE;
        return SetClipPlanes(dev, reinterpret_cast<const DdiSetClipPlanes*>(record));
    case DDI_OP_DESTROY_WINDOW:
        // The Direct3D device stays; a repeated request finds no window and succeeds. DxDevApply
        // returns 0 from then on.
        if (dev->window) {
            HostDestroyWindow(dev->window);
            ED_ASSERT_MSG(dev->window == nullptr, "DxDev");
        }
        return DDI_OK;
    case DDI_OP_COPY_TO_TEXTURE:
        return CopyBackBuffer(dev, reinterpret_cast<const DdiCopyToTexture*>(record)->textureId);
    case DDI_OP_SET_CURSOR:
        // Refused before anything is stored, so the earlier cursor stays in place.
        if (!(dev->adapter.capsFlags & DX_CAPS_HAL))
            return DDI_FAILED;
        dev->cursorTextureId = reinterpret_cast<const DdiSetCursor*>(record)->textureId;
        dev->cursorHotX = reinterpret_cast<const DdiSetCursor*>(record)->hotSpotX;
        dev->cursorHotY = reinterpret_cast<const DdiSetCursor*>(record)->hotSpotY;
        DxDevBuildCursor(dev);
        return DDI_OK;
    case DDI_OP_DISABLE_CAPS: return ClearCaps(dev, reinterpret_cast<const DdiDisableCaps*>(record));
    case DDI_OP_GET_ADAPTER_DESC: return GetInfo(dev, reinterpret_cast<const DdiGetAdapterDesc*>(record));
    case DDI_OP_GET_WINDOW:
        *reinterpret_cast<const DdiGetWindow*>(record)->window = dev->window;
        return DDI_OK;
    case DDI_OP_SET_FOG: return SetFog(dev, reinterpret_cast<const DdiSetFog*>(record));
    case DDI_OP_SET_FADE_RANGE: return SetFadeRange(dev, reinterpret_cast<const DdiSetFadeRange*>(record));
    case DDI_OP_IME_COMMAND: {
        const auto* ime = reinterpret_cast<const DdiImeCommand*>(record);
        DxDevImeCommand(dev, ime->command, ime->value1, ime->value2);
        return DDI_OK;
    }
    case DDI_OP_RESET_DEVICE:
        if (!dev->device && !dev->lost)
            return DDI_NO_DEVICE;
        // The reset releases the cursor with the default-pool resources;
        // build it again, as a settings change would.
        if (!dev->lost && DxDevReset(dev))
            DxDevBuildCursor(dev);
        return DDI_OK;
    case DDI_OP_SHOW_PERF_HUD:
        if (!dev->device)
            return DDI_NO_DEVICE;
        if (dev->lost)
            return DDI_LOST;
        DxPerfHudShow(dev, reinterpret_cast<const DdiShowPerfHud*>(record)->show);
        return DDI_OK;
    case DDI_OP_END_FRAME: return EndFrame(dev, reinterpret_cast<const DdiEndFrame*>(record));
    case DDI_OP_READ_BACK_BUFFER: return ReadPixels(dev, reinterpret_cast<const DdiReadBackBuffer*>(record));
    case DDI_OP_APPLY_CHANGES:
        return DxDevApply(dev, reinterpret_cast<const DdiApplyChanges*>(record)->changes) ? DDI_OK : DDI_NOT_APPLIED;
    case DDI_OP_SET_RENDER_TARGET:
        return SetRenderTarget(dev, reinterpret_cast<const DdiSetRenderTarget*>(record));
    case DDI_OP_SET_VIEWPORT: return SetViewport(dev, reinterpret_cast<const DdiSetViewport*>(record));
    default: ED_FAIL("DxDev");
    }
}

ImgFormat DxDevImageFormatOf(uint32_t format)
{
    return Dx9ImageFormatOf(format);
}
