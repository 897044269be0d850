// MapPathCompat: the agents' forms of the route queries over the map's own
// (MapPathQuery.cpp). A unit of its own, so a program that scripts these
// routes links none of the queries.
#include <limits>

#include "Engine/Map/MapPath.h"

uint32_t MapPathMove(const AgPoint* start, const float* vector, uint32_t max, AgPoint* out)
{
    uint32_t count = 0;
    MapPathMove(start, vector, 0, max, &count, out);
    return count;
}

uint32_t MapPathFind(const AgPoint* start, const AgPoint* goal, float limit, uint32_t max, AgPoint* out)
{
    uint32_t count = 0;
    MapPathFind(start, goal, limit, max, &count, out);
    return count;
}

float MapPathDistance(const AgPoint* a, const AgPoint* b, uint32_t flags)
{
    const float d = MapPathDistance(a, b, MAP_PATH_COMPAT_REACH, flags);
    return d > MAP_PATH_COMPAT_REACH && !flags ? std::numeric_limits<float>::infinity() : d;
}
