// MapEnvFireworks: the game state's fireworks on the current map, forwarded
// to the map's environment; both end with the sky rebuilding its materials.
// In a unit of its own, so a program that replaces the map's environment
// calls links none of it.
#include "Base/rtl/Prop.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapEnv.h"

namespace {

// The current map's environment (property slot 5), read directly: the
// forwarders need nothing else of the map object's module.
EnvContext* CurrentEnvironment()
{
    const auto* const map = static_cast<const MapContext*>(PropGetSlot(MAP_SLOT));
    return map ? static_cast<EnvContext*>(map->environment) : nullptr;
}

} // namespace

void MapEnvFireworksStart(const char16_t* const names[5], const char16_t* sky, uint32_t mode)
{
    EnvContext* const env = CurrentEnvironment();
    if (!env)
        return;
    // Names 0-3: the particle textures; name 4: the sound.
    EnvStartFireworks(env, names, sky, names[4], mode);
    env->sky.key = -2;
}

void MapEnvFireworksStop()
{
    EnvContext* const env = CurrentEnvironment();
    if (!env)
        return;
    EnvStopFireworks(env);
    env->sky.key = -2;
}
