// Placeholder of the Direct3D 8 back end's entry until the back end is built:
// logs once and answers every record as if Direct3D 8 could not be loaded (5),
// so capability queries fail and no device can be created.
#include "Engine/Dx/DxDdi.h"

#include <atomic>

#include "Base/rtl/Log.h"

uint32_t DxDdiProcess(uint32_t, uint32_t byteCount, const void*)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "DxDdiProcess: placeholder, the Direct3D 8 back end is not built");
    return byteCount == 0 ? 0 : 5;
}
