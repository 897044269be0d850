// Placeholders of the solid-colour builders until the geometry builders are
// built: no texture or material is made; each logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"

namespace {

void LogOnce(std::atomic<bool>* logged, const char* name)
{
    if (!logged->exchange(true))
        LogMsg(1, "%s: placeholder, the geometry builders are not built", name);
}

std::atomic<bool> g_texture{false}, g_material{false};

}  // namespace

HGrTexture GrBuildSolidTextureEx(const uint32_t*, uint32_t)
{
    LogOnce(&g_texture, "GrBuildSolidTextureEx");
    return nullptr;
}

HGrMaterial GrBuildSolidMaterialEx(const uint32_t*, uint32_t, uint32_t)
{
    LogOnce(&g_material, "GrBuildSolidMaterialEx");
    return nullptr;
}
