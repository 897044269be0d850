// Placeholder of the model instance queries and settings until the model
// instance API is built: no instance exists to be set, so the settings do
// nothing, the cylinders are empty, no skeleton flag is set and no link
// point is found; the first call logs once.
#include "Engine/Model/ModelInstApi.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: instance queries are not available yet; nothing is set or found");
}

} // namespace

void ModelGetVector(HModel, uint32_t, float* radius, float* top, float* bottom)
{
    LogOnce();
    *radius = *top = *bottom = 0.0f;
}

void ModelSetOpacity(HModel, uint32_t) { LogOnce(); }

uint32_t ModelGetSkeletonFlags(HModel)
{
    LogOnce();
    return 0;
}

void ModelGetLinkPoints(HModel, uint32_t, TArray<Vec3>*, TArray<Vec3>*) { LogOnce(); }
