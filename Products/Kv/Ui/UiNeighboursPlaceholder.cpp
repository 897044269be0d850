// Placeholders of the screens the Game frame and the root create, until
// their areas are built. Each logs once. The screens are empty frames
// (character creation answers its queries "not up").
#include "Products/Kv/Ui/UiNeighbours.h"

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

// ActCreateProc, ActEditProc and ActDlgConciseSkillTextOfferProc are built
// (ActCreate.cpp, ActEdit.cpp, ActDlgAccount.cpp).
uint32_t CharCreateProc(const FrMsgRecord* r, uintptr_t a, void* o) { return EmptyFrame(r, a, o, 0x8, "CharCreate"); }
// UiScreenBegin and UiScreenFinish are built (UiScreen.cpp).

