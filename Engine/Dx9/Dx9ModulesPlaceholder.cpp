// Placeholders of the Direct3D 9 back end's modules built apart: frames and
// render targets, draw batches, textures, the material shader objects
// (binary and texture-stage) and the performance display. Each area logs
// once and takes the caller's empty path: nothing is cleared, drawn,
// presented or read back (a read-back and a copy fail), releases and texture
// notices do nothing, no shader object is made (so a pass has no set-up and
// a material prepares nothing).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"

namespace {

std::atomic<bool> g_framesLogged{false}, g_drawLogged{false}, g_texturesLogged{false},
    g_shadersLogged{false}, g_perfLogged{false};

void LogOnce(std::atomic<bool>& logged, const char* area)
{
    if (!logged.exchange(true))
        LogMsg(1, "Dx9: %s not available yet", area);
}

void Frames()
{
    LogOnce(g_framesLogged, "scenes, frames and render targets");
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
void Perf()
{
    LogOnce(g_perfLogged, "performance display");
}

}   // namespace

uint32_t Dx9DevClear(Dx9Device*, const DdiClear*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevSetClipPlaneList(Dx9Device*, const DdiSetClipPlanes*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevSetClipPlanes(Dx9Device*, const float*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevCopyBackBuffer(Dx9Device*, uint32_t)
{
    Frames();
    return DDI_FAILED;
}
uint32_t Dx9DevSetFog(Dx9Device*, const DdiSetFog*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevSetFadeRange(Dx9Device*, const DdiSetFadeRange*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevSetPerfHud(Dx9Device*, uint32_t)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevPresent(Dx9Device*, const DdiEndFrame*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevReadBack(Dx9Device*, const DdiReadBackBuffer*)
{
    Frames();
    return DDI_READ_FAILED;
}
uint32_t Dx9DevSetRenderTarget(Dx9Device*, const DdiSetRenderTarget*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevSetViewportRect(Dx9Device*, const DdiSetViewport*)
{
    Frames();
    return DDI_OK;
}
uint32_t Dx9DevSetViewport(Dx9Device*)
{
    Frames();
    return DDI_OK;
}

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

void Dx9PerfHudDestroy(Dx9Device*)
{
    Perf();
}
void Dx9PerfHudRelease(Dx9Device*, uint32_t)
{
    Perf();
}
uint32_t Dx9PerfHudAddValues(Dx9Device*, const DdiPerfGraph*)
{
    Perf();
    return DDI_OK;
}
void DxPerfHudOnKey(void*, uint32_t)
{
    Perf();
}
void DxPerfHudOnChar(void*, uint32_t)
{
    Perf();
}
