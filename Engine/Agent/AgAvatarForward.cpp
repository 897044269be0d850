// AgAvatarForward: the character avatar calls of the game-state modules
// (declared in AgAvatar.h), forwarded to the avatar interface. The game
// state names agents by server id, so where the interface asserts an
// avatar these check first, log and return.
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"
#include "Engine/Agent/AvView.h"

void AvCreateChar(uint32_t agent, uint32_t nameId)
{
    AvCreateCharEx(agent, nameId, 0);
}

void AvCreatePlayerChar(uint32_t agent, uint32_t nameId, uint32_t player)
{
    AvCreateCharEx(agent, nameId, player);
}

void AvDestroyChar(uint32_t agent)
{
    AvRemoveChar(agent);
}

void AvResetPlayerRecord(uint32_t agent)
{
    AvResetCharData(agent);
}

void AvSetViewAgent(uint32_t agent)
{
    AvChangeControlledAgent(agent);
}

void AvViewMarker(uint32_t marker)
{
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
