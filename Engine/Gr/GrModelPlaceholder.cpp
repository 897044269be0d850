// Placeholder of the model calls until models are built: no model can be
// queued or exist yet, so the queue is always empty and a model has no slot
// spheres; each logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/grint.h"

void GrModelQueueFlush(uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrModelQueueFlush: placeholder, models are not built");
}

const GrSphere* GrModelGetSlotSpheres(HGrModel, uint32_t* count)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrModelGetSlotSpheres: placeholder, models are not built");
    *count = 0;
    return nullptr;
}
