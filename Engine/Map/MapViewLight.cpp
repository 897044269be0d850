// MapViewLight: the light zone the avatars' models are updated in.
#include "Engine/Map/MapView.h"

void MapSelectLightZone(uint32_t kind)
{
    MapViewSeamsGet()->lightZone(kind);
}

