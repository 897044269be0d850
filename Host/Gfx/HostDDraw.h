// The DirectDraw stand-in: only what the client asks of it, the video
// memory. "ddraw.dll" exports "DirectDrawCreate"; the object answers
// QueryInterface for IID_IDirectDraw7, whose GetAvailableVidMem gives the
// adapter profile's video memory as the total and the total minus the
// bytes the graphics cores count as free. Also registers the adapter
// profile as HostSysInfo's graphics provider (HostGetAdapterIdentifier,
// HostGetLocalVideoMemory).
#pragma once

#include "Host/HostCom.h"

#include <cstdint>

enum : uint32_t {
    HOST_DDSCAPS_3DDEVICE = 0x2000,
    HOST_DDSCAPS_LOCALVIDMEM = 0x10000000,
};

// DDSCAPS2.
struct HostDdsCaps2 {
    uint32_t caps, caps2, caps3, caps4;
};

// IID_IDirectDraw7 {15e65ec0-3b9c-11d2-b92f-00609797ea5b}.
extern const HostGuid HOST_IID_IDirectDraw7;

// IDirectDraw7 (GetAvailableVidMem only).
class IHostDirectDraw7 : public IHostUnknown {
public:
    // DDERR_INVALIDPARAMS (E_INVALIDARG) without caps or without both outputs.
    virtual HostHResult GetAvailableVidMem(const HostDdsCaps2* caps, uint32_t* total, uint32_t* free) = 0;
};

// DirectDrawCreate(driver, &object, outer): the primary display driver
// only (driver null), no aggregation. The object is asked for
// IDirectDraw7 through QueryInterface.
HostHResult HostDirectDrawCreate(const HostGuid* driver, IHostUnknown** object, IHostUnknown* outer);
