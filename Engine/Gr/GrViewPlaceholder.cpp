// Placeholder of the view snapshots' release until view snapshots are built:
// none can exist yet; logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/grint.h"

void GrViewReleaseAll()
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrViewReleaseAll: placeholder, view snapshots are not built");
}
