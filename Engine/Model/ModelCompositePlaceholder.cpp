// Placeholder of the composite characters' calls until composites are
// built: no composite needs files and there is no player
// composite; the first call logs once.
#include "Engine/Model/ModelComposite.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Model: composites not available yet; %s and the other composite calls do nothing", name);
}
} // namespace

void CompositeCollectItemFiles(uint32_t, const uint32_t*, std::vector<uint32_t>*) { Once("CompositeCollectItemFiles"); }
void CompositeCollectAllFiles(std::vector<uint32_t>*) { Once("CompositeCollectAllFiles"); }

uint32_t CompositeGetEquipment(HHandle, CompositeEquipment* out)
{
    Once("CompositeGetEquipment");
    *out = CompositeEquipment{};
    return 0;
}
