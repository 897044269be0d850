// Placeholders of the composite calls not built yet: no character composite
// is made (a character stays without a model), no composite has a model
// and nothing is dyed; the first call logs once.
#include "Engine/Model/ModelCompositeNpc.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Composite: character composites are not available yet; %s and the others do nothing", name);
}

} // namespace

HComposite CompositeCreateNpc(uint32_t, uint32_t, const float*, HModel* model, float* scale)
{
    Once("CompositeCreateNpc");
    if (model) *model = nullptr;
    if (scale) *scale = 1.0f;
    return nullptr;
}

HModel CompositeGetModel(HHandle)
{
    Once("CompositeGetModel");
    return nullptr;
}

void CompositeRebuild(HHandle) { Once("CompositeRebuild"); }
void CompositeDye(HHandle, uint32_t) { Once("CompositeDye"); }
void CompositeDyeWith(HHandle, const uint32_t*, uint32_t) { Once("CompositeDyeWith"); }
