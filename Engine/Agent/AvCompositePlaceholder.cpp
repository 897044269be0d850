// Placeholder of the avatars' composite query until the avatars answer it:
// logs once and answers none (a doll of such an agent stays empty).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Agent/AvComposite.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

uint32_t AvGetComposite(uint32_t, HHandle* composite, HModel* model)
{
    if (!g_logged.exchange(true)) LogMsg(1, "Avatars: AvGetComposite is not available yet");
    if (composite != nullptr) *composite = nullptr;
    if (model != nullptr) *model = nullptr;
    return 0;
}
