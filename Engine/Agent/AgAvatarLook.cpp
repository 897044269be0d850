// AgAvatarLook: the character client's request to rebuild a character's
// looks, the avatar interface's rebuild. A unit of its own, so the character
// client's tests can fake it with the other value calls.
#include "Engine/Agent/AgAvatarValue.h"
#include "Engine/Agent/AvApi.h"

void AvCharRefreshLook(uint32_t agent)
{
    AvRebuildChar(agent);
}
