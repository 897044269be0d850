// The Direct3D 9 device: the record's life from opcode 12 to opcode 5, the
// creation and reset of the Direct3D device with its fall-backs, the lost
// state, scenes, and the capability and adapter-description records.
#include <cstring>

#include "Base/platform/OsInput.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx9/Dx9Bind.h"
#include "Engine/Dx9/Dx9Cursor.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Dx9/Dx9Fvf.h"
#include "Engine/Dx9/Dx9Ime.h"
#include "Engine/Dx9/Dx9DevShared.h"
#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Host/HostSystem.h"

// Set while a device is destroyed or reset on request, to catch either starting inside the other.
// It covers all devices, and Dx9DevResetDevice itself neither sets nor tests it.
bool g_dx9Busy = false;

namespace {

bool g_deviceInfoReported = false;

constexpr uint32_t kCapsStencil = 0x40000;
constexpr uint32_t kRsDitherEnable = 26, kRsLocalViewer = 142, kRsNormalizeNormals = 143;

// The stencil bit follows the depth format of the last successful reset, so it is added here and
// not to capsFlags: a fall-back to D16 drops it from the next report.
uint32_t CapsReport(const Dx9Device* dev)
{
    return dev->adapter.capsFlags | (dev->stencil ? kCapsStencil : 0u);
}

// Video-memory objects: released before every reset and at destruction
// (with the shaders then).
void ReleaseObjects(Dx9Device* dev, bool shaders)
{
    // Direct3D fails a reset while default-pool resources are alive, so a kind of object added
    // later needs its release here too.
    Dx9CursorRelease(&dev->cursor, dev->window);
    Dx9DeclCacheDestroy(dev);
    Dx9BufferDestroyAll(dev);
    Dx9TexReleaseAll(dev, shaders ? 1 : 0);
    Dx9SafeRelease(&dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
    if (shaders)
        Dx9ShaderDestroyAll(dev);
}

// The cached surfaces; with `everything` also the performance display and
// the Direct3D device, which first gets back the gamma ramp the display had
// before it.
void ReleaseSurfaces(Dx9Device* dev, bool everything)
{
    Dx9SafeRelease(&dev->backBuffer);
    Dx9SafeRelease(&dev->depthSurface);
    Dx9SafeRelease(&dev->readSurface);
    if (!everything)
        return;
    Dx9PerfHudDestroy(dev);
    if (dev->device && dev->gammaSaved)
        dev->device->SetGammaRamp(0, 0, &dev->savedGamma);
    Dx9SafeRelease(&dev->device);
}

void ReportDeviceInfo(const Dx9Device* dev, IHostDirect3D9* d3d)
{
    if (g_deviceInfoReported)
        return;
    g_deviceInfoReported = true;
    HostD3dAdapterIdentifier9 id{};
    Dx9CheckResult(d3d->GetAdapterIdentifier(dev->adapter.ordinal, 0, &id), "Dx9Dev", __LINE__);
    id.description[sizeof id.description - 1] = 0;
    // Rounds to the nearest megabyte in 64 bits: 0x7FC0000 bytes (127.75 MB) report as 128, and a
    // size just under 4 GB reports as 4096 where 32 bits would wrap to 0.
    Dx9ReportDeviceInfo(id.vendorId, id.deviceId, id.driverVersion, id.description, dev->adapter.compatFlags,
                        static_cast<uint32_t>((uint64_t(dev->adapter.videoMemory) + 0x80000) >> 20));
}

// One CreateDevice attempt; an exception counts as E_FAIL.
HostHResult CreateD3DDevice(Dx9Device* dev, uint32_t behaviour, HostD3dPresentParameters9* params)
{
    IHostDirect3D9* d3d = Dx9BindGet();
    const HostHResult hr = Dx9TryCreateDevice(dev, d3d, behaviour, params, g_dx9Services,
                                              [](Dx9Device* d) { d->device->GetGammaRamp(0, &d->savedGamma); });
    if (hr != HOST_D3D_OK)
        return hr;
    ReportDeviceInfo(dev, d3d);
    return hr;
}

bool OldWindows()
{
    uint32_t major = 0, minor = 0;
    HostGetOsVersion(&major, &minor);
    return major <= 5;
}

}   // namespace

bool Dx9DevGetState(const Dx9Device* dev, uint32_t id, uint32_t* value)
{
    *value = 0;
    return g_dx9Services.deviceSlotGetState(dev->slot, id, value) != 0;
}

void Dx9DevSetState(const Dx9Device* dev, uint32_t id, uint32_t value)
{
    g_dx9Services.deviceSlotSetState(dev->slot, dev->state, id, value, 0);
}

// Sets up the record and its window only; the Direct3D device is made later, by Dx9DevResetDevice.
// The state starts as no window, so that Dx9DevDestroy accepts a record whose creation stopped
// before it had one.
uint32_t Dx9DevCreate(Dx9Device* dev, uint32_t adapter)
{
    dev->state = DX9_STATE_NO_WINDOW;
    dev->clipTransformId = GR_ID_NONE;
    dev->cursorTextureId = GR_ID_NONE;
    dev->renderTargetId = GR_ID_NONE;
    dev->shaderLevel = 3;
    if (!Dx9BindAcquire())
        return DDI_NO_RUNTIME;
    if (!Dx9EnumGetAdapter(adapter, &dev->adapter) || !Dx9DevCreateWindow(dev))
        return DDI_NO_DEVICE;
    dev->viewport[0] = dev->viewport[1] = 0.0f;
    dev->viewport[2] = dev->viewport[3] = 1.0f;
    dev->frame = 1;
    dev->state = DX9_STATE_WINDOWED;
    ++g_dx9ShownWindows;
    // The window sent its first size while it had no state, so the input
    // queue never heard it; an unchanged first placement sends none.
    Dx9PostClientSize(dev->window);
    // Whole bones in the constants left after 53 are set aside, three to a bone: 256 constants
    // give 203 / 3 = 67. Without the flag this step leaves the capacity alone.
    if (dev->adapter.capsFlags & DX9_CAPS_VS11)
        dev->boneCapacity = (dev->adapter.vertexShaderConstants - 53) / 3;
    return DDI_OK;
}

// Creates the Direct3D device when there is none and resets it otherwise, from the same settings.
// Returns 1 on success; on failure 0, with lost set and the video-memory objects already gone. The
// scene must be closed by then, as Dx9DevApplySettingsNow sees to.
uint32_t Dx9DevResetDevice(Dx9Device* dev)
{
    ReleaseObjects(dev, false);
    IHostDirect3D9* d3d = Dx9BindGet();
    ED_ASSERT_MSG(d3d, "Dx9Dev");
    const bool fullScreen = dev->state == DX9_STATE_FULL_SCREEN;

    HostD3dPresentParameters9 pp{};
    uint32_t value = 0;
    if (fullScreen) {
        uint32_t depth = Dx9FormatIs32Bit(dev->desktopMode.format) ? 32 : 16;
        if (Dx9DevGetState(dev, GR_STATE_COLOUR_DEPTH, &value))
            depth = value;
        // Only two depths exist from here on: 24 becomes 32 and 8 becomes 16. The result is
        // written back so that the engine's setting shows the depth asked for.
        depth = depth > 16 ? 32 : 16;
        g_dx9Services.deviceSlotSetState(dev->slot, DX9_STATE_FULL_SCREEN, GR_STATE_COLOUR_DEPTH, depth, 0);
        pp.backBufferFormat = depth == 32 ? HOST_D3DFMT_X8R8G8B8 : HOST_D3DFMT_R5G6B5;
        if (Dx9DevGetState(dev, GR_STATE_REFRESH_RATE, &value))
            pp.fullScreenRefreshRateInHz = value;
    } else {
        pp.backBufferFormat = dev->desktopMode.format;
        pp.windowed = 1;
    }
    if (Dx9DevGetState(dev, GR_STATE_VSYNC, &value))
        pp.presentationInterval = value ? HOST_D3DPRESENT_INTERVAL_ONE : HOST_D3DPRESENT_INTERVAL_IMMEDIATE;
    else
        pp.presentationInterval = HOST_D3DPRESENT_INTERVAL_DEFAULT;
    if (!(dev->adapter.compatFlags & 0x200) && Dx9DevGetState(dev, GR_STATE_MULTISAMPLE, &value) &&
        (value & 3) != 0) {
        uint32_t level = value & 3;
        // Type 1 is Direct3D's non-maskable kind, where the quality number picks the level;
        // otherwise the type is the sample count itself, so levels 1, 2 and 3 ask for 2, 3 and 4
        // samples.
        if (dev->adapter.nonMaskable) {
            pp.multiSampleType = 1;
            pp.multiSampleQuality = dev->adapter.qualityTable ? dev->adapter.qualityTable[level] : 0;
        } else {
            static const uint32_t kSamples[4] = {0, 2, 3, 4};
            pp.multiSampleType = kSamples[level];
        }
    }
    uint32_t dialogBoxMode = 0;
    if (OldWindows() && Dx9DevGetState(dev, GR_STATE_DX9_OPTION, &value))
        dialogBoxMode = value;
    // Dialog box mode works only with a lockable back buffer, so the flag has to be settled before
    // the device is made or reset.
    if (dialogBoxMode)
        pp.flags = 1;   // lockable back buffer
    DxImeSetFullscreen(fullScreen);
    const HostRect& rect = dev->clientRect;
    // An empty client area, as of a minimised window, still asks for 1 x 1: Direct3D reads a
    // windowed 0 as the window's size and rejects it full screen.
    pp.backBufferWidth = rect.right > rect.left ? static_cast<uint32_t>(rect.right - rect.left) : 1;
    pp.backBufferHeight = rect.bottom > rect.top ? static_cast<uint32_t>(rect.bottom - rect.top) : 1;
    pp.swapEffect = HOST_D3DSWAPEFFECT_DISCARD;
    pp.deviceWindow = dev->window;
    pp.enableAutoDepthStencil = 1;

    const uint32_t depthFormats[2] = {DX9_DEPTH_D24S8, DX9_DEPTH_D16};
    // Windowed with compatibility flag 0x4000, D24S8 is skipped and D16 is the only format tried.
    const uint32_t first = (!fullScreen && (dev->adapter.compatFlags & 0x4000)) ? 1 : 0;
    const bool reset = dev->device != nullptr;
    bool ok = false;
    uint32_t chosen = 0;
    if (reset) {
        // Held back buffer and depth surfaces would make Reset fail; the device itself stays.
        ReleaseSurfaces(dev, false);
        for (uint32_t f = first; f < 2 && !ok; ++f) {
            dev->device->TestCooperativeLevel();
            // A fresh copy for each try, since Direct3D may write into the structure it is given.
            HostD3dPresentParameters9 attempt = pp;
            attempt.autoDepthStencilFormat = depthFormats[f];
            if (dev->device->Reset(&attempt) == HOST_D3D_OK) {
                ok = true;
                chosen = depthFormats[f];
            }
        }
    } else {
        bool software = (dev->adapter.compatFlags & 0x40) || !(dev->adapter.capsFlags & DX9_CAPS_VS11);
        dev->softwareVertexProcessing = software;
        uint32_t processing = software ? HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                       : HOST_D3DCREATE_HARDWARE_VERTEXPROCESSING;
        bool hal = dev->adapter.deviceType == HOST_D3DDEVTYPE_HAL;
        // From the fastest to the most tolerant. A HAL device runs through all three for D24S8
        // before D16 is tried, up to six attempts, so stencil is kept in preference to hardware
        // vertex processing; other device types start at the last entry.
        const uint32_t behaviours[3] = {processing | HOST_D3DCREATE_PUREDEVICE, processing,
                                        HOST_D3DCREATE_SOFTWARE_VERTEXPROCESSING};
        for (uint32_t f = first; f < 2 && !ok; ++f) {
            for (uint32_t b = hal ? 0 : 2; b < 3 && !ok; ++b) {
                HostD3dPresentParameters9 attempt = pp;
                attempt.autoDepthStencilFormat = depthFormats[f];
                if (CreateD3DDevice(dev, behaviours[b], &attempt) == HOST_D3D_OK) {
                    ok = true;
                    chosen = depthFormats[f];
                    if (b == 2)
                        dev->softwareVertexProcessing = true;
                }
            }
        }
    }
    if (!ok) {
        dev->lost = true;
        return 0;
    }
    dev->depthFormat = chosen;
    // CapsReport reads this below, so it is settled before the capabilities are published.
    dev->stencil = chosen == DX9_DEPTH_D24S8;
    dev->lost = false;
    if (fullScreen)
        dev->device->SetDialogBoxMode(static_cast<int32_t>(dialogBoxMode));
    Dx9CheckResult(dev->device->GetDisplayMode(0, &dev->currentMode), "Dx9Dev", __LINE__);
    dev->budget = dev->adapter.videoMemory;
    dev->multiSampleType = pp.multiSampleType;
    dev->multiSampleQuality = pp.multiSampleQuality;

    Dx9CheckResult(dev->device->SetRenderState(kRsNormalizeNormals, (dev->adapter.capsFlags & DX9_CAPS_HW_TNL) ? 1 : 0),
                   "Dx9Dev", __LINE__);
    Dx9CheckResult(dev->device->SetRenderState(kRsDitherEnable, pp.backBufferFormat == HOST_D3DFMT_R5G6B5 ? 1 : 0),
                   "Dx9Dev", __LINE__);
    Dx9CheckResult(dev->device->SetRenderState(kRsLocalViewer, 0), "Dx9Dev", __LINE__);
    HostD3dMaterial material{};
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    Dx9CheckResult(dev->device->SetMaterial(&material), "Dx9Dev", __LINE__);

    // The device is back at its defaults, so the cached states have to be forgotten before
    // anything relies on them.
    Dx9DevResetStateCache(dev);
    Dx9ShaderReset(dev);
    Dx9TexRecreateAll(dev);
    Dx9DevUpdateGamma(dev);
    // The release above took the hardware cursor: every reset makes it again,
    // not only the changes that name it.
    Dx9DevUpdateCursor(dev);
    Dx9DevSetState(dev, GR_STATE_CAPS, CapsReport(dev));
    if (reset) {
        OsPostWindowMsg(dev->window, DX9_MSG_DEVICE_RESET, 0, 0);
        g_dx9Services.deviceSlotNotifyReset(dev->slot);
    }
    return 1;
}

uint32_t Dx9DevBeginScene(Dx9Device* dev)
{
    if (dev->inScene)
        return DDI_OK;
    if (dev->lost || !dev->device || dev->device->BeginScene() != HOST_D3D_OK)
        return DDI_LOST;
    dev->inScene = true;
    return DDI_OK;
}

void Dx9DevEndScene(Dx9Device* dev)
{
    if (!dev->inScene)
        return;
    if (dev->device)
        dev->device->EndScene();
    dev->inScene = false;
}

// Only leaves a mark: Dispatch then skips draw batches while the scene is open.
void Dx9DevNoteDriverError(Dx9Device* dev)
{
    dev->driverError = true;
}

uint32_t Dx9DevDestroy(Dx9Device* dev)
{
    ED_ASSERT_MSG(!g_dx9Busy, "Dx9Dev");
    g_dx9Busy = true;
    // From the inside out: the scene, the objects made by the device, the device, and only then
    // the window it presents to.
    Dx9DevEndScene(dev);
    ReleaseObjects(dev, true);
    ReleaseSurfaces(dev, true);
    if (dev->window) {
        // The pointer is not cleared here; it has to become null while HostDestroyWindow runs, as
        // the assertion demands.
        HostDestroyWindow(dev->window);
        ED_ASSERT_MSG(dev->window == nullptr, "Dx9Dev");
    } else {
        ED_ASSERT_MSG(dev->state == DX9_STATE_NO_WINDOW, "Dx9Dev");
    }
    g_dx9Busy = false;
    Dx9BindRelease();
    return DDI_OK;
}

uint32_t Dx9DevClearCaps(Dx9Device* dev, uint32_t mask)
{
    // At least one of the three flags must be named, though other bits in the mask are cleared
    // too. Dropping vertex shaders takes their constants along, and a reset does not bring the
    // bits back, as it reads the same capsFlags.
    ED_ASSERT_MSG(mask & (DX9_CAPS_PS11 | DX9_CAPS_VS_CONSTANTS | DX9_CAPS_VS11), "Dx9Dev");
    if (mask & DX9_CAPS_VS11)
        mask |= DX9_CAPS_VS_CONSTANTS;
    dev->adapter.capsFlags &= ~mask;
    Dx9DevSetState(dev, GR_STATE_CAPS, CapsReport(dev));
    return DDI_OK;
}

uint32_t Dx9DevGetInfo(Dx9Device* dev, uint32_t* current, uint32_t chars, char16_t* name)
{
    if (current)
        *current = (dev->adapter.compatFlags & 0x400000) ? 0 : 1;
    if (name && chars > 0)
        StrCopyW(name, dev->adapter.familyName, chars);
    return DDI_OK;
}

// DDI_OK does not tell whether a reset took place or worked; a failed one shows in dev->lost. The
// scene is closed even when the reset is skipped, for a lost device or compatibility flag 0x2000.
uint32_t Dx9DevApplySettingsNow(Dx9Device* dev)
{
    if (!dev->device) {
        ED_FAIL("Dx9Dev");
        return DDI_NO_DEVICE;
    }
    Dx9DevEndScene(dev);
    if (!dev->lost && !(dev->adapter.compatFlags & 0x2000)) {
        ED_ASSERT_MSG(!g_dx9Busy, "Dx9Dev");
        g_dx9Busy = true;
        Dx9DevResetDevice(dev);
        g_dx9Busy = false;
    }
    return DDI_OK;
}

// Runs at every successful reset; without the capability or a gamma setting the display's ramp
// stays as it is.
void Dx9DevUpdateGamma(Dx9Device* dev)
{
    uint32_t gamma = 0;
    if (!dev->device || !(dev->adapter.capsFlags & DX9_CAPS_GAMMA) || !Dx9DevGetState(dev, GR_STATE_GAMMA, &gamma))
        return;
    HostD3dGammaRamp current{};
    HostD3dGammaRamp ramp{};
    dev->device->GetGammaRamp(0, &current);
    Dx9GammaRamp(gamma, &current, &ramp);
    dev->device->SetGammaRamp(0, 0, &ramp);
}
