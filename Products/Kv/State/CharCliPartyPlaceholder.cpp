// Placeholders of the party client's member tests until it is built: nobody
// is a member of the own party. The first call logs once.
#include "Products/Kv/State/CharCliApi.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

uint32_t NotFound()
{
    if (!g_logged.exchange(true))
        LogMsg(1, "CharCli: the party client is not available yet; nobody is in the own party");
    return 0;
}

} // namespace

uint32_t PyCliFindPartyPlayer(uint32_t) { return NotFound(); }
uint32_t PyCliFindPartyMember(uint32_t) { return NotFound(); }
uint32_t PyCliGetPartyPlayerCount(uint32_t) { return NotFound(); }
const PartyPlayer* PyCliGetPartyPlayer(uint32_t, uint32_t)
{
    NotFound();
    return nullptr;
}
