// Placeholders of the map and mission client's sub-stores (tournaments, feat
// boards, observed matches, download manifests) until they are built: their
// messages are accepted and dropped, the manifest work does nothing. The
// first call logs once. Every function is in this one unit: a program links
// either all of them or a complete replacement (the tests' recording fakes).
#include "Products/Kv/State/MsCliNeighbour.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name, uint32_t code)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "MsCli: tournaments, feat boards, observed matches and manifests not available yet; "
                  "%s (%u) and the others are dropped",
               name, code);
}

} // namespace

void MsCliTournMsg(uint32_t code, const void*) { Once("MsCliTournMsg", code); }
void MsCliFeatMsg(uint32_t code, const void*) { Once("MsCliFeatMsg", code); }
void MsCliObserveMsg(uint32_t code, const void*) { Once("MsCliObserveMsg", code); }
void MsCliManMsg(uint32_t code, const void*) { Once("MsCliManMsg", code); }
void MsCliManStartOfMap() { Once("MsCliManStartOfMap", 384); }
void MsCliManEndGame() { Once("MsCliManEndGame", 0); }
void MsCliManInvalidateCache() { Once("MsCliManInvalidateCache", 0); }
void MsCliSubStoresReset() {}
