// MapGetAltitude: the altitude alone (MapQueryAltitude without a normal).
// A unit of its own, so a program that scripts the altitude links none of
// the queries.
#include "Engine/Map/MapAltitude.h"

float MapGetAltitude(float x, float y, uint32_t plane, float radius)
{
    const AgPoint point{x, y, plane, 0};
    float altitude = 0.0f;
    MapQueryAltitude(&point, &altitude, radius, nullptr);
    return altitude;
}
