// AgAvatarForward: the character avatar calls of the game-state modules
// (declared in AgAvatar.h), forwarded to the avatar interface. The game
// state names agents by server id, so where the interface asserts an
// avatar these check first, log and return.
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvView.h"
#include "Products/Kv/State/CharCliApi.h"

namespace {

// Avatars exist only while a map is shown (AvStartup .. AvShutdown), and an
// agent has one avatar at most.
bool CanCreate(uint32_t agent)
{
    if (!AvManagerIsStarted()) {
        LogMsg(LOG_LEVEL_WARNING, "AvCreateChar: no map is shown, agent %u gets no avatar", agent);
        return false;
    }
    if (agent == 0 || AvManagerGetAvatar(agent) != nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "AvCreateChar: agent %u already has an avatar or is invalid", agent);
        return false;
    }
    return true;
}

} // namespace

void AvCreateChar(uint32_t agent, uint32_t nameId)
{
    if (CanCreate(agent)) AvCreateCharEx(agent, nameId, 0);
}

void AvCreatePlayerChar(uint32_t agent, uint32_t nameId, uint32_t player)
{
    if (CanCreate(agent)) AvCreateCharEx(agent, nameId, player);
}

void AvDestroyChar(uint32_t agent)
{
    AvRemoveChar(agent);
}

void AvResetPlayerRecord(uint32_t agent)
{
    if (agent == 0) {
        LogMsg(LOG_LEVEL_ERROR, "AvResetPlayerRecord: agent 0 has no record");
        return;
    }
    AvResetCharData(agent);
}

void AvSetViewAgent(uint32_t agent)
{
    AvChangeControlledAgent(agent);
}

void AvViewMarker(uint32_t marker)
{
    ChCliMarker entry;
    if (!CharCliGetMarkerEntry(marker, &entry)) {
        LogMsg(LOG_LEVEL_ERROR, "AvViewMarker: no marker %u", marker);
        return;
    }
    AvObserveMarker(marker);
}

bool AvIsSuspended()
{
    return AvManagerDisplayActive() == 0;
}

void* AvGetCharAvatar(uint32_t agent)
{
    return AvManagerGetChar(agent);
}
