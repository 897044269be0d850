// The recording fake of the map calls the sound system makes (see
// MapSightFake.h); it takes the place of the map's placeholders.
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapSight.h"
#include "Engine/Sound/Tests/MapSightFake.h"

bool MapIsLoaded() { return mapfake::g_loaded; }

bool MapTestSight(const Vec3* from, const Vec3* to, uint32_t flags, float* fraction, uint32_t)
{
    mapfake::g_calls.push_back({*from, *to, flags});
    *fraction = mapfake::g_fraction;
    return mapfake::g_hit;
}
