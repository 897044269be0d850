// Placeholder of the keyboard focus until keyboard focus is built: logs
// once; no frame gets the focus.
#include "Engine/Controls/Fr.h"

#include <atomic>

#include "Base/rtl/Log.h"

void FrSetFocus(HFrame)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) LogMsg(1, "Fr: keyboard focus not available yet");
}
