// Placeholders of the Direct3D 9 back end's modules built apart: draw
// batches, textures and the material shader objects (binary and
// texture-stage).
// Each area logs once and takes the caller's
// empty path: nothing is drawn, releases and texture notices do nothing, no
// texture has a size or surface (so texture targets and copies fail with 7),
// no shader object is made (so a pass has no set-up and a material prepares
// nothing).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"

namespace {

std::atomic<bool> g_drawLogged{false}, g_texturesLogged{false},
    g_shadersLogged{false};

void LogOnce(std::atomic<bool>& logged, const char* area)
{
    if (!logged.exchange(true))
        LogMsg(1, "Dx9: %s not available yet", area);
}

void Draw()
{
    LogOnce(g_drawLogged, "draw batches");
}
void Textures()
{
    LogOnce(g_texturesLogged, "textures");
}
void Shaders()
{
    LogOnce(g_shadersLogged, "material shader objects");
}

}   // namespace

uint32_t Dx9DrawBatch(Dx9Device*, const DdiDrawBatch*)
{
    Draw();
    return DDI_OK;
}
void Dx9DevResetStateCache(Dx9Device*)
{
    Draw();
}

void Dx9TexReleaseAll(Dx9Device*, uint32_t)
{
    Textures();
}
void Dx9TexRecreateAll(Dx9Device*)
{
    Textures();
}
void Dx9TexSetBaseLod(Dx9Device*, uint32_t)
{
    Textures();
}
void Dx9TexRelease(Dx9Device*, uint32_t)
{
    Textures();
}
void Dx9TexMarkUsedList(Dx9Device*, const DdiTouchTextures*)
{
    Textures();
}
uint32_t Dx9TexUpdate(Dx9Device*, const DdiUpdateTexture*)
{
    Textures();
    return DDI_OK;
}
void Dx9TexEndFrame(Dx9Device*, uint32_t)
{
    Textures();
}
uint32_t Dx9TexGetSize(Dx9Device*, uint32_t, uint32_t* width, uint32_t* height)
{
    Textures();
    *width = *height = 0;
    return 0;
}
uint32_t Dx9TexGetSurface(Dx9Device*, uint32_t, uint32_t, uint32_t, IHostSurface9** surface, uint32_t* width,
                          uint32_t* height)
{
    Textures();
    *surface = nullptr;
    *width = *height = 0;
    return DDI_FAILED;
}

Dx9ShaderObject* Dx9ShaderBinaryCreate(Dx9Device*, uint32_t)
{
    Shaders();
    return nullptr;
}
Dx9ShaderObject* Dx9ShaderStageCreate(Dx9Device*, uint32_t)
{
    Shaders();
    return nullptr;
}

