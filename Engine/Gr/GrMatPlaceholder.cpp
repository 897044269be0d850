// Placeholders of the material modules' calls until materials are built: no
// material can be created, no material file can be loading and no material
// can be enabled yet; each logs once.
#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/grint.h"

namespace {

void LogOnce(std::atomic<bool>* logged, const char* name)
{
    if (!logged->exchange(true))
        LogMsg(1, "%s: placeholder, materials are not built", name);
}

std::atomic<bool> g_poll{false}, g_definition{false}, g_create{false};

}  // namespace

void GrMaterialPollFiles()
{
    LogOnce(&g_poll, "GrMaterialPollFiles");
}

bool GrMaterialGetDefinition(HGrMaterial, uint32_t* definitionId)
{
    LogOnce(&g_definition, "GrMaterialGetDefinition");
    if (definitionId != nullptr)
        *definitionId = 0;
    return false;
}

HGrMaterial GrMaterialCreate(uint32_t, const HGrTexture*, const uint32_t*, const uint32_t*, const uint32_t*,
                             const uint32_t*, uint32_t, uint32_t)
{
    LogOnce(&g_create, "GrMaterialCreate");
    return nullptr;
}
