// Placeholder of the character-selection store until it is built: logs
// once; no summary is found.
#include "Products/Kv/Ui/UiChSummaryStore.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {
std::atomic<bool> g_logged{false};
}

uint32_t UiChSummaryFind(const GcCharSummary*)
{
    if (!g_logged.exchange(true)) LogMsg(1, "UiChSummary: character summary store not available yet");
    return 0;
}

uint32_t UiChSummaryGetField(uint32_t, uint32_t, uint32_t) { return 0; }
