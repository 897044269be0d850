// Casts against geosets: the described cases, rays against numpy's
// Moller-Trumbore on random triangles, cones and cylinders against dense
// sampling with the exact distance from the axis, per-palette matrices and
// the collection of touched triangles.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Tests/GrGeoTestUtil.h"
#include "Engine/Gr/Tests/GrStackTest.h"

namespace {

using grgeo::Bits;
using grgeo::Words;

using CastTest = GrStackTest;

constexpr float kFar = std::numeric_limits<float>::infinity();

// A geoset of position-only vertices and the given triangles.
HGrGeoset Triangles(const std::vector<Vec3>& points, const std::vector<uint16_t>& indices)
{
    const HGrGeoset geoset = GrGeosetCreate(uint32_t(points.size()), GR_FVF_POSITION, points.data(),
                                            uint32_t(indices.size()), indices.data(), 0);
    EXPECT_NE(geoset, nullptr);
    return geoset;
}

struct RayCase {
    const char* name;
    std::vector<Vec3> points;   // one triangle
    Vec3 origin, direction;
    float start;                // nearest distance before the cast
    uint32_t hit;
    float nearest;              // after the cast
};

TEST_F(CastTest, DescribedCases)
{
    const Vec3 a{-1, -1, 0}, b{0, 1, 0}, c{1, -1, 0};
    const RayCase rays[] = {
        {"facing triangle containing the axis", {a, b, c}, {0, 0, -5}, {0, 0, 1}, 100, 1, 5},
        {"the same with nearest already 5", {a, b, c}, {0, 0, -5}, {0, 0, 1}, 5, 0, 5},
        {"opposite winding", {a, c, b}, {0, 0, -5}, {0, 0, 1}, 100, 0, 100},
        {"wholly behind the origin", {a, b, c}, {0, 0, 5}, {0, 0, 1}, 100, 0, 100},
        {"a longer direction scales the distance by its length", {a, b, c}, {0, 0, -5}, {0, 0, 2}, 100, 1, 10},
    };
    for (const RayCase& ray : rays) {
        const HGrGeoset geoset = Triangles(ray.points, {0, 1, 2});
        const GrMatrix identity = grgeo::Identity();
        float nearest = ray.start;
        EXPECT_EQ(GrGeosetRayCast(GrGeosetFromHandle(geoset), &identity, 0, ray.origin, ray.direction, &nearest),
                  ray.hit)
            << ray.name;
        EXPECT_FLOAT_EQ(nearest, ray.nearest) << ray.name;
        // Slope 0 and radius 0 are the ray.
        float cone = ray.start, cylinder = ray.start;
        EXPECT_EQ(GrGeosetCastCone(geoset, ray.origin, ray.direction, 0, &cone), ray.hit) << ray.name;
        EXPECT_EQ(GrGeosetCastCylinder(geoset, ray.origin, ray.direction, 0, &cylinder), ray.hit) << ray.name;
        EXPECT_EQ(cone, nearest);
        EXPECT_EQ(cylinder, nearest);
        HandleClose(geoset);
    }

    // A cylinder wide enough for all three corners meets the nearest one.
    {
        const HGrGeoset geoset = Triangles({{-1, -1, 1}, {0, 1, 2}, {1, -1, 3}}, {0, 1, 2});
        float nearest = 100;
        EXPECT_EQ(GrGeosetCastCylinder(geoset, {0, 0, -5}, {0, 0, 1}, 10, &nearest), 1u);
        EXPECT_FLOAT_EQ(nearest, 6);
        // A narrow cone meets the plane where the axis does, widened by the
        // cone's reach toward the plane's near side.
        nearest = 100;
        EXPECT_EQ(GrGeosetCastCone(geoset, {0, 0, -5}, {0, 0, 1}, 0.01f, &nearest), 1u);
        EXPECT_LT(nearest, 7.0f);
        EXPECT_GT(nearest, 6.9f);
        HandleClose(geoset);
    }
    // Cast straight down at a wall whose edge along the axis lies inside the
    // square |x|, |y| <= r but outside the circle: the edge's near end, as
    // the edge rule takes axis-parallel edges whatever their distance.
    {
        const HGrGeoset geoset = Triangles({{0.9f, 0.9f, 3}, {0.9f, 0.9f, 5}, {2, 0.9f, 4}}, {0, 1, 2});
        float nearest = 100;
        EXPECT_EQ(GrGeosetCastCylinder(geoset, {0, 0, 10}, {0, 0, -1}, 1, &nearest), 1u);
        EXPECT_FLOAT_EQ(nearest, 5);
        HandleClose(geoset);
    }
    // The handle forms place the geoset by the top of the model stack.
    {
        const HGrGeoset geoset = Triangles({a, b, c}, {0, 1, 2});
        GrTransTranslate(GR_STACK_MODEL, {0, 0, 3});
        float nearest = 100;
        EXPECT_EQ(GrGeosetCastCylinder(geoset, {0, 0, -5}, {0, 0, 1}, 0.1f, &nearest), 1u);
        EXPECT_FLOAT_EQ(nearest, 8);
        HandleClose(geoset);
    }
}

TEST_F(CastTest, PalettesUseTheirOwnMatrices)
{
    // Two triangles of format 0x003 (position and palette), palette 0 on the
    // axis, palette 1 ten units aside.
    const Words vertices = {Bits(-1), Bits(-1), Bits(0), 0, Bits(0), Bits(1), Bits(0), 0, Bits(1), Bits(-1),
                            Bits(0),  0,        Bits(9), Bits(-1), Bits(0), 1,  Bits(10), Bits(1), Bits(0), 1,
                            Bits(11), Bits(-1), Bits(0), 1};
    const uint16_t indices[] = {0, 1, 2, 3, 4, 5};
    const HGrGeoset handle = GrGeosetCreateEx(6, 0x003, vertices.data(), 6, indices, 2, nullptr, 0, nullptr, 0);
    ASSERT_NE(handle, nullptr);
    const CGrGeoset* const geoset = GrGeosetFromHandle(handle);
    const GrMatrix palettes[2] = {grgeo::Translation(50, 0, 0), grgeo::Translation(-10, 0, 2)};
    float nearest = kFar;
    EXPECT_EQ(GrGeosetRayCast(geoset, palettes, 1, {0, 0, -5}, {0, 0, 1}, &nearest), 1u);
    EXPECT_FLOAT_EQ(nearest, 7);
    // One matrix for all: palette 0's triangle is met.
    nearest = kFar;
    EXPECT_EQ(GrGeosetRayCast(geoset, palettes + 1, 0, {-10, 0, -5}, {0, 0, 1}, &nearest), 1u);
    EXPECT_FLOAT_EQ(nearest, 7);
    nearest = kFar;
    EXPECT_EQ(GrGeosetConeCast(geoset, palettes, {0, 0, -5}, {0, 0, 1}, 0.05f, &nearest), 1u);
    EXPECT_NEAR(nearest, 7, 0.01);
    HandleClose(handle);
}

TEST_F(CastTest, CollectHitsAppendsTheTouchedTriangles)
{
    // A quad of two triangles on the axis and one triangle far aside.
    const std::vector<Vec3> points = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {20, 0, 0}, {21, 1, 0}, {22, 0, 0}};
    const HGrGeoset geoset = Triangles(points, {0, 1, 2, 0, 2, 3, 4, 5, 6});
    GrTransTranslate(GR_STACK_MODEL, {100, 0, 0});
    TArray<Vec3> hits;
    hits.Add({7, 7, 7});
    GrGeosetCollectHits(geoset, {100, 0, -5}, {0, 0, 1}, 0.5f, &hits);
    ASSERT_EQ(hits.Count(), 7u);
    const uint16_t order[] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(hits[1 + i].x, points[order[i]].x) << i;
        EXPECT_EQ(hits[1 + i].y, points[order[i]].y) << i;
        EXPECT_EQ(hits[1 + i].z, points[order[i]].z) << i;
    }
    // A ray beside the quad touches nothing.
    GrGeosetCollectHits(geoset, {110, 0, -5}, {0, 0, 1}, 0, &hits);
    EXPECT_EQ(hits.Count(), 7u);
    HandleClose(geoset);
}

// A point at distance r and angle from centre in the plane of the unit
// axes u and v.
Vec3 InPlane(const Vec3& centre, const Vec3& u, const Vec3& v, float r, float angle)
{
    return Vec3Add(centre, Vec3Add(Vec3Scale(u, r * std::cos(angle)), Vec3Scale(v, r * std::sin(angle))));
}

// A random world triangle wholly in front of (or wholly behind) the origin
// along d, around a point near the axis, seen at least slightly from the
// front or the back.
std::vector<Vec3> TriangleNearAxis(GrRandom& rng, const Vec3& o, const Vec3& d, float reach, bool behind)
{
    Vec3 unit;
    Vec3Normalize(&unit, d);
    for (;;) {
        const float along = behind ? rng.Uniform(-20, -2) : rng.Uniform(2, 20);
        Vec3 side, n, u;
        Vec3Normalize(&side, Vec3Cross(unit, rng.UnitVector()));
        const Vec3 centre = Vec3Add(Vec3Add(o, Vec3Scale(unit, along)), Vec3Scale(side, rng.Uniform(0, reach)));
        do
            n = rng.UnitVector();
        while (std::fabs(Vec3Dot(n, unit)) < 0.2f);
        Vec3Normalize(&u, Vec3Cross(n, rng.UnitVector()));
        const Vec3 v = Vec3Cross(n, u);
        std::vector<Vec3> t;
        const float start = rng.Uniform(0, 6.2831853f);
        for (int k = 0; k < 3; ++k) {
            const float angle = start + 2.0943951f * float(k) + rng.Uniform(-0.5f, 0.5f);
            t.push_back(InPlane(centre, u, v, rng.Uniform(0.5f, 2.5f), angle));
        }
        bool ok = true;
        for (const Vec3& p : t) {
            const float z = Vec3Dot(Vec3Sub(p, o), unit);
            ok = ok && (behind ? z < -0.1f : z > 0.1f);
        }
        if (ok)
            return t;
    }
}

// What one cast answered.
struct CastRun {
    uint32_t hit;
    float nearest;
};

TEST_F(CastTest, RaysAgreeWithMollerTrumbore)
{
    GrRandom rng(500);
    std::vector<CastRun> runs;
    GrOracle oracle("grgeo.py");
    for (int i = 0; i < 500; ++i) {
        GrMatrix m = grgeo::RandomMatrices(1, rng)[0];
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM;
        for (int r = 0; r < 3; ++r)
            m.m[r][3] = rng.Uniform(-10, 10);
        GrMatrix inverse = m;
        GrMatrixInvert(&inverse);
        const Vec3 o = rng.Vector(-5, 5);
        const Vec3 d = Vec3Scale(rng.UnitVector(), rng.Uniform(0.5f, 2));
        const std::vector<Vec3> world = TriangleNearAxis(rng, o, d, 1.5f, i % 5 == 0);
        std::vector<Vec3> local;
        for (const Vec3& p : world)
            local.push_back(GrMatrixTransformPoint(&inverse, p));
        const HGrGeoset geoset = Triangles(local, {0, 1, 2});
        float nearest = kFar;
        const uint32_t hit = GrGeosetRayCast(GrGeosetFromHandle(geoset), &m, 0, o, d, &nearest);
        HandleClose(geoset);
        runs.push_back({hit, nearest});
        oracle.Ask("ray") << m << o << d << local[0] << local[1] << local[2];
    }
    const auto rows = oracle.Run();
    uint32_t hits = 0, misses = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 3u);
        if (rows[i][2] < 1e-4)
            continue;   // too close to an edge or edge-on for single precision
        EXPECT_EQ(runs[i].hit, uint32_t(rows[i][0])) << "triangle " << i;
        if (rows[i][0] == 1) {
            ++hits;
            EXPECT_NEAR(runs[i].nearest, rows[i][1], 1e-4 * std::fmax(1.0, rows[i][1])) << "triangle " << i;
        } else {
            ++misses;
            EXPECT_EQ(runs[i].nearest, kFar) << "triangle " << i;
        }
    }
    EXPECT_GT(hits, 60u);
    EXPECT_GT(misses, 100u);
}

// Random triangles in front of the origin that face it, with normals within
// 55 degrees of the axis (so no edge runs inside a cone's opening), cast at
// by cones and cylinders through the handle forms.
TEST_F(CastTest, ConesAndCylindersAgreeWithSampling)
{
    GrRandom rng(151);
    std::vector<CastRun> runs;
    GrOracle oracle("grgeo.py");
    for (int i = 0; i < 300; ++i) {
        const bool cone = i % 2 == 0;
        const float param = cone ? rng.Uniform(0.05f, 0.4f) : rng.Uniform(0.2f, 1.5f);
        const Vec3 o = rng.Vector(-5, 5);
        const Vec3 d = rng.UnitVector();
        std::vector<Vec3> t;
        for (;;) {
            Vec3 n;
            do
                n = rng.UnitVector();
            while (Vec3Dot(n, d) > -std::cos(55.0f * 3.14159265f / 180.0f));
            Vec3 u;
            Vec3Normalize(&u, Vec3Cross(n, rng.UnitVector()));
            const Vec3 v = Vec3Cross(n, u);
            const float along = rng.Uniform(2, 12);
            const float reach = (cone ? param * along : param) + rng.Uniform(0, 1.5f);
            Vec3 side;
            Vec3Normalize(&side, Vec3Cross(d, rng.UnitVector()));
            const Vec3 centre = Vec3Add(Vec3Add(o, Vec3Scale(d, along)), Vec3Scale(side, rng.Uniform(0, reach)));
            t.clear();
            for (int k = 0; k < 3; ++k) {
                const float r = rng.Uniform(0.3f, 2);
                t.push_back(InPlane(centre, u, v, r, rng.Uniform(0, 6.2831853f)));
            }
            // Wind the corners so that (C - B) x (A - B) points along n.
            if (Vec3Dot(Vec3Cross(Vec3Sub(t[2], t[1]), Vec3Sub(t[0], t[1])), n) < 0)
                std::swap(t[1], t[2]);
            bool ahead = true;
            for (const Vec3& p : t)
                ahead = ahead && Vec3Dot(Vec3Sub(p, o), d) > 0.2f;
            if (ahead)
                break;
        }
        const HGrGeoset geoset = Triangles(t, {0, 1, 2});
        float nearest = kFar;
        const uint32_t hit = cone ? GrGeosetCastCone(geoset, o, d, param, &nearest)
                                  : GrGeosetCastCylinder(geoset, o, d, param, &nearest);
        HandleClose(geoset);
        runs.push_back({hit, nearest});
        oracle.Ask("solid") << (cone ? 0 : 1) << param << o << d << t[0] << t[1] << t[2];
    }
    const auto rows = oracle.Run();
    uint32_t hits = 0, misses = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 3u);
        if (rows[i][2] < 2e-3)
            continue;   // a touch too thin for the sampling grid
        EXPECT_EQ(runs[i].hit, uint32_t(rows[i][0])) << "case " << i;
        if (rows[i][0] == 1) {
            ++hits;
            EXPECT_NEAR(runs[i].nearest, rows[i][1], 2e-3) << "case " << i;
        } else {
            ++misses;
        }
    }
    EXPECT_GT(hits, 60u);
    EXPECT_GT(misses, 60u);
}

}  // namespace
