// Placeholders of the avatar modules the character animation control calls
// that are not built yet: no music,
// selection refresh, equipment, hit flash, sound, item pickup
// or look step exists, so nothing is shown or played. The first call logs
// once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvCharCtlNeighbour.h"

namespace {

std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "AvChar: the character's music, equipment and sounds are not available yet; "
                  "%s and the others do nothing",
               name);
}

} // namespace

using IAgentView::CCharAvatar;


void ItemAvatarFinishPickup(uint32_t) { Once("ItemAvatarFinishPickup"); }
