// EvtGr: the event layer's reference to the graphics device.

#include "Engine/Gr/EvtGr.h"

#include "Base/rtl/Ed.h"
#include "Engine/Gr/GrDev.h"
#include "Products/Kv/Shell/EvtApi.h"

namespace {

// Keeps the one device handle the event layer holds, null until it is set and again after release.
HGrDevice g_device = nullptr;

}  // namespace

void EvtGrSetDevice(HGrDevice device)
{
    ED_ASSERT(device != nullptr);
    ED_ASSERT(g_device == nullptr);
    g_device = HandleDuplicate(device);
    EvtSetExitHook(EvtGrRelease);
    // Validation runs last, with the duplicate kept and the hook registered.
    if (!GrDeviceValidate(device))
        ED_FAIL("Failed to validate Gr device");
}

void EvtGrRelease()
{
    ED_ASSERT(g_device != nullptr);
    HandleClose(g_device);
    g_device = nullptr;
}
