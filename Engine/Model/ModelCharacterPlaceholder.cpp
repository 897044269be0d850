// Placeholder of the composite players the front end's character models
// make, until they are built: logs once; no composite is made.
#include "Engine/Model/ModelCharacter.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void LogOnce()
{
    if (!g_logged.exchange(true)) LogMsg(1, "Model: composite players are not available yet; no character is built");
}

} // namespace

HCompositePlayer CompositePlayerCreate(uint32_t, uint32_t, uint32_t, const float*, HModel* model, float* scale)
{
    LogOnce();
    if (model != nullptr) *model = nullptr;
    if (scale != nullptr) *scale = 1.0f;
    return nullptr;
}
uint32_t CompositeSetAppearance(HCompositePlayer, uint32_t, float*)
{
    LogOnce();
    return 0;
}
void CompositeSetItem(HCompositePlayer, uint32_t, uint32_t, uint32_t) { LogOnce(); }
void CompositeRemoveAllItems(HCompositePlayer) { LogOnce(); }
void CompositeSetLocalPlayer(HCompositePlayer) { LogOnce(); }
