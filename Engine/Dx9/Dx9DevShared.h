// Dx9DevShared: steps both Direct3D back ends' devices take alike, as
// templates over the back end's device record (DxDevice, Dx9Device) and
// Direct3D interface.
#pragma once

#include <algorithm>
#include <cstdint>

#include "Engine/Dx9/Dx9Util.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3dTypes.h"

// One CreateDevice attempt on the device's adapter and window; an exception
// counts as E_FAIL, and a failed attempt leaves no device. The first device
// made keeps the display's gamma ramp (`saveGamma(dev)`; restored when the
// device ends), and each device made writes its adapter's states into the
// slot's state sets (Dx9WriteAdapterStates).
template <class Device, class D3d, class Params, class SaveGamma>
HostHResult Dx9TryCreateDevice(Device* dev, D3d* d3d, uint32_t behaviour, Params* params,
                               const GrDdiServiceTable& services, SaveGamma saveGamma)
{
    HostHResult hr;
    try {
        hr = d3d->CreateDevice(dev->adapter.ordinal, dev->adapter.deviceType, dev->window, behaviour, params,
                               &dev->device);
    } catch (...) {
        hr = HOST_E_FAIL;
    }
    if (hr != HOST_D3D_OK) {
        dev->device = nullptr;
        return hr;
    }
    if (!dev->gammaSaved) {
        saveGamma(dev);
        dev->gammaSaved = true;
    }
    const auto& a = dev->adapter;
    Dx9WriteAdapterStates(services, dev->slot, a.videoMemory, a.quality1, a.quality2, a.deviceId, a.vendorId);
    return hr;
}

// The Clear flags of a clear record: the colour (also without it when
// `alwaysTarget`: the back buffer is the target and the adapter's quirk
// asks for it), the depth, and the stencil when the depth buffer has one.
inline uint32_t Dx9ClearFlags(const DdiClear* record, bool alwaysTarget, bool stencil)
{
    uint32_t flags = 0;
    if ((record->flags & DDI_CLEAR_COLOUR) || alwaysTarget)
        flags |= HOST_D3DCLEAR_TARGET;
    if (record->flags & DDI_CLEAR_DEPTH)
        flags |= HOST_D3DCLEAR_ZBUFFER;
    if ((record->flags & DDI_CLEAR_STENCIL) && stencil)
        flags |= HOST_D3DCLEAR_STENCIL;
    return flags;
}

// The extra depth surface of texture targets the main one cannot serve: it
// only grows, to the larger size in each direction. The old one is released
// first; `create(width, height)` makes room and creates the new one into
// dev->extraDepth. DDI_OK, DDI_OUT_OF_VIDEO_MEMORY, or DDI_FAILED after any
// other failure (checked as a call that must not fail, under `source` and
// `line`).
template <class Device, class Create>
uint32_t Dx9GrowExtraDepth(Device* dev, uint32_t width, uint32_t height, const char* source, int line,
                           Create create)
{
    if (dev->extraDepth && dev->extraDepthWidth >= width && dev->extraDepthHeight >= height)
        return DDI_OK;
    const uint32_t newWidth = std::max(dev->extraDepthWidth, width);
    const uint32_t newHeight = std::max(dev->extraDepthHeight, height);
    Dx9SafeRelease(&dev->extraDepth);
    dev->extraDepthWidth = dev->extraDepthHeight = 0;
    const HostHResult hr = create(newWidth, newHeight);
    if (hr == HOST_D3DERR_OUTOFVIDEOMEMORY) {
        dev->extraDepth = nullptr;
        return DDI_OUT_OF_VIDEO_MEMORY;
    }
    Dx9CheckResult(hr, source, line);
    if (hr != HOST_D3D_OK) {
        dev->extraDepth = nullptr;
        return DDI_FAILED;
    }
    dev->extraDepthWidth = newWidth;
    dev->extraDepthHeight = newHeight;
    return DDI_OK;
}
