// The path library's stand-in: registered as a built-in module and found
// only that way (never as a file), its "tok" meshes, positions and
// heights, shortest paths around a wall (lengths against the geometry of
// the detour), curved copies, first collisions, and the error reports of
// bad meshes and missing preprocessing.
#include "Host/HostPathEngine.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Host/HostLibrary.h"
#include "Host/HostTypes.h"

namespace {

struct Reports final : IPeErrorHandler {
    std::vector<std::u16string> lines;
    int32_t Handle(const char16_t* type, const char16_t* text) override
    {
        lines.push_back(std::u16string(type) + u": " + text);
        return 0;
    }
};

IPathEngine* Engine(Reports* reports)
{
    HostPathEngineRegister();
    HHostLibrary lib = HostLibraryLoadBuiltin("PathEngine.dll");
    EXPECT_NE(lib, nullptr);
    const auto entry = reinterpret_cast<PeInterfaceEntry>(HostLibraryGetSymbol(lib, "#1"));
    EXPECT_NE(entry, nullptr);
    IPathEngine* engine = entry ? entry(reports) : nullptr;
    HostLibraryFree(lib);
    return engine;
}

// A 2000 x 2000 rectangle at height 25 with one wall down from the top
// edge to y = -500 along x = 0.
const std::string kMesh = "mesh -1000 -1000 1000 1000 25\nwall 0 1000 0 -500\n";
const int32_t kShape[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

bool CrossesWall(const PePosition& a, const PePosition& b)
{
    // The wall is x = 0 for y in [-500, 1000]: a step crossing x = 0 above
    // y = -500 goes through it.
    if ((a.x < 0) == (b.x < 0) || a.x == b.x)
        return false;
    const double t = double(-a.x) / double(b.x - a.x);
    return a.y + t * (b.y - a.y) > -500.0;
}

TEST(HostPathEngine, OnlyARegisteredModuleLoads)
{
    HostSetLastError(0);
    EXPECT_EQ(HostLibraryLoadBuiltin("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(HostGetLastError(), 126u);
    HostPathEngineRegister();
    HHostLibrary lib = HostLibraryLoadBuiltin("pathengine");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(HostLibraryGetSymbol(lib, "#1"), reinterpret_cast<void*>(&HostPathEngineEntry));
    EXPECT_TRUE(HostLibraryFree(lib));
    HostLibrarySetBuiltinState("PathEngine.dll", HOST_LIBRARY_BUILTIN_ABSENT);
    EXPECT_EQ(HostLibraryLoadBuiltin("PathEngine.dll"), nullptr);
    HostLibrarySetBuiltinState("PathEngine.dll", HOST_LIBRARY_BUILTIN_PRESENT);
}

TEST(HostPathEngine, MeshesPositionsAndHeights)
{
    Reports reports;
    IPathEngine* pe = Engine(&reports);
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(pe->LoadMesh("xml", kMesh.data(), uint32_t(kMesh.size())), nullptr);
    for (const std::string bad : {"mesh 0 0 10", "mesh 0 0 10 10 1 door 1 2 3 4", "mesh 5 0 0 10 1"})
        EXPECT_EQ(pe->LoadMesh("tok", bad.data(), uint32_t(bad.size())), nullptr) << bad;
    ASSERT_EQ(reports.lines.size(), 4u);
    EXPECT_EQ(reports.lines[0], u"NonFatal: unknown mesh format");
    IPeMesh* mesh = pe->LoadMesh("tok", kMesh.data(), uint32_t(kMesh.size()));
    ASSERT_NE(mesh, nullptr);
    const PePosition in = mesh->PositionFor3D(-300, 7, 50000);
    EXPECT_EQ(in.cell, 0);
    EXPECT_EQ(in.x, -300);
    EXPECT_EQ(in.y, 7);
    EXPECT_EQ(mesh->PositionFor3D(1001, 0, 50000).cell, -1);
    EXPECT_EQ(mesh->PositionFor3D(1000, -1000, 50000).cell, 0);   // the edge is on the mesh
    EXPECT_EQ(mesh->HeightAt(in), 25.0f);
    EXPECT_EQ(mesh->HeightAt(PePosition{5000, 0, -1}), 0.0f);
    EXPECT_EQ(reports.lines.size(), 5u);
    mesh->Destroy();
}

TEST(HostPathEngine, PathsGoAroundTheWall)
{
    Reports reports;
    IPathEngine* pe = Engine(&reports);
    IPeMesh* mesh = pe->LoadMesh("tok", kMesh.data(), uint32_t(kMesh.size()));
    ASSERT_NE(mesh, nullptr);
    IPeShape* shape = pe->NewShape(6, kShape);
    ASSERT_NE(shape, nullptr);
    const PePosition a = mesh->PositionFor3D(-300, 0, 50000), b = mesh->PositionFor3D(300, 0, 50000);
    // Without the preprocessing: reported, no path.
    EXPECT_EQ(mesh->FindShortestPath(shape, a, b), nullptr);
    EXPECT_EQ(reports.lines.size(), 1u);
    mesh->GeneratePathfindPreprocess(shape);
    IPePath* path = mesh->FindShortestPath(shape, a, b);
    ASSERT_NE(path, nullptr);
    ASSERT_GE(path->Size(), 3u);
    const uint32_t n = path->Size();
    EXPECT_EQ(path->Position(0).x, -300);
    EXPECT_EQ(path->Position(n - 1).x, 300);
    double length = 0.0;
    for (uint32_t i = 0; i + 1 < path->Size(); ++i) {
        const PePosition p = path->Position(i), q = path->Position(i + 1);
        EXPECT_FALSE(CrossesWall(p, q)) << i;
        length += std::hypot(q.x - p.x, q.y - p.y);
    }
    // The detour round the wall's end (0, -500): 2 sqrt(300^2 + 500^2),
    // a few units longer for the clearance.
    const double detour = 2.0 * std::hypot(300.0, 500.0);
    EXPECT_GE(length, detour);
    EXPECT_LT(length, detour + 10.0);
    // A straight way has no corner to curve; each corner of the detour is
    // cut 20 units (at most half a leg) before and after it.
    IPePath* straight = mesh->FindShortestPath(shape, a, mesh->PositionFor3D(-300, 600, 50000));
    ASSERT_NE(straight, nullptr);
    EXPECT_EQ(straight->Size(), 2u);
    EXPECT_EQ(mesh->FindCurvedPath(shape, straight, 20, 0.3f, 0.4f), nullptr);
    IPePath* curved = mesh->FindCurvedPath(shape, path, 20, 0.3f, 0.4f);
    ASSERT_NE(curved, nullptr);
    ASSERT_EQ(curved->Size(), 2 + 2 * (n - 2));
    auto dist = [](const PePosition& p, const PePosition& q) { return std::hypot(p.x - q.x, p.y - q.y); };
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const PePosition c = path->Position(i);
        const double cut = std::min({20.0, dist(c, path->Position(i - 1)) / 2, dist(c, path->Position(i + 1)) / 2});
        EXPECT_NEAR(dist(curved->Position(2 * i - 1), c), cut, 1.0) << i;
        EXPECT_NEAR(dist(curved->Position(2 * i), c), cut, 1.0) << i;
    }
    curved->Destroy();
    straight->Destroy();
    path->Destroy();
    // A goal walled in has no path.
    const std::string boxed =
        kMesh + "wall 400 400 600 400 wall 600 400 600 600 wall 600 600 400 600 wall 400 600 400 400";
    IPeMesh* closed = pe->LoadMesh("tok", boxed.data(), uint32_t(boxed.size()));
    ASSERT_NE(closed, nullptr);
    closed->GeneratePathfindPreprocess(shape);
    EXPECT_EQ(closed->FindShortestPath(shape, a, closed->PositionFor3D(500, 500, 50000)), nullptr);
    closed->Destroy();
    shape->Destroy();
    mesh->Destroy();
}

TEST(HostPathEngine, FirstCollisionIsTheNearestLineCrossed)
{
    Reports reports;
    IPathEngine* pe = Engine(&reports);
    IPeMesh* mesh = pe->LoadMesh("tok", kMesh.data(), uint32_t(kMesh.size()));
    IPeShape* shape = pe->NewShape(6, kShape);
    int32_t line[4] = {};
    const PePosition a = mesh->PositionFor3D(-300, 0, 50000);
    EXPECT_FALSE(mesh->FirstCollision(shape, a, 300, 0, line));   // no preprocessing
    EXPECT_EQ(reports.lines.size(), 1u);
    mesh->GenerateCollisionPreprocess(shape);
    ASSERT_TRUE(mesh->FirstCollision(shape, a, 300, 0, line));
    EXPECT_EQ(std::vector<int32_t>(line, line + 4), (std::vector<int32_t>{0, 1000, 0, -500}));
    EXPECT_FALSE(mesh->FirstCollision(shape, mesh->PositionFor3D(-300, -800, 50000), 300, -800, line));
    // Leaving the mesh meets its edge.
    ASSERT_TRUE(mesh->FirstCollision(shape, a, -1300, 0, line));
    EXPECT_EQ(line[0], -1000);
    EXPECT_EQ(line[2], -1000);
    shape->Destroy();
    mesh->Destroy();
    EXPECT_EQ(pe->NewShape(2, kShape), nullptr);
}

} // namespace
