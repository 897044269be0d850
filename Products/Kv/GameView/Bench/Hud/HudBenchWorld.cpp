// The heads-up display benchmarks' world, as far as the avatars and the
// view need it (see HudBenchStream.h): the rest of the map is not loaded.
#include <algorithm>
#include <cmath>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Map/MapPath.h"

// The world as far as the avatars and the view need it: no map data is
// loaded, so no avatar model is in view and a pick finds nothing; the map's
// rectangle, its ray hit and a straight path are scripted.
namespace {
constexpr float kMapRect[4] = {-4000, -4000, 4000, 4000};
} // namespace
void AvCollectModels(TArray<HHandle>* models, uint32_t* first, float, uint32_t* count)
{
    *first = models->Count();
    *count = 0;
}
uint32_t AvPickRay(uint32_t, const Vec3&, const Vec3&) { return 0; }
bool MapGetRect(float* out)
{
    std::copy(kMapRect, kMapRect + 4, out);
    return true;
}
bool MapIntersectSegment(const Vec3*, const Vec3*, Vec3* hit, uint32_t* plane)
{
    *hit = Vec3{0, 0, 0};
    *plane = 0;
    return true;
}
float MapPathDistance(const AgPoint* a, const AgPoint* b, uint32_t) { return std::hypot(b->x - a->x, b->y - a->y); }
uint32_t MapPathFind(const AgPoint* start, const AgPoint* goal, float, uint32_t max, AgPoint* out)
{
    if (max < 2)
        return 0;
    out[0] = *start;
    out[1] = *goal;
    return 2;
}

