// Placeholders of the texture modules' calls until textures are built: no
// texture can exist yet, so the per-frame pumps and the change list have
// nothing to do, a texture handle names no texture (GR_ID_NONE) and has no
// pending work. Each logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/grint.h"

namespace {

void LogOnce(std::atomic<bool>* logged, const char* name)
{
    if (!logged->exchange(true))
        LogMsg(1, "%s: placeholder, textures are not built", name);
}

std::atomic<bool> g_begin{false}, g_update{false}, g_cube{false}, g_flush{false}, g_id{false}, g_finish{false};

}  // namespace

void GrTextureFrameBegin()
{
    LogOnce(&g_begin, "GrTextureFrameBegin");
}

void GrTextureFrameUpdate()
{
    LogOnce(&g_update, "GrTextureFrameUpdate");
}

void GrTextureCubeFrameUpdate()
{
    LogOnce(&g_cube, "GrTextureCubeFrameUpdate");
}

void GrTextureFlushChanges()
{
    LogOnce(&g_flush, "GrTextureFlushChanges");
}

uint32_t GrTextureGetId(HGrTexture)
{
    LogOnce(&g_id, "GrTextureGetId");
    return GR_ID_NONE;
}

void GrTextureFinish(HGrTexture)
{
    LogOnce(&g_finish, "GrTextureFinish");
}
