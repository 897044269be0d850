// The path library binding over a recording module registered as
// "PathEngine.dll": it records every call and forwards it to the Host's
// stand-in library, whose mesh here is a rectangle with one wall. The
// binding without a module, the shape and the import's order, located
// points and negated heights, straight and curved paths, moves that stop
// or slide, and the error handler's line and answer.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Map/MapParts.h"
#include "Engine/Map/PeApi.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Host/HostLibrary.h"
#include "Host/HostPathEngine.h"

namespace {

// One log for the whole module, in call order. The mesh and engine wrappers note a call before
// forwarding it, so anything the library triggers inside that call appears after it.
std::vector<std::string> g_calls;

// Joins its arguments with single spaces, so Note("HeightAt", "2 -4") logs "HeightAt 2 -4". It
// needs at least one argument, because the trailing space is popped unconditionally.
template <typename... A> void Note(A... a)
{
    std::ostringstream o;
    ((o << a << ' '), ...);
    std::string s = o.str();
    s.pop_back();
    g_calls.push_back(s);
}

std::string Pos(const PePosition& p)
{
    return std::to_string(p.x) + " " + std::to_string(p.y);
}

// Sits between the library and the binding's own handler. It notes after forwarding, unlike the
// other recorders, because the answer is what it records.
class RecHandler final : public IPeErrorHandler {
public:
    IPeErrorHandler* outer = nullptr;
    int32_t Handle(const char16_t* type, const char16_t* text) override
    {
        const int32_t answer = outer->Handle(type, text);
        Note("Handle ->", answer);
        return answer;
    }
};

// Wraps the library's mesh and is created with new in RecEngine::LoadMesh. Paths are handed back
// unwrapped, so calls made on a path do not appear in the log.
class RecMesh final : public IPeMesh {
public:
    IPeMesh* inner = nullptr;
    void GenerateCollisionPreprocess(IPeShape* s) override
    {
        Note("GenerateCollisionPreprocess");
        inner->GenerateCollisionPreprocess(s);
    }
    void GeneratePathfindPreprocess(IPeShape* s) override
    {
        Note("GeneratePathfindPreprocess");
        inner->GeneratePathfindPreprocess(s);
    }
    PePosition PositionFor3D(int32_t x, int32_t y, int32_t z) override
    {
        Note("PositionFor3D", x, y, z);
        return inner->PositionFor3D(x, y, z);
    }
    float HeightAt(const PePosition& p) override
    {
        Note("HeightAt", Pos(p));
        return inner->HeightAt(p);
    }
    IPePath* FindShortestPath(IPeShape* s, const PePosition& a, const PePosition& b) override
    {
        Note("FindShortestPath", Pos(a), Pos(b));
        return inner->FindShortestPath(s, a, b);
    }
    IPePath* FindCurvedPath(IPeShape* s, IPePath* p, int32_t section, float r1, float r2) override
    {
        Note("FindCurvedPath", section, r1, r2);
        return inner->FindCurvedPath(s, p, section, r1, r2);
    }
    bool FirstCollision(IPeShape* s, const PePosition& a, int32_t x, int32_t y, int32_t line[4]) override
    {
        Note("FirstCollision", Pos(a), x, y);
        return inner->FirstCollision(s, a, x, y, line);
    }
    void Destroy() override
    {
        // The inner mesh goes first, while the pointer to it still exists; the wrapper then frees
        // itself and must not be touched again.
        Note("DestroyMesh");
        inner->Destroy();
        delete this;
    }
};

class RecEngine final : public IPathEngine {
public:
    IPathEngine* inner = nullptr;
    IPeShape* NewShape(uint32_t count, const int32_t* c) override
    {
        std::ostringstream o;
        o << "NewShape " << count;
        // The array holds x, y pairs, hence twice the count.
        for (uint32_t i = 0; i < 2 * count; ++i) o << ' ' << c[i];
        g_calls.push_back(o.str());
        return inner->NewShape(count, c);
    }
    IPeMesh* LoadMesh(const char* format, const char* data, uint32_t size) override
    {
        Note("LoadMesh", format, size);
        IPeMesh* m = inner->LoadMesh(format, data, size);
        // A failed load must stay null. A wrapper around nothing would look like a loaded mesh to
        // the binding.
        if (m == nullptr)
            return nullptr;
        RecMesh* r = new RecMesh;
        r->inner = m;
        return r;
    }
};

RecHandler g_handler;
RecEngine g_engine;

// The library gets g_handler in place of the binding's handler. The outer pointer is set first, so
// an error raised during entry already has somewhere to go.
IPathEngine* RecEntry(IPeErrorHandler* handler)
{
    Note("Entry");
    g_handler.outer = handler;
    g_engine.inner = HostPathEngineEntry(&g_handler);
    return &g_engine;
}

const HostLibraryExport kExports[] = {{"#1", reinterpret_cast<void*>(&RecEntry)}};

// The rectangle spans -1000 to 1000 both ways at height 25. The wall stands at x = 0 from y = 1000
// down to -500, so a path between the two halves has to pass below -500.
const std::string kMesh = "mesh -1000 -1000 1000 1000 25\nwall 0 1000 0 -500\n";

// Declared first in each test: it sets the module present and empties the log, so nothing carries
// over from an earlier test.
struct Module {
    Module()
    {
        HostLibraryRegisterBuiltin("PathEngine.dll", kExports, 1);
        HostLibrarySetBuiltinState("PathEngine.dll", HOST_LIBRARY_BUILTIN_PRESENT);
        g_calls.clear();
    }
};

PeBinding* Load(const std::string& mesh = kMesh)
{
    return PeImport(uint32_t(mesh.size()), reinterpret_cast<const uint8_t*>(mesh.data()));
}

// The 7 and 9 are deliberately not zero, so a path point with zero plane and trapezoid cannot have
// been copied from the input.
MapPos P(float x, float y) { return MapPos{x, y, 7, 9}; }

TEST(PathEngineBinding, WithoutTheModuleTheBindingHasNoMesh)
{
    for (HostLibraryBuiltinState state : {HOST_LIBRARY_BUILTIN_ABSENT, HOST_LIBRARY_BUILTIN_EXPORT_MISSING}) {
        Module m;
        // Has to follow Module, whose constructor sets the state to present.
        HostLibrarySetBuiltinState("PathEngine.dll", state);
        PeBinding* created = PeCreate();
        ASSERT_NE(created, nullptr);
        EXPECT_FALSE(PeHasMesh(created));
        PeDestroy(created);
        // Import still returns a binding when the module is missing, in contrast to an unreadable
        // mesh, which gives null.
        PeBinding* b = Load();
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(PeHasMesh(b));
        // Starts at 5 so that the 0 below proves the call wrote it; count starts at 9 for the same
        // reason.
        float alt = 5;
        EXPECT_FALSE(PeGetAltitude(b, 0, 0, &alt));
        EXPECT_EQ(alt, 0.0f);
        MapPos out[4];
        EXPECT_EQ(PeFindPath(b, P(-300, 0), P(300, 0), 0, 4, out), 0u);
        const float v[2] = {10, 0};
        uint32_t count = 9;
        PeMove(b, P(0, 0), v, 0, 4, out, &count);
        EXPECT_EQ(count, 0u);
        PeDestroy(b);
        EXPECT_TRUE(g_calls.empty());   // the library was never entered
        HostLibrarySetBuiltinState("PathEngine.dll", HOST_LIBRARY_BUILTIN_PRESENT);
    }
    EXPECT_FALSE(PeHasMesh(nullptr));
}

TEST(PathEngineBinding, ImportMakesTheShapeLoadsTheMeshAndPreprocesses)
{
    Module m;
    PeBinding* b = Load();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(PeHasMesh(b));
    // The shape is a hexagon, six points as twelve numbers. The comparison is exact, so an extra
    // or reordered call fails too.
    const std::vector<std::string> want = {"Entry", "NewShape 6 0 10 10 3 10 -3 0 -10 -10 -3 -10 3",
                                           "LoadMesh tok " + std::to_string(kMesh.size()),
                                           "GenerateCollisionPreprocess", "GeneratePathfindPreprocess"};
    EXPECT_EQ(g_calls, want);
    PeDestroy(b);
    EXPECT_EQ(g_calls.back(), "DestroyMesh");
}

TEST(PathEngineBinding, AltitudesAreNegatedAtTheNearestWholePoint)
{
    Module m;
    PeBinding* b = Load();
    g_calls.clear();
    float alt = 1;
    EXPECT_TRUE(PeGetAltitude(b, 2.4f, -3.6f, &alt));
    EXPECT_EQ(alt, -25.0f);
    // 2.4 becomes 2 and -3.6 becomes -4, where truncation would give -3. Only the height changes
    // sign: the mesh's 25 is reported as -25.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"PositionFor3D 2 -4 50000", "HeightAt 2 -4"}));
    g_calls.clear();
    EXPECT_FALSE(PeGetAltitude(b, 5000.2f, 0, &alt));
    EXPECT_EQ(alt, 0.0f);
    // With no position found, HeightAt is not asked and the altitude is set to 0.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"PositionFor3D 5000 0 50000"}));
    EXPECT_FALSE(PeGetAltitude(b, NAN, 0, &alt));
    PeDestroy(b);
}

TEST(PathEngineBinding, PathsStraightAndCurved)
{
    Module m;
    PeBinding* b = Load();
    MapPos out[8];
    g_calls.clear();
    const uint32_t n = PeFindPath(b, P(-300.2f, 0), P(299.7f, 0), 0, 8, out);
    // Start, end and at least one turn between them, since the wall blocks the straight line.
    ASSERT_GE(n, 3u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"PositionFor3D -300 0 50000", "PositionFor3D 300 0 50000",
                                                 "FindShortestPath -300 0 300 0"}));
    EXPECT_EQ(out[0].x, -300.0f);
    EXPECT_EQ(out[n - 1].x, 300.0f);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].plane, 0u);
        EXPECT_EQ(out[i].trapezoid, 0u);
    }
    EXPECT_LT(out[1].y, -500.0f);   // round the wall's end
    g_calls.clear();
    // The two ends stay and each inner point becomes two: a straight path of 4 points gives 2 + 2
    // * 2 = 6. The result has to fit the maximum of 8 for this to hold.
    ASSERT_EQ(PeFindPath(b, P(-300, 0), P(300, 0), 1, 8, out), 2 + 2 * (n - 2));
    EXPECT_EQ(g_calls.back(), "FindCurvedPath 20 0.3 0.4");
    EXPECT_EQ(PeFindPath(b, P(-300, 0), P(300, 0), 1, 2, out), 2u);   // at most the maximum
    // A straight way has nothing to curve: the straight one stays.
    EXPECT_EQ(PeFindPath(b, P(-300, 0), P(-300, 600), 1, 8, out), 2u);
    // Either end off the mesh: no path, nothing asked.
    g_calls.clear();
    EXPECT_EQ(PeFindPath(b, P(-3000, 0), P(300, 0), 0, 8, out), 0u);
    // The start is looked up first and fails, so the end is not looked up.
    EXPECT_EQ(g_calls.size(), 1u);
    PeDestroy(b);
}

TEST(PathEngineBinding, MovesStopAtContactOrSlide)
{
    Module m;
    PeBinding* b = Load();
    MapPos out[4];
    uint32_t count = 0;
    const float v[2] = {600, 100};
    g_calls.clear();
    // The target is (299, 100). The wall is met after 301 of 600 units in x, where y is about
    // 50.2, hence (0, 50). The argument 1 after the vector stops the move there; 0 lets it slide.
    PeMove(b, P(-301, 0), v, 1, 4, out, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, 0.0f);
    EXPECT_EQ(out[0].y, 50.0f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"PositionFor3D -301 0 50000", "FirstCollision -301 0 299 100"}));
    // Sliding: what is left, (299, 50), along the wall is (0, 50).
    g_calls.clear();
    PeMove(b, P(-301, 0), v, 0, 4, out, &count);
    // Both the contact and the end of the slide are returned, and the slide is tested for
    // collision as well.
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[1].x, 0.0f);
    EXPECT_EQ(out[1].y, 100.0f);
    EXPECT_EQ(g_calls.back(), "FirstCollision 0 50 0 100");
    // A free way: the target.
    const float free[2] = {100.4f, -20.6f};
    PeMove(b, P(-301, 0), free, 0, 4, out, &count);
    ASSERT_EQ(count, 1u);
    // -301 + 100.4 is -200.6, which rounds to -201; -20.6 rounds to -21.
    EXPECT_EQ(out[0].x, -201.0f);
    EXPECT_EQ(out[0].y, -21.0f);
    PeDestroy(b);
    // A slanted wall: the contact stays on the mover's side of the line,
    // within a unit step of it.
    const std::string slanted = "mesh -1000 -1000 1000 1000 25\nwall -7 -500 93 1000\n";
    b = Load(slanted);
    ASSERT_NE(b, nullptr);
    for (int k = 0; k < 40; ++k) {
        // Varies the start and the slope of the step. Starts lie between -200 and 199, and each
        // step runs 500 in x from -300, enough to cross the wall at these heights.
        const float sy = float(k * 17 % 400) - 200.0f;
        const float step[2] = {500.0f, float(k * 7 % 90) - 45.0f};
        PeMove(b, P(-300, sy), step, 1, 4, out, &count);
        ASSERT_EQ(count, 1u);
        // Cross product of the wall's direction (100, 1500) with the point relative to the wall's
        // end (-7, -500). Its sign tells the side, and its size is the distance times the wall's
        // length.
        const double side = 100.0 * (out[0].y + 500.0) - 1500.0 * (out[0].x + 7.0);
        const double start = 100.0 * (sy + 500.0) - 1500.0 * (-300.0 + 7.0);
        // A product of zero passes, so a contact exactly on the line is accepted.
        EXPECT_GE(side * start, 0.0) << k;
        // Dividing by the wall's length turns the value into a distance. The limit of 1.5 leaves
        // room for a diagonal unit step, about 1.41.
        EXPECT_LT(std::fabs(side) / std::hypot(100.0, 1500.0), 1.5) << k;
    }
    PeDestroy(b);
}

TEST(PathEngineBinding, ErrorsAreLoggedAndTheLibraryGoesOn)
{
    Module m;
    trntest::LogCapture log;
    // The mesh line breaks off after two numbers. Import returns null, so there is no binding to
    // destroy.
    EXPECT_EQ(Load("mesh 0 0"), nullptr);
    EXPECT_TRUE(log.Has("Path error (NonFatal): the mesh could not be read"));
    // The answer 0 comes from the binding's handler by way of RecHandler. The entry is searched
    // for because other calls are logged around it.
    EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "Handle -> 0"), g_calls.end());
}

} // namespace
