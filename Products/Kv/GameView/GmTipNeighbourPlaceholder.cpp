// Placeholder of the help guide's skill note until the guide is built: it
// takes no notes.
#include "Products/Kv/GameView/GmTipNeighbour.h"

#include <atomic>

#include "Base/rtl/Log.h"

namespace {

std::atomic<bool> g_guideLogged{false};

} // namespace

void GmHelpGuideNoteSkill(uint32_t)
{
    if (!g_guideLogged.exchange(true)) LogMsg(1, "GameView: the help guide is not built yet; skill notes are dropped");
}
