// Whether the calling thread has a current map.
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapPath.h"

bool MapIsLoaded()
{
    return MapGetCurrent() != nullptr;
}
