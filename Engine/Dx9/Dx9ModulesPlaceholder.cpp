// Placeholders of the Direct3D 9 back end's modules built apart: draw
// batches and the material shader objects (binary and texture-stage). Each
// area logs once and takes the caller's empty path: nothing is drawn, no
// shader object is made (so a pass has no set-up and a material prepares
// nothing).
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"

namespace {

std::atomic<bool> g_drawLogged{false}, g_shadersLogged{false};

void LogOnce(std::atomic<bool>& logged, const char* area)
{
    if (!logged.exchange(true))
        LogMsg(1, "Dx9: %s not available yet", area);
}

void Draw()
{
    LogOnce(g_drawLogged, "draw batches");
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

