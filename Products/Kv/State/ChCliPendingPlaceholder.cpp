// Placeholder of the call the character client makes into the friend
// table, not built yet: nobody is on the ignore list. It logs its first
// call once.
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_friendLogged{false};

void Once(std::atomic<bool>& logged, const char* text)
{
    if (!logged.exchange(true))
        LogMsg(1, "%s", text);
}

} // namespace

bool FriendIsIgnored(const char16_t*)
{
    Once(g_friendLogged, "ChCli: the ignore list is not available yet; nobody is ignored");
    return false;
}

