// The DirectDraw stand-in (see HostDDraw.h).
#include "Host/Gfx/HostDDraw.h"

#include "Host/Gfx/HostGfxCore.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/HostLibrary.h"
#include "Host/HostSysInfo.h"

#include <algorithm>

// Answers how much video memory the adapter has, in total and free, with figures read from the
// adapter profile current at each call. A static registration publishes the create function and
// gives the system information code two callbacks onto the same profile. A caller creates the
// object, queries it for the DirectDraw 7 interface and asks that for memory. Creation and the
// memory query consult the injection hook first and return its result when it is not HOST_S_OK.
const HostGuid HOST_IID_IDirectDraw7 {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

namespace {

uint64_t Ptr(const void* p)
{
    return uint64_t(reinterpret_cast<uintptr_t>(p));
}

class CHostDirectDraw final : public CHostComObject<IHostDirectDraw7> {
public:
    HostHResult QueryInterface(const HostGuid& iid, void** out) override
    {
        if (out != nullptr && iid == HOST_IID_IDirectDraw7) {
            // The caller receives a counted reference, to be balanced by its own Release.
            AddRef();
            *out = static_cast<IHostDirectDraw7*>(this);
            return HOST_S_OK;
        }
        return CHostComObject<IHostDirectDraw7>::QueryInterface(iid, out);
    }
    HostHResult GetAvailableVidMem(const HostDdsCaps2* caps, uint32_t* total, uint32_t* free) override
    {
        const HostHResult hr = HostGfxInjectCall("GetAvailableVidMem", {Ptr(caps), Ptr(total), Ptr(free)});
        if (hr != HOST_S_OK)
            return hr;
        if (caps == nullptr || (total == nullptr && free == nullptr))
            return HOST_E_INVALIDARG;
        // DWORD figures: at most 4 GB - 1.
        const uint64_t all = std::min<uint64_t>(HostGfxProfileCurrent()->videoMemory, 0xFFFFFFFFu);
        // Capping use at the total keeps the subtraction below from wrapping. With a 6 GB profile
        // and 1 GB in use, total is 0xFFFFFFFF and free 0xBFFFFFFF; with use above the total, free
        // is 0.
        const uint64_t used = std::min(all, HostGfxVideoMemoryUsedAll());
        if (total != nullptr)
            *total = uint32_t(all);
        if (free != nullptr)
            *free = uint32_t(all - used);
        return HOST_S_OK;
    }
};

// "ddraw.dll" with its one export, registered when the library is loaded.
const HostLibraryExport kDDrawExports[] = {{"DirectDrawCreate", reinterpret_cast<void*>(&HostDirectDrawCreate)}};

// HostSysInfo's graphics answers: the adapter profile in force.
bool ProfileAdapter(uint32_t* vendorId, uint32_t* deviceId, uint64_t* driverVersion)
{
    const HostGfxProfile* p = HostGfxProfileCurrent();
    if (vendorId != nullptr)
        *vendorId = p->vendorId;
    if (deviceId != nullptr)
        *deviceId = p->deviceId;
    if (driverVersion != nullptr)
        *driverVersion = p->driverVersion;
    return true;
}

bool ProfileVideoMemory(uint64_t* bytes)
{
    if (bytes != nullptr)
        *bytes = HostGfxProfileCurrent()->videoMemory;
    return true;
}

struct RegisterDDraw {
    // Runs during static initialisation. The export table is defined earlier in this source, so it
    // is ready by then.
    RegisterDDraw()
    {
        HostLibraryRegisterBuiltin("ddraw.dll", kDDrawExports, 1);
        const HostSysInfoGraphics provider {&ProfileAdapter, &ProfileVideoMemory};
        HostSysInfoSetGraphicsProvider(&provider);
    }
};
const RegisterDDraw kRegisterDDraw;

} // namespace

HostHResult HostDirectDrawCreate(const HostGuid* driver, IHostUnknown** object, IHostUnknown* outer)
{
    const HostHResult hr = HostGfxInjectCall("DirectDrawCreate", {Ptr(driver), Ptr(object), Ptr(outer)});
    // Cleared ahead of the failure returns, so a failed call leaves null and not a stale pointer.
    if (object != nullptr)
        *object = nullptr;
    if (hr != HOST_S_OK)
        return hr;
    if (object == nullptr || driver != nullptr || outer != nullptr)
        return HOST_E_INVALIDARG;
    *object = new CHostDirectDraw();
    return HOST_S_OK;
}
