// Placeholders of the screens the login and pre-game frames host until
// they are built. Each logs once. The character selection and the kind
// choice panel are empty frames.
#include "Products/Kv/Ui/UiScreenNeighbours.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<uint32_t> g_logged{0};

void LogOnce(uint32_t bit, const char* name)
{
    if ((g_logged.fetch_or(bit) & bit) == 0) LogMsg(1, "%s: not available yet", name);
}

uint32_t EmptyFrame(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t bit, const char* name)
{
    if (record->message == FR_MSG_ATTACH) LogOnce(bit, name);
    return FrCallBaseProc(record, arg, out);
}

} // namespace

uint32_t UiChSelectProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return EmptyFrame(record, arg, out, 1, "UiChSelectProc");
}

uint32_t UiCharKindChoiceProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return EmptyFrame(record, arg, out, 2, "UiCharKindChoiceProc");
}
