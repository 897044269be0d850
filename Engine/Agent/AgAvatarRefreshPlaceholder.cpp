// Placeholders of the avatars' own-party refresh until avatars are built:
// there are no avatars to refresh; the first call logs once. A unit of its
// own, so the party client's tests can fake these two alone.
#include "Engine/Agent/AgAvatar.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: avatars are not available yet; %s and the other own-party refreshes do nothing", name);
}

} // namespace

void AvRefreshCharacter(uint32_t) { Once("AvRefreshCharacter"); }
void AvRefreshAllCharacters() { Once("AvRefreshAllCharacters"); }
