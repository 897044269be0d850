// Placeholder of the model render queue until models are built: no model can
// be queued yet, so the queue is always empty; logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/grint.h"

void GrModelQueueFlush(uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrModelQueueFlush: placeholder, models are not built");
}
