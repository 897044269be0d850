// MapContext's construction, in a unit of its own: code that only needs a
// map record (the props, their tests) does not bring in the map's loading.
#include "Engine/Map/MapContext.h"

MapContext::MapContext()
{
    for (auto& list : mission.lists)
        list.hint = 16;
}
