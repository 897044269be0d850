// MapEnvFade: the game state's switch of tagged environments on the current
// map, forwarded to the map's environment. In a unit of its own, so a
// program that replaces the map's environment calls links none of it.
#include "Base/rtl/Prop.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapEnv.h"

void MapEnvFade(uint32_t destination, uint32_t source, float seconds)
{
    // The current map (property slot 5), read directly: the forwarder needs
    // nothing else of the map object's module.
    const auto* const map = static_cast<const MapContext*>(PropGetSlot(MAP_SLOT));
    if (map && map->environment)
        EnvFade(static_cast<EnvContext*>(map->environment), destination, source, seconds);
}
