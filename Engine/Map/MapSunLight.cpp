// MapSunLight: the current map's sun light groups, read from its
// environment. In a unit of its own, so a program that replaces the map's
// environment calls links none of it.
#include "Engine/Map/MapSunLight.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"

bool MapGetSunLight(uint32_t kind, EnvSunLight* out)
{
    ED_ASSERT(kind <= 1);
    *out = EnvSunLight{};
    const auto* const map = static_cast<const MapContext*>(PropGetSlot(MAP_SLOT));
    if (!map || !map->environment) return false;
    EnvGetSunLight(static_cast<const EnvContext*>(map->environment), kind, out);
    return true;
}
