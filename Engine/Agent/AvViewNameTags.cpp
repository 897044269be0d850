// The game view's name-tag category mask: the avatars whose category it
// holds always show their name tags (the avatar manager's always-shown
// label filter).
#include "Engine/Agent/AvView.h"

#include <cstdint>

#include "Engine/Agent/AvManager.h"

void AvSetNameTagMask(uint32_t mask)
{
    AvSetLabelFilterAlways(mask);
}
