// Placeholders of the Direct3D 9 back end's modules built apart: draw
// batches, the material shader objects (binary and texture-stage) and the
// performance display. Each area logs once and takes the caller's empty
// path: nothing is drawn, releases do nothing, no shader object is made (so
// a pass has no set-up and a material prepares nothing), and no performance
// display is made.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Dev.h"
#include "Engine/Gr/GrDdi.h"

namespace {

std::atomic<bool> g_drawLogged{false},
    g_shadersLogged{false}, g_perfLogged{false};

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
void Perf()
{
    LogOnce(g_perfLogged, "performance display");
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

void* Dx9PerfHudCreate(Dx9Device*)
{
    Perf();
    return nullptr;
}
void Dx9PerfHudDestroy(Dx9Device*)
{
    Perf();
}
void Dx9PerfHudDraw(void*, Dx9Device*)
{
    Perf();
}
void DxPerfHudSetShown(void*, uint32_t)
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
