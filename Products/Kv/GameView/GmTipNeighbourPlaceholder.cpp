// Placeholders of the tips' neighbours until they are built: the skill-stat
// control is an empty frame (its messages go to the base procedure), so a
// skill tip shows its name and description beside empty stat places; the
// help guide takes no notes.
#include "Products/Kv/GameView/GmTipNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_statLogged{false};
std::atomic<bool> g_guideLogged{false};

} // namespace

uint32_t GmCtlSkStatProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH && !g_statLogged.exchange(true))
        LogMsg(1, "GameView: the skill-stat control is not built yet; its place stays empty");
    return FrCallBaseProc(record, arg, out);
}

void GmHelpGuideNoteSkill(uint32_t)
{
    if (!g_guideLogged.exchange(true)) LogMsg(1, "GameView: the help guide is not built yet; skill notes are dropped");
}
