// Placeholders of the back end's texture module, built apart. Each logs
// once and takes the caller's empty path: releases and texture notices do
// nothing, stages are left unbound.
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

void DxTexRelease(DxDevice*, uint32_t)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxTexRelease");
}

void DxTexMarkUsedList(DxDevice*, const DdiTouchTextures*)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxTexMarkUsedList");
}

uint32_t DxTexUpdate(DxDevice*, const DdiUpdateTexture*)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxTexUpdate");
    return DDI_OK;
}

void DxTexBindStages(DxDevice*, uint32_t, const uint32_t*, float)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxTexBindStages");
}

void DxTexUnbindAll(DxDevice*)
{
    static std::atomic<bool> logged{false};
    LogOnce(logged, "DxTexUnbindAll");
}
