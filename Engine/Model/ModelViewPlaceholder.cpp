// Placeholders of the model layer's view, clock, wind and composite-pass
// calls until they are built: each logs once; nothing is placed or
// advanced, no composite is known (kind 20, not an item).
#include "Engine/Model/ModelView.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: view, clock and composite pass not available yet");
}

} // namespace

void ModelSetPositionForward(HModel, const Vec3&, const Vec3&) { LogOnce(); }
void ModelUpdateTime(float) { LogOnce(); }
void ModelSetView(const Vec3&, const Vec3&) { LogOnce(); }
void ModelSetWind(const Vec3&) { LogOnce(); }
void CompositeUpdate() { LogOnce(); }
uint32_t CompositeGetKind(uint32_t)
{
    LogOnce();
    return 20;
}
uint32_t CompositeIsItem(uint32_t)
{
    LogOnce();
    return 0;
}
