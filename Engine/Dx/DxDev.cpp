// The Direct3D 8 device record's creation and destruction.
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxBind.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d8.h"

uint32_t DxDevCreate(DxDevice* dev, uint32_t adapter)
{
    if (!DxBindAddRef())
        return DDI_NO_RUNTIME;
    if (!DxEnumGetAdapter(adapter, &dev->adapter))
        return DDI_NO_DEVICE;
    dev->frame = 1;
    LogMsg(1, "DxDevCreate: the Direct3D 8 device and its window are not built yet");
    return DDI_NO_DEVICE;
}

uint32_t DxDevDestroy(DxDevice* dev)
{
    if (dev->device) {
        dev->device->Release();
        dev->device = nullptr;
    }
    DxBindRelease();
    return DDI_OK;
}
