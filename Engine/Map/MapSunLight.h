// MapSunLight: the current map's sun light groups.
#pragma once

#include <cstdint>

#include "Engine/Map/EnvSun.h"

// Kind 0 the environment's effective sun light, kind 1 the default record's
// sun light group (whose angle is the sun elevation); other kinds are a
// programming error. Without a map or environment the record is zeroed and
// false is returned.
bool MapGetSunLight(uint32_t kind, EnvSunLight* out);
