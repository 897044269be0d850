// Placeholders of the calls the character client makes into modules not
// built yet: the heroes (a level change is dropped) and the friend table's
// ignore list (nobody is ignored). Each logs its first call once.
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_heroLogged{false};
std::atomic<bool> g_friendLogged{false};

void Once(std::atomic<bool>& logged, const char* text)
{
    if (!logged.exchange(true))
        LogMsg(1, "%s", text);
}

} // namespace

void HeroSetLevelByAgent(uint32_t, uint32_t)
{
    Once(g_heroLogged, "ChCli: heroes are not available yet; a hero level change is dropped");
}

bool FriendIsIgnored(const char16_t*)
{
    Once(g_friendLogged, "ChCli: the ignore list is not available yet; nobody is ignored");
    return false;
}

