// MapPathSync: the map and mission client's name of the path data check.
// A unit of its own, so a program that scripts it links none of the
// queries.
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapPath.h"

bool MapPathingInSync()
{
    return MapPathDataMatches() != 0;
}
