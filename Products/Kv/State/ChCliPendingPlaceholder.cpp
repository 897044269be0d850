// Placeholders of the calls the character client makes into modules not
// built yet: the heroes (a level change is dropped) and the player-name query (no name is
// known, so player parameters of chat lines read as empty texts). Each logs
// its first call once.
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliInt.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_heroLogged{false};
std::atomic<bool> g_nameLogged{false};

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

EncodedText CharCliGetPlayerName(uint32_t)
{
    Once(g_nameLogged, "ChCli: player names are not available yet");
    return nullptr;
}
