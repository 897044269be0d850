// Placeholder of the avatar layer's item calls until item avatars are built:
// nothing is shown; the first call logs once.
#include "Engine/Agent/AgItemAvatar.h"

#include "Base/rtl/Log.h"

#include <atomic>

namespace {
std::atomic<bool> g_logged{false};

void Once(const char* name)
{
    if (!g_logged.exchange(true))
        LogMsg(1, "Agent: item avatars not available yet; %s and the other item avatar calls do nothing", name);
}
} // namespace

void AvRefreshItemAvatar(uint32_t) { Once("AvRefreshItemAvatar"); }
void AvHandItemAvatar(uint32_t, uint32_t) { Once("AvHandItemAvatar"); }
void AvItemMessage(uint32_t, uint32_t) { Once("AvItemMessage"); }
void AvCreateItemAvatar(uint32_t, uint32_t) { Once("AvCreateItemAvatar"); }
void AvSetItemAssignee(uint32_t, uint32_t) { Once("AvSetItemAssignee"); }
void AvRemoveItemAvatar(uint32_t) { Once("AvRemoveItemAvatar"); }
