// GmClock: see the header.
//
// The covered part is a fan of triangles around the rectangle's centre,
// from the outline point at angle theta (0 at the top middle, growing
// clockwise) round to the top middle. The outline is cut into stretches
// that end at a corner or at the top middle; a table row per stretch gives
// its end angle, the side it runs along and the tangent value that places
// its end corner. Every rebuild writes one triangle per stretch still to
// run, so the vertex count falls by three after each eighth of a turn.
#include "Products/Kv/UiCtl/GmClock.h"

#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kModelLayer = 6;
constexpr uint32_t kWorldStack = 2;

struct Sector {
    float bound;    // end angle of the stretch (radians)
    float corner;   // tangent value of its end point
    uint32_t side;  // 0 left, 1 bottom, 2 right, 3 top
};
constexpr Sector kSectors[5] = {
    {0.7853982f, 1, 3}, {2.3561945f, -1, 2}, {3.9269910f, 1, 1}, {5.4977875f, -1, 0}, {kTwoPi, 0, 3},
};

uint32_t g_clockCount = 0;
HGrMaterial g_clockMaterial = 0;

// The outline point of a side for a tangent value.
Vec3 EdgePoint(const float* r, uint32_t side, float v)
{
    const float hw = (r[2] - r[0]) / 2;
    const float hh = (r[3] - r[1]) / 2;
    switch (side) {
    case 0: return {r[0], r[1] + hh - hw / v, 0};
    case 1: return {r[0] + hw - hh * v, r[1], 0};
    case 2: return {r[2], r[1] + hh + hw / v, 0};
    case 3: return {r[0] + hw + hh * v, r[3], 0};
    default: break;
    }
    ED_ASSERT_MSG(false, "GmClock: side outside 0-3");
    return {0, 0, 0};
}

void Put(GmClockVertex* vertex, const Vec3& p) { *vertex = {p.x, p.y, 0, 0xFFFFFFFFu, 0.5f, 0.5f}; }

void Rebuild(GmClock* clock)
{
    const float* const r = clock->rect;
    ED_ASSERT_MSG(r[0] <= r[2] && r[1] <= r[3], "GmClock: reversed rectangle");
    const Vec3 low = {r[0], r[1], 0}, high = {r[2], r[3], 0};
    // A wait of no length is over: nothing is covered (and no angle is
    // computed from a division by zero).
    if (!(clock->duration > 0)) {
        GrDynasetLockVertices(clock->geometry, 0);
        GrDynasetUnlockVertices(clock->geometry, &low, &high);
        return;
    }
    const float fraction = clock->elapsed / clock->duration;
    const float theta = fraction * kTwoPi;
    uint32_t first = 0;
    while (first < 5 && !(kSectors[first].bound > theta)) ++first;
    if (first == 5) return;   // the whole turn has run: the geometry stays

    const Vec3 centre = {r[0] + (r[2] - r[0]) * 0.5f, r[1] + (r[3] - r[1]) * 0.5f, 0};
    auto* const vertices =
        static_cast<GmClockVertex*>(GrDynasetLockVertices(clock->geometry, 3 * (5 - first)));
    if (vertices == nullptr) return;
    // The tangent in double precision rounded once, so that the angle's
    // point does not depend on the C library's float tangent.
    Vec3 p = EdgePoint(r, kSectors[first].side, static_cast<float>(std::tan(static_cast<double>(theta))));
    GmClockVertex* out = vertices;
    for (uint32_t row = first; row < 5; ++row) {
        Put(out++, centre);
        Put(out++, p);
        p = EdgePoint(r, kSectors[row].side, kSectors[row].corner);
        Put(out++, p);
    }
    GrDynasetUnlockVertices(clock->geometry, &low, &high);
}

} // namespace

void GmClockInit(GmClock* clock, float duration)
{
    ED_ASSERT(clock != nullptr);
    clock->elapsed = 0;
    for (float& edge : clock->rect) edge = 0;
    clock->duration = duration;
    clock->geometry = GrDynasetCreate(GM_CLOCK_FVF, 0);
    if (g_clockCount++ == 0) {
        const uint32_t colour = GM_CLOCK_COLOUR;
        g_clockMaterial = GrBuildSolidMaterialEx(&colour, GM_CLOCK_MATERIAL_FLAGS, 0);
    }
}

void GmClockRelease(GmClock* clock)
{
    ED_ASSERT(clock != nullptr);
    ED_ASSERT_MSG(g_clockCount != 0, "GmClock: release with no clock");
    HandleCloseSafe(clock->geometry);
    clock->geometry = 0;
    if (--g_clockCount == 0) {
        HandleCloseSafe(g_clockMaterial);
        g_clockMaterial = 0;
    }
}

HGrModel GmClockBuildModel(GmClock* clock, const float* rect)
{
    ED_ASSERT(clock != nullptr && rect != nullptr);
    for (int i = 0; i < 4; ++i) clock->rect[i] = rect[i];
    Rebuild(clock);
    const HGrGeoset geometry = clock->geometry;
    const HGrMaterial material = g_clockMaterial;
    const HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (model == 0) return 0;
    GrTransIdentity(kWorldStack);
    GrModelSetTransform(model, 0);
    GrModelSetLayer(model, kModelLayer);
    return model;
}

void GmClockSet(GmClock* clock, float elapsed, float duration)
{
    ED_ASSERT_MSG(!(elapsed > duration), "GmClock: elapsed above the duration");
    clock->elapsed = elapsed;
    clock->duration = duration;
    Rebuild(clock);
}

bool GmClockAdvance(GmClock* clock, float dt)
{
    const float sum = clock->elapsed + dt;
    clock->elapsed = sum < clock->duration ? sum : clock->duration;
    Rebuild(clock);
    return clock->elapsed < clock->duration;
}

uint32_t GmClockCount() { return g_clockCount; }

HGrMaterial GmClockMaterial() { return g_clockMaterial; }
