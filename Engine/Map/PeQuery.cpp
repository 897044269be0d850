// PeQuery: the map's queries answered by the path library's mesh. Points
// are located at their nearest whole coordinates with a vertical reach of
// 50000; mesh heights grow upwards, map altitudes downwards.
#include <algorithm>
#include <cmath>

#include "Engine/Map/MapParts.h"
#include "Engine/Map/PeInt.h"

namespace {

constexpr int32_t kReach = 50000;

// The nearest whole number; false for a value no mesh coordinate can hold.
bool Nearest(float v, int32_t* out)
{
    if (!(std::fabs(v) < 1.0e9f))
        return false;
    *out = int32_t(std::lround(v));
    return true;
}

bool Locate(const PeBinding* b, float x, float y, PePosition* p)
{
    int32_t ix, iy;
    if (!Nearest(x, &ix) || !Nearest(y, &iy))
        return false;
    *p = b->mesh->PositionFor3D(ix, iy, kReach);
    return p->cell != -1;
}

const PeBinding* Active(void* wrapper)
{
    const PeBinding* b = static_cast<const PeBinding*>(wrapper);
    return b != nullptr && b->mesh != nullptr ? b : nullptr;
}

double Side(const int32_t line[4], double x, double y)
{
    return double(line[2] - line[0]) * (y - line[1]) - double(line[3] - line[1]) * (x - line[0]);
}

} // namespace

bool PeHasMesh(void* wrapper)
{
    return Active(wrapper) != nullptr;
}

bool PeGetAltitude(void* wrapper, float x, float y, float* altitude)
{
    *altitude = 0.0f;
    const PeBinding* b = Active(wrapper);
    PePosition p;
    if (b == nullptr || !Locate(b, x, y, &p))
        return false;
    *altitude = -b->mesh->HeightAt(p);
    return true;
}

uint32_t PeFindPath(void* wrapper, const MapPos& start, const MapPos& end, uint32_t smooth, uint32_t max, MapPos* out)
{
    const PeBinding* b = Active(wrapper);
    PePosition s, e;
    if (b == nullptr || !Locate(b, start.x, start.y, &s) || !Locate(b, end.x, end.y, &e))
        return 0;
    IPePath* path = b->mesh->FindShortestPath(b->shape, s, e);
    if (path == nullptr)
        return 0;
    if (smooth != 0) {
        if (IPePath* curved = b->mesh->FindCurvedPath(b->shape, path, 20, 0.3f, 0.4f)) {
            path->Destroy();
            path = curved;
        }
    }
    const uint32_t n = std::min(path->Size(), max);
    for (uint32_t i = 0; i < n; ++i) {
        const PePosition p = path->Position(i);
        out[i] = MapPos{float(p.x), float(p.y), 0, 0};
    }
    path->Destroy();
    return n;
}

void PeMove(void* wrapper, const MapPos& start, const float vector[2], uint32_t stop, uint32_t max, MapPos* out,
            uint32_t* count)
{
    *count = 0;
    const PeBinding* b = Active(wrapper);
    PePosition cur;
    if (b == nullptr || !Locate(b, start.x, start.y, &cur))
        return;
    float rem[2] = {vector[0], vector[1]};
    for (int leg = 0; leg < 2 && *count < max; ++leg) {
        int32_t tx, ty;
        if (!Nearest(float(cur.x) + rem[0], &tx) || !Nearest(float(cur.y) + rem[1], &ty))
            return;
        int32_t line[4];
        if (!b->mesh->FirstCollision(b->shape, cur, tx, ty, line)) {
            out[(*count)++] = MapPos{float(tx), float(ty), 0, 0};
            return;
        }
        // The contact: where the way meets the collision line, kept on the
        // near side by a unit step in x or y.
        const double sc = Side(line, cur.x, cur.y), st = Side(line, tx, ty);
        const double t = sc != st ? sc / (sc - st) : 0.0;
        int32_t cx = int32_t(std::lround(cur.x + t * (tx - cur.x)));
        int32_t cy = int32_t(std::lround(cur.y + t * (ty - cur.y)));
        const double sContact = Side(line, cx, cy);
        if (sContact != 0.0 && (sContact > 0.0) != (sc > 0.0)) {
            // Side() grows along the normal (-(dy), dx) of the line.
            const double nx = -double(line[3] - line[1]), ny = double(line[2] - line[0]);
            const int32_t toward = sc > 0.0 ? 1 : -1;
            if (std::fabs(nx) >= std::fabs(ny))
                cx += nx > 0.0 ? toward : -toward;
            else
                cy += ny > 0.0 ? toward : -toward;
        }
        out[(*count)++] = MapPos{float(cx), float(cy), 0, 0};
        if (stop != 0)
            return;
        // Slide: what is left of the way, projected onto the line.
        const double dx = double(line[2] - line[0]), dy = double(line[3] - line[1]);
        const double len2 = dx * dx + dy * dy;
        const double lx = double(tx - cx), ly = double(ty - cy);
        const double k = len2 > 0.0 ? (lx * dx + ly * dy) / len2 : 0.0;
        rem[0] = float(k * dx);
        rem[1] = float(k * dy);
        cur = b->mesh->PositionFor3D(cx, cy, kReach);
        if (cur.cell == -1)
            return;
    }
}
