// Placeholders: the guild client's query the world map panel needs before
// the guild client holds it: the own guild hall's travel record. Without it
// the panel sends no guild hall travel (it logs that). Logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/Windows/World/GmMapInfo.h"

namespace {

std::atomic<bool> g_logged{false};

} // namespace

const uint8_t* GuCliGetAlliance()
{
    if (!g_logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "GuCliGetAlliance: the guild client holds no guild hall travel record yet");
    return nullptr;
}

// The outpost information panel: an empty frame that answers no destination,
// so the world map panel opens it and sends no travel from it (a tag's
// double click still travels).
uint32_t GmMapInfoProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    static std::atomic<bool> logged{false};
    if (record->message == FR_MSG_ATTACH && !logged.exchange(true))
        LogMsg(LOG_LEVEL_WARNING, "GmMapInfoProc: the outpost information panel is not built yet; an empty frame");
    return FrCallBaseProc(record, arg, out);
}
