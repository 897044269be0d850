// Placeholder of the font module's frame upkeep until fonts are built: no
// font can exist yet, so there is nothing to update; logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/grint.h"

void GrFontFrameUpdate()
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrFontFrameUpdate: placeholder, fonts are not built");
}
