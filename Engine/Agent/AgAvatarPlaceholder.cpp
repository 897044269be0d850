// Placeholders of the avatar calls until avatars are built: there are no
// avatars, so there is nothing to update; the first call logs once.
#include "Engine/Agent/AgAvatar.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Av: avatars are not available yet; %s and the other avatar calls do nothing", name);
}

} // namespace

void AvCharCommand77(uint32_t, uint32_t, uint32_t) { Once("AvCharCommand77"); }
void AvResetPlayerRecord(uint32_t) { Once("AvResetPlayerRecord"); }
void AvEquipCharPart(uint32_t, uint32_t, uint32_t) { Once("AvEquipCharPart"); }
void AvUnequipCharPart(uint32_t, uint32_t) { Once("AvUnequipCharPart"); }
