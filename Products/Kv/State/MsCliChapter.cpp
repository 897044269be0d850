// The account's chapter sets: the first set of MsnChapterSets (sets[0]) for
// normal characters and the second (sets[1]) for PvP characters, computed from the session's adjusted access
// and feature masks. They are kept until MsCliResetChapters, which computes
// them again (the masks change with a login or an account change) and
// announces a change with UI_MSG_CHAPTERS_CHANGED. Main context only.
#include "Products/Kv/State/MsCliChapter.h"

#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/State/StateMsg.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/MsnRules.h"

namespace {

struct Chapters {
    bool known = false;
    uint32_t access = 0;   // normal characters
    uint32_t pvp = 0;      // PvP characters
};
Chapters g_chapters;

Chapters Compute()
{
    uint32_t sets[MSN_CHAPTER_SETS] = {};
    MsnChapterSets(GcGetAccountAccess(1), GcGetAccountFeatures(1), sets);
    Chapters c;
    c.known = true;
    c.access = sets[0];
    c.pvp = sets[1];
    return c;
}

const Chapters& Current()
{
    if (!g_chapters.known) g_chapters = Compute();
    return g_chapters;
}

} // namespace

uint32_t MsCliGetChapterAccess() { return Current().access; }

uint32_t MsCliGetChapterSet() { return Current().pvp; }

void MsCliResetChapters()
{
    const Chapters before = g_chapters;
    g_chapters = Compute();
    if (before.known && before.access == g_chapters.access && before.pvp == g_chapters.pvp) return;
    StateMsgSend<UI_MSG_CHAPTERS_CHANGED>();
}
