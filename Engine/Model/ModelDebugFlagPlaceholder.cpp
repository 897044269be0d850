// Placeholder of the model animation module's debug flag until the
// animation's development view is built: nothing changes; logs once.
#include "Engine/Model/ModelDebugFlag.h"

#include <atomic>

#include "Base/rtl/Log.h"

void ModelToggleDebugFlag()
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "Model: the animation debug flag is not available yet; nothing changes");
}
