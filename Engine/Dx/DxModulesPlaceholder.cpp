// Placeholders of the back end's modules built apart: drawing and shaders.
// Each logs once and takes the caller's empty path: a batch draws nothing,
// releases do nothing, a material prepares nothing.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"

namespace {
void LogOnce(std::atomic<bool>& logged, const char* name)
{
    if (!logged.exchange(true))
        LogMsg(1, "%s: placeholder, not built yet", name);
}
}   // namespace

uint32_t DxDrawBatch(DxDevice*, const DdiDrawBatch*)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxDrawBatch");
    return DDI_OK;
}

void DxShadRelease(DxDevice*, uint32_t, uint32_t)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxShadRelease");
}

void DxShadReleaseVertexShaders(DxDevice*, uint32_t)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxShadReleaseVertexShaders");
}

uint32_t DxShadPrepareMaterial(DxDevice*, uint32_t)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxShadPrepareMaterial");
    return DDI_OK;
}
