// The zones' instance export is not built yet: it logs once and lists
// nothing, so the path maps get no ground-cover obstacles.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Map/Zones.h"

void ZnExportInstances(Zones*, uint32_t, uint32_t, TArray<ZnExportRecord>*)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "Zones: the instance export is not available yet; no ground-cover obstacles are listed");
}
