// Placeholders of the account's chapter sets until the account access words
// are kept: both sets are empty, so only the skills of no chapter count as
// open; the first call logs once.
#include "Products/Kv/State/MsCliChapter.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "MsCli: the account's chapter sets are not available yet; %s answers no chapter", name);
}

} // namespace

uint32_t MsCliGetChapterAccess()
{
    Once("MsCliGetChapterAccess");
    return 0;
}

uint32_t MsCliGetChapterSet()
{
    Once("MsCliGetChapterSet");
    return 0;
}

void MsCliResetChapters() { Once("MsCliResetChapters"); }
