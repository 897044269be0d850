// Placeholders of the vendor panels whose services are not built yet: each
// is an empty page (its messages go to the base procedure), so the vendor
// window shows its tab and the player can switch to it and close the window.
// Logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"

namespace {

std::atomic<bool> g_logged{false};

uint32_t EmptyPanel(const char* name, const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "VnFrame: the vendor panels are not all built yet; %s is an empty page", name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

#define VN_EMPTY_PANEL(name) \
    uint32_t name(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyPanel(#name, r, a, o); }
VN_EMPTY_PANEL(VnUnlockItemProc)
#undef VN_EMPTY_PANEL
