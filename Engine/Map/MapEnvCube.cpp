// MapEnvCube: the terrain's reflective materials take the current map's
// cube texture at a position (MapCubeMap.h) as a reference of their own.
#include "Base/rtl/Ed.h"
#include "Engine/Map/MapCubeMap.h"
#include "Engine/Map/MapEnv.h"

HGrTexture MapEnvCubeTexture(const float position[3])
{
    ED_ASSERT(position);
    const HGrTextureCube cube = MapGetCubeMap(position);
    return cube ? HandleDuplicate(cube) : nullptr;
}
