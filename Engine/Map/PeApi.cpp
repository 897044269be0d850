// PeApi: the path library binding's life (see PeApi.h) and the chunk-type
// table's row. The library's errors reach the log through the handler
// ("Path error (type): text") and never stop it.
#include "Engine/Map/PeApi.h"

#include <atomic>

#include "Base/rtl/Log.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/PeInt.h"
#include "Host/HostLibrary.h"

namespace {

class PeErrorHandler final : public IPeErrorHandler {
public:
    int32_t Handle(const char16_t* type, const char16_t* text) override
    {
        LogMsg(LOG_LEVEL_ERROR, "Path error (%S): %S", type ? type : u"", text ? text : u"");
        return 0;
    }
};

std::atomic<bool> g_absentLogged{false};

const int32_t kShape[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

} // namespace

PeBinding* PeCreate()
{
    PeBinding* b = new PeBinding;
    b->library = HostLibraryLoadBuiltin("PathEngine.dll");
    if (b->library == nullptr) {
        if (!g_absentLogged.exchange(true))
            LogMsg(LOG_LEVEL_WARNING, "Map: no path library; PathEngine data are not used");
        return b;
    }
    const auto entry = reinterpret_cast<PeInterfaceEntry>(HostLibraryGetSymbol(b->library, "#1"));
    if (entry == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the path library has no entry; PathEngine data are not used");
        HostLibraryFree(b->library);
        b->library = nullptr;
        return b;
    }
    b->handler = new PeErrorHandler;
    b->engine = entry(b->handler);
    if (b->engine != nullptr)
        b->shape = b->engine->NewShape(6, kShape);
    return b;
}

PeBinding* PeImport(uint32_t size, const uint8_t* data)
{
    PeBinding* b = PeCreate();
    if (b->engine == nullptr || b->shape == nullptr)
        return b;
    b->mesh = b->engine->LoadMesh("tok", reinterpret_cast<const char*>(data), size);
    if (b->mesh == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the path library could not load the PathEngine mesh");
        PeDestroy(b);
        return nullptr;
    }
    b->mesh->GenerateCollisionPreprocess(b->shape);
    b->mesh->GeneratePathfindPreprocess(b->shape);
    return b;
}

void PeDestroy(PeBinding* b)
{
    if (b == nullptr)
        return;
    if (b->mesh != nullptr)
        b->mesh->Destroy();
    if (b->shape != nullptr)
        b->shape->Destroy();
    delete static_cast<PeErrorHandler*>(b->handler);
    if (b->library != nullptr)
        HostLibraryFree(b->library);
    delete b;
}

namespace {

// A binding without the library answers nothing: the map holds none, so
// its queries go to its own path data at once.
PeBinding* KeepActive(PeBinding* b)
{
    if (b != nullptr && b->engine == nullptr) {
        PeDestroy(b);
        return nullptr;
    }
    return b;
}

bool PeRowCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    PeDestroy(static_cast<PeBinding*>(map->pathEngine));
    map->pathEngine = KeepActive(PeCreate());
    return true;
}

void PeRowDestroy(MapContext* map, uint32_t)
{
    PeDestroy(static_cast<PeBinding*>(map->pathEngine));
    map->pathEngine = nullptr;
}

bool PeRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                 const char16_t*, MsProgress*)
{
    PeBinding* b = PeImport(size, data);
    if (b == nullptr)
        return false;
    PeDestroy(static_cast<PeBinding*>(map->pathEngine));
    map->pathEngine = KeepActive(b);
    return true;
}

// The PathEngine data are carried unchanged: writing nothing makes the
// driver copy them.
bool PeRowBloat(uint32_t, uint32_t, uint32_t, const uint8_t*, const char16_t*, MapBloatState*, MsProgress*, Array*)
{
    return true;
}

} // namespace

const MapChunkOps kMapOpsPathEngine = {PeRowCreate, PeRowDestroy, PeRowImport, PeRowBloat};
