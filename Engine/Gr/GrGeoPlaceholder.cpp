// Placeholder of geoset creation until geosets are built (the geoset module
// replaces this file): no geoset is made; logs once. Declared by its user
// with the geoset module's signature (format: the GrFvf vertex-format word).
#include <atomic>
#include <cstdint>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTypes.h"

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t format, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags);

HGrGeoset GrGeosetCreate(uint32_t, uint32_t, const void*, uint32_t, const uint16_t*, uint32_t)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrGeosetCreate: placeholder, geosets are not built");
    return nullptr;
}
