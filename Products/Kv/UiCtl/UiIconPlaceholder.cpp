// Placeholder of the item icon textures until they are built: logs once and
// answers a fully transparent texture, so an icon shows as empty.
#include "Products/Kv/UiCtl/UiIcon.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"

namespace {

std::atomic<bool> g_logged{false};

HGrTexture EmptyIcon()
{
    if (!g_logged.exchange(true)) LogMsg(1, "UiIcon: item icon textures not available yet");
    const uint32_t clear = 0;
    return GrBuildSolidTexture(&clear);
}

} // namespace

HGrTexture UiIconGetTexture(uint32_t) { return EmptyIcon(); }
HGrTexture UiIconGetPvpItemTexture(uint32_t, uint32_t) { return EmptyIcon(); }
HGrTexture UiIconGetPvpEntryTexture(uint32_t) { return EmptyIcon(); }
