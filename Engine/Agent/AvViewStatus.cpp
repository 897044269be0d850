// AvViewStatus: the camera's status record and opacity of an avatar on the
// avatar interface: the status is the health bar's reading (its fill, its
// maximum and the character's status flags, 0x10 when dead), the opacity
// the avatar's opacity limit. Without an avatar the status is empty and the
// opacity call changes nothing (it answers 255, opaque).
#include "Engine/Agent/AvView.h"

#include "Engine/Agent/AvAgent.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvManager.h"

void AvGetStatus(uint32_t agent, AvStatus* out)
{
    *out = AvStatus{};
    if (!AvExists(agent)) return;
    AvBarInfo bar{};
    AvGetCharBar1(agent, &bar);
    out->barRatio = bar.fill;
    out->value = bar.maximum;
    out->flags = bar.flags;
}

uint32_t AvSetOpacity(uint32_t agent, uint32_t opacity)
{
    if (!AvExists(agent)) return 255;
    const uint32_t previous = AvManagerGetAvatar(agent)->opacityLimit;
    AvSetOpacityLimit(agent, static_cast<uint8_t>(opacity > 255 ? 255 : opacity));
    return previous;
}
