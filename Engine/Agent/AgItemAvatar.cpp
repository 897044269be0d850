// AgItemAvatar: the item client's calls for items that lie in the world,
// forwarded to the avatar interface's item entries. Item avatars exist only
// while a map is shown, so a creation without one is logged and dropped.
#include "Engine/Agent/AgItemAvatar.h"

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"

void AvRefreshItemAvatar(uint32_t agent) { AvItemReloadModel(agent); }

void AvHandItemAvatar(uint32_t agent, uint32_t character) { AvItemSetHolder(agent, character); }

// Item message 350 names the item agent that the agent drops.
void AvItemMessage(uint32_t value, uint32_t agent) { AvAttachItem(value, agent); }

void AvCreateItemAvatar(uint32_t agent, uint32_t item)
{
    if (!AvManagerIsStarted()) {
        LogMsg(LOG_LEVEL_WARNING, "AvCreateItem: no map is shown, item agent %u gets no avatar", agent);
        return;
    }
    AvCreateItem(agent, item);
}

void AvSetItemAssignee(uint32_t agent, uint32_t assignee) { AvItemSetValue(agent, assignee); }

void AvRemoveItemAvatar(uint32_t agent) { AvRemoveItem(agent); }
