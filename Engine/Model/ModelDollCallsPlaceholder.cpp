// Placeholders of the doll's composite and model calls until the model area
// makes them: each logs once; the part mask and the dye change nothing, no
// model has a feature point (the doll frames by link locations) and the
// animation speed stays the file's.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Model/ModelDollCalls.h"

namespace {

std::atomic<uint32_t> g_logged{0};

void LogOnce(uint32_t bit, const char* name)
{
    if ((g_logged.fetch_or(bit) & bit) == 0) LogMsg(1, "Model: %s is not available yet", name);
}

} // namespace

void CompositeSetPartMask(HHandle, uint32_t) { LogOnce(1, "CompositeSetPartMask"); }
void CompositeDye(HHandle, uint32_t) { LogOnce(2, "CompositeDye"); }
void CompositeDyeWith(HHandle, uint32_t, const uint32_t*) { LogOnce(4, "CompositeDyeWith"); }
void CompositeRebuild(HHandle) { LogOnce(8, "CompositeRebuild"); }

uint32_t ModelGetFeaturePoint(HModel, uint32_t, Vec3*, float*)
{
    LogOnce(16, "ModelGetFeaturePoint");
    return 0;
}

void ModelSetAnimSpeed(HModel, float) { LogOnce(32, "ModelSetAnimSpeed"); }
