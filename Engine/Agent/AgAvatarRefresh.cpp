// AgAvatarRefresh: the party client's own-party refresh of the character
// avatars, the avatar interface's tracked-flag update. A unit of its own, so
// the party client's tests can fake these two alone.
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Agent/AvApi.h"

void AvRefreshCharacter(uint32_t agent)
{
    AvUpdateCharTracked(agent);
}

void AvRefreshAllCharacters()
{
    AvUpdateCharTrackedAll();
}
