// Placeholder of the model portraits until the composite API is built: logs
// once and answers a solid opaque white texture, as the loader does for a
// composite without geometry.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/ModelComposite.h"

namespace {
std::atomic<bool> g_logged{false};
} // namespace

HGrTexture LoadUiTexture(uint32_t geometry, uint32_t, uint32_t, uint32_t)
{
    if (!g_logged.exchange(true)) LogMsg(2, "LoadUiTexture(): Composite %u does not have geometry.", geometry);
    const uint32_t white = 0xFFFFFFFF;
    return GrBuildSolidTexture(&white);
}
