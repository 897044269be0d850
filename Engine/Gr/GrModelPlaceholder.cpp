// Placeholder of the model calls until models are built: no model can be
// created, queued or exist yet, so the queue is always empty, a model has no
// slot spheres, every call on a model has nothing to act on and the render
// call draws nothing; each logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/grint.h"

void GrModelQueueFlush(uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrModelQueueFlush: placeholder, models are not built");
}

const GrSphere* GrModelGetSlotSpheres(HGrModel, uint32_t* count)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrModelGetSlotSpheres: placeholder, models are not built");
    *count = 0;
    return nullptr;
}

namespace {

void LogModelsOnce(std::atomic<bool>* logged, const char* name)
{
    if (!logged->exchange(true))
        LogMsg(1, "%s: placeholder, models are not built", name);
}

std::atomic<bool> g_create{false}, g_tag{false}, g_layer{false}, g_transform{false}, g_alpha{false}, g_show{false},
    g_attach{false}, g_cache{false}, g_uncache{false}, g_render{false};

}  // namespace

HGrModel GrModelCreate(uint32_t, const HGrGeoset*, const HGrMaterial*, const uint32_t*, const uint32_t*)
{
    LogModelsOnce(&g_create, "GrModelCreate");
    return nullptr;
}

void GrModelSetTag(HGrModel, uint32_t) { LogModelsOnce(&g_tag, "GrModelSetTag"); }
void GrModelSetLayer(HGrModel, uint32_t) { LogModelsOnce(&g_layer, "GrModelSetLayer"); }
void GrModelSetTransform(HGrModel, uint32_t) { LogModelsOnce(&g_transform, "GrModelSetTransform"); }
void GrModelSetAlpha(HGrModel, uint32_t) { LogModelsOnce(&g_alpha, "GrModelSetAlpha"); }
void GrModelShowAllParts(HGrModel, uint32_t) { LogModelsOnce(&g_show, "GrModelShowAllParts"); }

CGrView* GrModelsAttachView(uint32_t, const HGrModel*)
{
    LogModelsOnce(&g_attach, "GrModelsAttachView");
    return nullptr;
}

void GrModelsCache(uint32_t, const HGrModel*) { LogModelsOnce(&g_cache, "GrModelsCache"); }
void GrModelsUncache(uint32_t, const HGrModel*) { LogModelsOnce(&g_uncache, "GrModelsUncache"); }
void GrDeviceRender(HGrDevice, uint32_t, const HGrModel*, uint32_t) { LogModelsOnce(&g_render, "GrDeviceRender"); }
