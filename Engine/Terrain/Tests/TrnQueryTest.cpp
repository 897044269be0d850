// The terrain queries against numpy (trn_query_model.py): a rough terrain of
// the terrain writer (Tools/TerrainChunk.py) with ridges, 4 x 4 chunks,
// imported through TrnCreate. Full-grid queries are checked on the
// writer's heights; drawn-surface queries on the triangles the chunks'
// geosets hold after the update loop has levelled them (the program's own
// level of detail and geometry on the real graphics engine and its
// recording back end), with one chunk released so that it has no
// level-of-detail state. The named cases of the queries run on small flat
// or planar terrains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/Tests/TrnDrawKit.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/Tests/TrnUpdateTestKit.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnQuery.h"
#include "Engine/Terrain/TrnQueryLine.h"
#include "TestSupport/KvTest.h"

namespace {

// Checks terrain queries by comparing what they return with an independent calculation. The
// randomised tests draw positions from a seeded generator, call a query, and write inputs and
// results as JSON rows; Head adds the terrain itself, and Oracle hands the document to the model,
// which answers "ok" when it agrees. These tests share one terrain, graphics device and tool run
// held in statics of the fixture, so a change one of them makes to the terrain lasts into the
// next. The drawn-surface test must settle the chunks first, then release one, and only then write
// the document head. The named cases build and destroy their own small terrains. Throughout, z
// points down: higher ground has the smaller z.
ITerrain* TrnQueryTest_terrain();

constexpr uint32_t kSamples = 128;   // 4 x 4 chunks
constexpr float kLeft = -5000.0f, kTop = 20000.0f;

// ---- JSON for the model ------------------------------------------------------------

struct Json {
    // Open to callers, which write a value here straight after Key. Nine significant digits are
    // enough for a float to survive the trip through text unchanged, so the model computes on the
    // very inputs the query got.
    std::ostringstream s;
    bool first = true;
    Json() { s.precision(9); s << "{"; }
    // Writes the separator and the name but no value; the caller must stream exactly one JSON
    // value next, or the document is malformed.
    void Key(const char* k)
    {
        s << (first ? "" : ",") << "\"" << k << "\":";
        first = false;
    }
    // Elements are streamed as they stand. Strings therefore get no quotes and must already be
    // JSON, such as the rows Row makes.
    template <typename T>
    void List(const char* k, const std::vector<T>& rows)
    {
        Key(k);
        s << "[";
        for (size_t i = 0; i < rows.size(); ++i)
            s << (i ? "," : "") << rows[i];
        s << "]";
    }
    std::string Done() { return s.str() + "}"; }
};

// Floats widen to double without loss. Integers have to be cast by the caller, as in double(hit),
// because a brace list refuses the narrowing from a uint32_t variable.
std::string Row(std::initializer_list<double> v)
{
    std::ostringstream s;
    s.precision(9);
    s << "[";
    bool first = true;
    for (double x : v) {
        s << (first ? "" : ",") << x;
        first = false;
    }
    return s.str() + "]";
}

// An overlay for the model: its shape and the positions its geoset holds.
std::string OverlayJson(const char* key, const std::string& shape, const CGrGeoset* g)
{
    // Takes the vertex buffer as packed x, y, z floats, 12 bytes a vertex, and does not look at
    // vertexSize. The positions are copied into the text, so the geoset may be closed as soon as
    // this returns.
    std::vector<float> v(size_t(g->vertices->vertexCount) * 3);
    std::memcpy(v.data(), g->vertices->bytes.Data(), v.size() * sizeof(float));
    std::ostringstream o;
    o.precision(9);
    o << "{\"" << key << "\":" << shape << ",\"vertices\":[";
    for (size_t i = 0; i < v.size(); ++i)
        o << (i ? "," : "") << v[i];
    o << "]}";
    return o.str();
}

// The points are flattened to one list of numbers, three for each point, in the order x, y, z.
std::string Points(const TArray<Vec3>& p)
{
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (uint32_t i = 0; i < p.Count(); ++i)
        s << (i ? "," : "") << p[i].x << "," << p[i].y << "," << p[i].z;
    return s.str() + "]";
}

// ---- Drawn triangles ----------------------------------------------------------------

// The triangles a chunk's geoset draws, as x, y, z triples.
void DrawnTriangles(const TrnChunkRec* rec, std::vector<float>* out)
{
    const CGrGeoset* g = GrGeosetFromHandle(rec->geoset);
    ASSERT_NE(g, nullptr);
    const uint8_t* bytes = g->vertices->bytes.Data();
    // Walks the index list, not the vertex list, because corners can be shared. The position is
    // the first 12 bytes of each vertex and the stride is vertexSize, so whatever follows the
    // position is skipped.
    for (uint16_t index : g->indices) {
        float xyz[3];
        std::memcpy(xyz, bytes + size_t(index) * g->vertexSize, sizeof(xyz));
        out->insert(out->end(), xyz, xyz + 3);
    }
}

// The unsplit triangles of a chunk's drawn tiles, walked by the queries'
// own tree accessors.
std::vector<float> TreeTriangles(const TrnChunkRec* rec)
{
    std::vector<float> out;
    // The tiles form a quadtree stored by number: the root is 0 and the children of tile t are 4t
    // + 1 to 4t + 4, so tile 2 has 9 to 12. An explicit stack replaces recursion.
    std::vector<uint32_t> tiles = {0};
    while (!tiles.empty()) {
        const uint32_t tile = tiles.back();
        tiles.pop_back();
        if (TrnQueryTileSplit(rec, tile)) {
            for (uint32_t k = 1; k <= 4; ++k)
                tiles.push_back(4 * tile + k);
            continue;
        }
        // Inside an unsplit tile two binary trees start at triangles 0 and 1. The children of n
        // are 2n + 2 and 2n + 3: 0 has 2 and 3, 1 has 4 and 5, and no number is used twice. The
        // last one pushed is visited first, so the output order differs from a geoset's, and
        // callers compare through SortedTriangles.
        std::vector<uint32_t> tris = {0, 1};
        while (!tris.empty()) {
            const uint32_t n = tris.back();
            tris.pop_back();
            if (TrnQueryTriangleSplit(rec, tile, n)) {
                tris.push_back(2 * n + 2);
                tris.push_back(2 * n + 3);
                continue;
            }
            Vec3 v[3];
            TrnQueryTriangle(TrnQueryTest_terrain(), rec, tile, n, v);
            for (const Vec3& p : v)
                out.insert(out.end(), {p.x, p.y, p.z});
        }
    }
    return out;
}

// Triangles as sorted corner triples, in sorted order.
std::vector<std::vector<float>> SortedTriangles(const std::vector<float>& tris)
{
    std::vector<std::vector<float>> out;
    for (size_t i = 0; i + 9 <= tris.size(); i += 9) {
        std::vector<std::vector<float>> corners;
        for (size_t k = 0; k < 3; ++k)
            corners.push_back({tris[i + 3 * k], tris[i + 3 * k + 1], tris[i + 3 * k + 2]});
        std::sort(corners.begin(), corners.end());
        std::vector<float> flat;
        for (const auto& c : corners)
            flat.insert(flat.end(), c.begin(), c.end());
        out.push_back(flat);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---- The shared terrain ------------------------------------------------------------

class TrnQueryTest : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        EdSetCrashDialogHook(KvReportOnStderr);   // an assertion shows its report
        // The script leaves two forms of the same terrain: the bytes that TrnCreate imports and
        // the heights the model reads. The padding repeats the last row and column, since a grid
        // has one more vertex than cells on each side. The printed directory is what HeightsPath
        // picks up.
        tool_ = new trntest::ToolRun(R"(
h = np.array(T.rough(128, 128, 3)) + np.array(T.sine_ridge(128, 128, 500.0, 24.0))
t = T.Terrain(128, 128, h.tolist())
open(os.path.join(OUT, 'unpacked.bin'), 'wb').write(t.unpacked())
d = np.pad(np.array(t.decoded, np.float32), ((0, 1), (0, 1)), mode='edge')
np.save(os.path.join(OUT, 'heights.npy'), d)
print(OUT)
)");
        ASSERT_TRUE(tool_->ok());
        const trntest::Bytes unpacked = tool_->File("unpacked.bin");
        // The order is left, bottom, right, top. With 96 units a cell and 128 cells this is -5000,
        // 7712, 7288, 20000, and each of the 4 x 4 chunks is 3072 units wide.
        const float rect[4] = {kLeft, kTop - 96.0f * kSamples, kLeft + 96.0f * kSamples, kTop};
        MsProgress progress;
        const char16_t names[1] = {0};
        terrain_ = TrnCreate(rect, 0, uint32_t(unpacked.size()), unpacked.data(), names, &progress);
        ASSERT_NE(terrain_, nullptr);
        device_ = GrDeviceCreate(GR_BACK_END_DX9, 0, nullptr);
        ASSERT_NE(device_, nullptr);
    }
    static void TearDownTestSuite()
    {
        // The seams may still point at the static in Settle, so the defaults come back before the
        // terrain goes. The terrain is destroyed while the device is still open. The null test
        // covers a setup that stopped at a failed assertion.
        TrnSeamsSet(nullptr);
        if (terrain_)
            TrnDestroy(terrain_);
        terrain_ = nullptr;
        HandleCloseSafe(device_);
        device_ = nullptr;
        delete tool_;
        tool_ = nullptr;
    }

    // Runs the update loop with the camera at (x, y, z) until no task is
    // left, so that every chunk draws its current state.
    static void Settle(float x, float y, float z)
    {
        static TrnSeams seams;   // installed by address
        seams = *TrnSeamsGet();
        seams.texFinish = trntest::PlainMaterialFinish;
        seams.viewMask = trntest::AllChunksShown;
        TrnSeamsSet(&seams);
        const float camera[3] = {x, y, z};
        const uint32_t view[3] = {0, 0, 0};
        // At least four frames run even if no task is pending yet, since otherwise a count of 0 at
        // the start would end the loop before any work was queued. The cap of 400 turns an update
        // that never settles into a failure instead of a hang.
        for (uint32_t f = 0; f < 400 && (f < 4 || terrain_->tasks.pending != 0); ++f)
            TrnUpdateFrame(terrain_, camera, view, 1);
        ASSERT_EQ(terrain_->tasks.pending, 0u);
    }

    // The model's document head: the heights and rectangle and, for the
    // drawn surface, the triangles of the chunks' geosets and the chunks
    // that take the full grid instead.
    static void Head(Json* j, bool drawn)
    {
        j->Key("heights");
        j->s << "\"" << HeightsPath() << "\"";
        j->Key("rect");
        j->s << Row({terrain_->rect[0], terrain_->rect[1], terrain_->rect[2], terrain_->rect[3]});
        if (!drawn)
            return;
        std::vector<float> tris;
        std::vector<std::string> grid;
        for (uint32_t cy = 0; cy < terrain_->chunksDown; ++cy)
            for (uint32_t cx = 0; cx < terrain_->chunksAcross; ++cx) {
                const TrnChunkRec* rec = TrnChunkGet(&terrain_->chunks, cx, cy);
                if (rec && rec->geoset)
                    DrawnTriangles(rec, &tris);
                else
                    grid.push_back(Row({double(cx), double(cy)}));
            }
        j->List("tris", tris);
        j->List("gridChunks", grid);
    }
    static std::string HeightsPath()
    {
        std::string dir = tool_->Text("stdout.txt");
        // The printed line ends in a line feed, or in carriage return and line feed on Windows;
        // either would spoil the path.
        while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r'))
            dir.pop_back();
        return dir + "/heights.npy";
    }

    static trntest::ToolRun* tool_;
    static ITerrain* terrain_;
    static HGrDevice device_;
};

trntest::ToolRun* TrnQueryTest::tool_ = nullptr;
ITerrain* TrnQueryTest::terrain_ = nullptr;
HGrDevice TrnQueryTest::device_ = nullptr;

// Declared ahead of the helpers because TreeTriangles comes before the fixture and needs its
// terrain.
ITerrain* TrnQueryTest_terrain()
{
    return TrnQueryTest::terrain_;
}


// When TRN_QUERY_DUMP names a file, the document is also written there, and each call replaces the
// previous one, so run a single test to keep its document. The model's answer is returned as text,
// so a failed comparison prints what it objected to.
std::string Oracle(Json* j)
{
    const std::string doc = j->Done();
    if (const char* dump = std::getenv("TRN_QUERY_DUMP"))
        std::ofstream(dump) << doc;
    return trntest::RunModel("trn_query_model.py", doc);
}

// All state is in the generator, so a fixed seed repeats the run. The standard does not fix the
// distribution's algorithm, so another standard library may draw other numbers; the expected hit
// counts have to leave room for that.
float Uniform(std::mt19937* rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(*rng);
}

// ---- Full-grid queries against the model -----------------------------------------

TEST_F(TrnQueryTest, DiscsMatchTheMinimumOverRimAndInterior)
{
    std::mt19937 rng(11);
    Json j;
    Head(&j, false);
    std::vector<std::string> discs;
    uint32_t hits = 0;
    for (uint32_t k = 0; k < 500; ++k) {
        const float x = Uniform(&rng, terrain_->rect[0] - 300.0f, terrain_->rect[2] + 300.0f);
        const float y = Uniform(&rng, terrain_->rect[1] - 300.0f, terrain_->rect[3] + 300.0f);
        // A fifth of the discs are points, two fifths are smaller than a cell, and two fifths, up
        // to 400 units, span several cells.
        const float r = k % 5 == 0 ? 0.0f : k % 5 < 3 ? Uniform(&rng, 0.0f, 60.0f) : Uniform(&rng, 60.0f, 400.0f);
        // The marks 123 and 9 are written before the call, and the outputs are sent on a miss too,
        // so the model can tell whether the query set them.
        float altitude = 123.0f;
        Vec3 n{9, 9, 9};
        const uint32_t hit = TrnQueryAltitude(terrain_, x, y, r, &altitude, &n);
        hits += hit;
        discs.push_back(Row({x, y, r, double(hit), altitude, n.x, n.y, n.z}));
    }
    // Guards against agreement on nothing but misses. The rectangle is 12288 of the 12888 units
    // drawn from on each axis, so about 91 percent, some 455 of the 500 centres, lie inside it.
    EXPECT_GT(hits, 400u);
    j.List("discs", discs);
    EXPECT_EQ(Oracle(&j), "ok\n");
}

TEST_F(TrnQueryTest, SegmentsMatchTheBruteForce)
{
    std::mt19937 rng(12);
    Json j;
    Head(&j, false);
    std::vector<std::string> rows;
    uint32_t hits = 0;
    const float* r = terrain_->rect;
    for (uint32_t k = 0; k < 500; ++k) {
        // The start lies at negative z, above, and the end at positive z, below, so three quarters
        // of the segments descend. Both ends may lie outside the rectangle.
        Vec3 s{Uniform(&rng, r[0] - 500.0f, r[2] + 500.0f), Uniform(&rng, r[1] - 500.0f, r[3] + 500.0f),
               Uniform(&rng, -6000.0f, -1000.0f)};
        Vec3 e{s.x + Uniform(&rng, -6000.0f, 6000.0f), s.y + Uniform(&rng, -6000.0f, 6000.0f),
               Uniform(&rng, 500.0f, 6000.0f)};
        if (k % 4 == 3)
            std::swap(s, e);   // rising: hits only where it enters a slope from above
        float fraction = 7.0f;
        const uint32_t hit = TrnIntersectSegmentFraction(terrain_, s, e, &fraction);
        hits += hit;
        // A miss has to overwrite the 7 with 0.
        if (!hit)
            EXPECT_EQ(fraction, 0.0f);
        rows.push_back(Row({s.x, s.y, s.z, e.x, e.y, e.z, double(hit), fraction}));
    }
    EXPECT_GT(hits, 250u);
    j.List("segments", rows);
    EXPECT_EQ(Oracle(&j), "ok\n");
}

TEST_F(TrnQueryTest, NormalsFollowTheTrianglesAndTheWeightedVertexNormals)
{
    std::mt19937 rng(13);
    Json j;
    Head(&j, false);
    std::vector<std::string> rows;
    const float* r = terrain_->rect;
    for (uint32_t k = 0; k < 200; ++k) {
        // The inset of 400 keeps even the 300-unit discs wholly inside the rectangle.
        const float x = Uniform(&rng, r[0] + 400.0f, r[2] - 400.0f);
        const float y = Uniform(&rng, r[1] + 400.0f, r[3] - 400.0f);
        // Odd rounds average over 300 units and are left to the model alone. Even rounds stay
        // below one cell's 96 units, where the average must equal the point normal exactly.
        const float radius = k % 2 ? 300.0f : Uniform(&rng, 0.0f, 95.0f);
        Vec3 n;
        TrnQueryAverageNormal(terrain_, x, y, radius, &n);
        rows.push_back(Row({x, y, radius, n.x, n.y, n.z}));
        if (k % 2 == 0) {
            Vec3 point;
            TrnQuerySurfaceNormal(terrain_, x, y, &point);
            EXPECT_EQ(point.x, n.x);
            EXPECT_EQ(point.z, n.z);
        }
    }
    j.List("normals", rows);
    EXPECT_EQ(Oracle(&j), "ok\n");
    // A radius of 50 is the point normal.
    Vec3 a, b;
    TrnQueryAverageNormal(terrain_, r[0] + 1234.5f, r[1] + 2345.5f, 50.0f, &a);
    TrnQuerySurfaceNormal(terrain_, r[0] + 1234.5f, r[1] + 2345.5f, &b);
    // Comparing bytes is stricter than comparing values: 0 and -0 would differ, and y is covered
    // as well.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

TEST_F(TrnQueryTest, MissedChunksAreNeverWalked)
{
    const float* r = terrain_->rect;
    // High above every chunk: the height bounds reject them all.
    const uint32_t before = TrnQueryWalkedChunks();
    float fraction = 7.0f;
    // The segment crosses the terrain from corner to corner, so its footprint alone could not rule
    // out the chunks it passes over.
    EXPECT_EQ(TrnIntersectSegmentFraction(terrain_, {r[0] + 10, r[1] + 10, -30000}, {r[2] - 10, r[3] - 10, -29000},
                                          &fraction),
              0u);
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_EQ(TrnQueryWalkedChunks(), before);
    // Straight down through one chunk, inside one triangle: that chunk
    // alone, and the hit lies on the triangle's plane, which the point
    // query's disc of radius 1 sees at most its slope higher.
    const float x = r[0] + 96.0f * 52 + 20.0f, y = r[3] - 96.0f * 72 - 20.0f;
    EXPECT_EQ(TrnIntersectSegmentFraction(terrain_, {x, y, -30000}, {x, y, 30000}, &fraction), 1u);
    EXPECT_EQ(TrnQueryWalkedChunks(), before + 1);
    float altitude;
    Vec3 n;
    ASSERT_EQ(TrnQueryAltitude(terrain_, x, y, 0.0f, &altitude, &n), 1u);
    // The horizontal part of the normal over its vertical part is the rise per unit of distance.
    // Just above 0.5 a float steps by 2^-24, which on a segment 60000 high is about 0.004 in z,
    // within the 0.01 allowed.
    const float hitZ = -30000.0f + 60000.0f * fraction, slope = std::hypot(n.x, n.y) / -n.z;
    EXPECT_LE(altitude, hitZ + 0.01f);
    EXPECT_GE(altitude, hitZ - 1.01f * slope - 0.05f);
    // Missing the rectangle altogether.
    fraction = 7.0f;
    EXPECT_EQ(TrnIntersectSegmentFraction(terrain_, {r[2] + 100, r[1], -100}, {r[2] + 900, r[3], 900}, &fraction),
              0u);
    EXPECT_EQ(fraction, 0.0f);
}

// ---- Drawn-surface queries ----------------------------------------------------------

TEST_F(TrnQueryTest, DrawnSurfaceLinesAndOverlaysMatchTheDrawnTriangles)
{
    const float* r = terrain_->rect;
    // A camera high over one corner: fine chunks near it, coarse ones away.
    Settle(r[0] + 1500.0f, r[3] - 1500.0f, -9000.0f);
    uint32_t coarse = 0;
    for (uint32_t cy = 0; cy < 4; ++cy)
        for (uint32_t cx = 0; cx < 4; ++cx) {
            const TrnChunkRec* rec = TrnChunkGet(&terrain_->chunks, cx, cy);
            ASSERT_NE(rec, nullptr);
            ASSERT_NE(rec->geoset, nullptr);
            // A chunk has 32 x 32 = 1024 cells, so fewer leaves mean that it draws below full
            // detail. More than four such chunks are required, or the tree comparison would hardly
            // meet an unsplit tile above the lowest level.
            coarse += rec->box->leafCount < 1024 ? 1 : 0;
        }
    EXPECT_GT(coarse, 4u);
    // The trees the queries walk hold exactly the triangles the geosets draw.
    for (uint32_t cy = 0; cy < 4; ++cy)
        for (uint32_t cx = 0; cx < 4; ++cx) {
            const TrnChunkRec* rec = TrnChunkGet(&terrain_->chunks, cx, cy);
            std::vector<float> drawn;
            DrawnTriangles(rec, &drawn);
            EXPECT_EQ(SortedTriangles(TreeTriangles(rec)), SortedTriangles(drawn)) << cx << " " << cy;
        }
    // Chunk (3, 3) goes: it has no level-of-detail state any more.
    const uint32_t gone[4] = {3, 3, 4, 4};
    TrnUpdateRelease(terrain_, gone);
    ASSERT_EQ(TrnChunkGet(&terrain_->chunks, 3, 3), nullptr);

    std::mt19937 rng(14);
    Json j;
    // Comes after the release, so that chunk (3, 3) is listed under gridChunks and the model uses
    // the full grid there.
    Head(&j, true);
    std::vector<std::string> discs;
    for (uint32_t k = 0; k < 300; ++k) {
        const float x = Uniform(&rng, r[0] - 50.0f, r[2] + 50.0f), y = Uniform(&rng, r[1] - 50.0f, r[3] + 50.0f);
        const float radius = k % 3 == 0 ? 0.0f : Uniform(&rng, 0.0f, 40.0f);
        float altitude = 123.0f;
        const uint32_t hit = TrnQuerySurfaceAltitude(terrain_, x, y, radius, &altitude);
        discs.push_back(Row({x, y, radius, double(hit), altitude}));
    }
    j.List("discs", discs);
    std::vector<std::string> lines;
    for (uint32_t k = 0; k < 40; ++k) {
        float x0 = Uniform(&rng, r[0] - 2000.0f, r[2] + 2000.0f), y0 = Uniform(&rng, r[1] - 2000.0f, r[3] + 2000.0f);
        float x1 = Uniform(&rng, r[0] - 2000.0f, r[2] + 2000.0f), y1 = Uniform(&rng, r[1] - 2000.0f, r[3] + 2000.0f);
        if (k == 0) {   // inside the chunk without level-of-detail state only
            // Chunk (3, 3) spans x 4216 to 7288 and y 7712 to 10784, and this line runs from
            // (4288, 7812) to (7188, 10612). It crosses 30 vertical and 29 horizontal grid lines,
            // so a result with more than 30 points shows that the grid was really followed.
            x0 = r[2] - 3000.0f, y0 = r[1] + 100.0f, x1 = r[2] - 100.0f, y1 = r[1] + 2900.0f;
        }
        TArray<Vec3> points;
        const uint32_t result = TrnQueryLine(terrain_, x0, y0, x1, y1, &points);
        if (k == 0)
            EXPECT_GT(points.Count(), 30u);
        std::ostringstream line;
        line.precision(9);
        line << "{\"from\":" << Row({x0, y0}) << ",\"to\":" << Row({x1, y1}) << ",\"result\":" << result
             << ",\"points\":" << Points(points) << "}";
        lines.push_back(line.str());
    }
    j.List("lines", lines);
    // Circles over chunks with level-of-detail state.
    std::vector<std::string> overlays;
    for (uint32_t k = 0; k < 20; ++k) {
        // The circles stay clear of the released chunk: the furthest reach from the left or top
        // edge is 8600 + 600 = 9200, just short of the 9216 where the fourth column and row begin.
        const float x = Uniform(&rng, r[0] + 600.0f, r[0] + 8600.0f), y = Uniform(&rng, r[3] - 8600.0f, r[3] - 600.0f);
        const float radius = Uniform(&rng, 20.0f, 600.0f);
        HGrGeoset geoset = nullptr;
        // Starts at 9 so that the 1 expected below must have been written by the call.
        uint32_t hash = 0, changed = 9;
        TrnBuildOverlayCircle(terrain_, x, y, radius, &geoset, &hash, &changed);
        ASSERT_NE(geoset, nullptr);
        EXPECT_EQ(changed, 1u);
        const CGrGeoset* g = GrGeosetFromHandle(geoset);
        const uint32_t n = g->vertices->vertexCount;
        ASSERT_EQ(g->vertexSize, 12u);
        // The hash covers the position bytes and is then combined with the vertex count by
        // exclusive or.
        EXPECT_EQ(hash, HashKeyFromBytes(g->vertices->bytes.Data(), size_t(n) * 12) ^ n);
        // The identity index list.
        ASSERT_EQ(g->indices.Count(), n);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(g->indices[i], i);
        // Unchanged terrain: no change, the same geoset.
        const HGrGeoset kept = geoset;
        // Passing back the same handle and hash is what lets the call recognise an unchanged
        // overlay. Because it keeps the geoset, the pointer g taken before is still valid
        // afterwards.
        TrnBuildOverlayCircle(terrain_, x, y, radius, &geoset, &hash, &changed);
        EXPECT_EQ(changed, 0u);
        EXPECT_EQ(geoset, kept);
        overlays.push_back(OverlayJson("circle", Row({x, y, radius}), g));
        HandleClose(geoset);
    }
    j.List("overlays", overlays);
    // Rotated rectangles, corners in either turning.
    std::vector<std::string> quads;
    for (uint32_t k = 0; k < 20; ++k) {
        // Half the diagonal of the largest rectangle, 800 x 800, is about 566, so at any angle the
        // corners stay within 8866 of the left and top edges, short of the released chunk at 9216.
        const float x = Uniform(&rng, r[0] + 900.0f, r[0] + 8300.0f), y = Uniform(&rng, r[3] - 8300.0f, r[3] - 900.0f);
        const float w = Uniform(&rng, 10.0f, 800.0f), h = Uniform(&rng, 10.0f, 800.0f), a = Uniform(&rng, 0.0f, 3.0f);
        const float c = std::cos(a), sn = std::sin(a);
        Vec2 corners[4];
        const float u[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (uint32_t i = 0; i < 4; ++i) {
            // Odd rounds hand over the corners backwards, 3, 2, 1, 0, which reverses the winding
            // of the same rectangle.
            const uint32_t at = k % 2 ? 3 - i : i;
            const float lx = u[at][0] * w * 0.5f, ly = u[at][1] * h * 0.5f;
            corners[i] = {x + c * lx - sn * ly, y + sn * lx + c * ly};
        }
        HGrGeoset geoset = nullptr;
        uint32_t hash = 0, changed = 0;
        TrnBuildOverlayQuad(terrain_, corners, &geoset, &hash, &changed);
        ASSERT_NE(geoset, nullptr);
        const CGrGeoset* g = GrGeosetFromHandle(geoset);
        const uint32_t n = g->vertices->vertexCount;
        EXPECT_EQ(hash, HashKeyFromBytes(g->vertices->bytes.Data(), size_t(n) * 12) ^ n);
        const std::string shape = Row({corners[0].x, corners[0].y, corners[1].x, corners[1].y, corners[2].x,
                                       corners[2].y, corners[3].x, corners[3].y});
        quads.push_back(OverlayJson("corners", shape, g));
        HandleClose(geoset);
    }
    j.List("quads", quads);
    EXPECT_EQ(Oracle(&j), "ok\n");

    // Over the chunk without level-of-detail state the overlay takes every
    // cell meeting the circle's square, both triangles in the grid's order.
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0, changed = 0;
    const float cx = r[2] - 1000.0f, cy = r[1] + 1000.0f, radius = 100.0f;
    TrnBuildOverlayCircle(terrain_, cx, cy, radius, &geoset, &hash, &changed);
    ASSERT_NE(geoset, nullptr);
    const CGrGeoset* g = GrGeosetFromHandle(geoset);
    // Counts the cells from the first to the last column touched. Here the square spans 11188 to
    // 11388 units from the left, or columns 116.5 to 118.6, so 119 - 116 = 3. The rows give 3 as
    // well, and 6 vertices for each of 9 cells make 54.
    const uint32_t across = uint32_t(std::ceil((cx + radius - r[0]) / 96.0f) - std::floor((cx - radius - r[0]) / 96.0f));
    const uint32_t down = uint32_t(std::ceil((r[3] - cy + radius) / 96.0f) - std::floor((r[3] - cy - radius) / 96.0f));
    ASSERT_EQ(g->vertices->vertexCount, 6 * across * down);
    const float* v = reinterpret_cast<const float*>(g->vertices->bytes.Data());
    const float x0 = v[0], y0 = v[1];
    // Offsets from the first vertex, the north-west corner of its cell; rows go down, so y falls.
    // The two triangles share the diagonal from the north-east to the south-west corner.
    const float want[6][2] = {{0, 0}, {96, 0}, {0, -96}, {96, -96}, {96, 0}, {0, -96}};
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(v[3 * k] - x0, want[k][0]);
        EXPECT_EQ(v[3 * k + 1] - y0, want[k][1]);
    }
    // A radius of 0: no geometry, the geoset closed, a change.
    TrnBuildOverlayCircle(terrain_, cx, cy, 0.0f, &geoset, &hash, &changed);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(changed, 1u);
}

TEST(TrnQueryLineCases, OutsideLinesGiveTheTwoEndsAndIndicesPackInPairs)
{
    const float rect[4] = {0, 0, 6144, 6144};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    TArray<Vec3> points;
    // The line stays left of x = 0 and never meets the rectangle. The result is 0, yet the two
    // ends are still returned, at height 0.
    EXPECT_EQ(TrnQueryLine(t, -500, -500, -100, 9000, &points), 0u);
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[0].x, -500.0f);
    EXPECT_EQ(points[0].z, 0.0f);
    EXPECT_EQ(points[1].y, 9000.0f);
    EXPECT_EQ(points[1].z, 0.0f);
    // Flat ground: one point per edge crossing, none within 0.1 of the
    // next, and the profile reaches the end.
    points.Shrink(0);
    EXPECT_EQ(TrnQueryLine(t, 100, 100, 100.05f, 6000, &points), 1u);
    ASSERT_GE(points.Count(), 2u);
    // The last grid line or diagonal this line crosses is at y of about 5956, so coming within 4
    // of 6000 shows that the end itself was added.
    EXPECT_NEAR(points.Back().y, 6000.0f, 4.0f);
    for (uint32_t i = 0; i + 1 < points.Count(); ++i) {
        const Vec3 &a = points[i], &b = points[i + 1];
        EXPECT_TRUE(std::fabs(a.x - b.x) > 0.1f || std::fabs(a.y - b.y) > 0.1f || std::fabs(a.z - b.z) > 0.1f);
        EXPECT_EQ(a.z, -100.0f);
    }
    TrnDestroy(t);
    // Identity index lists: u16 pairs per word, low half first.
    TArray<uint32_t> words;
    // An odd count is rounded up to whole words: 5 indices need 3 words, and the upper half of the
    // last one holds the extra index 5.
    TrnOverlayIndices(5, &words);
    ASSERT_EQ(words.Count(), 3u);
    EXPECT_EQ(words[0], 0x00010000u);
    EXPECT_EQ(words[1], 0x00030002u);
    EXPECT_EQ(words[2], 0x00050004u);
    KV_EXPECT_ASSERTS("TrnQueryLine.cpp", ".*", TrnOverlayIndices(16384, &words));
}

// ---- Named cases on small terrains ----------------------------------------------

// A 2 x 2-chunk terrain at (0, 0)-(6144, 6144) whose heights follow
// z = a x + b y + c at the vertices.
ITerrain* Planar(float a, float b, float c, uint32_t flags = 0)
{
    const float rect[4] = {0, 0, 6144, 6144};
    ITerrain* t = TrnCreateEmpty(rect, flags);
    // The bounds are inclusive because 64 cells have 65 vertices on a side. Row 0 is the top edge,
    // hence 6144 - 96 j: with a = 0.3, b = 0.2 and c = -500, vertex (10, 30) gets 288 + 652.8 -
    // 500 = 440.8.
    for (uint32_t j = 0; j <= t->height; ++j)
        for (uint32_t i = 0; i <= t->width; ++i)
            *TrnGridAt(&t->maps.heights, i, j) = a * 96.0f * float(i) + b * (6144.0f - 96.0f * float(j)) + c;
    // Segment queries reject chunks by their height bounds. Bounds left over from the flat terrain
    // could hide the new surface, so they are rebuilt after the heights change.
    TrnComputeHeightBounds(&t->maps);
    return t;
}

TEST(TrnQueryCases, AltitudeCases)
{
    struct Case {
        const char* what;
        float a, b, c;
        uint32_t flags;
        float x, y, r;
        uint32_t hit;
        float altitude;
        Vec3 normal;
    };
    // The query returns the smallest z in the disc, which on a plane lies on the rim, uphill. The
    // slope is about 0.36, so a radius of 15 gains 5.41: from 442.8 at the centre (980, 3244) to
    // 437.39.
    const float slope = std::sqrt(0.3f * 0.3f + 0.2f * 0.2f);
    // (1000, 3000) is inside the north-west triangle of its cell, 18 units or
    // more from its edges.
    const float x = 96.0f * 10 + 20, y = 6144.0f - 96.0f * 30 - 20;
    // The floor is at z = 0 and the higher surface wins: ground at 75 gives 0, ground at -75 stays
    // -75. Off the terrain there is no floor either. The disc centred at x = -40 reaches 10 units
    // inside the edge and counts. A miss must replace the marks with zeros. The normal in the
    // sloped row is not used; it is checked separately.
    const Case cases[] = {
        {"a point on flat ground", 0, 0, 250, 0, 3000, 3000, 0, 1, 250, {0, 0, -1}},
        {"a disc off the terrain", 0, 0, 250, 0, -3000, 3000, 50, 0, 0, {0, 0, 0}},
        {"a disc beside the edge still touches", 0, 0, 250, 0, -40, 3000, 50, 1, 250, {0, 0, -1}},
        {"the floor under sunk ground", 0, 0, 75, TRN_MAP_FLAG_FLOOR, 3000, 3000, 10, 1, 0, {0, 0, -1}},
        {"the floor under raised ground", 0, 0, -75, TRN_MAP_FLAG_FLOOR, 3000, 3000, 10, 1, -75, {0, 0, -1}},
        {"the floor off the terrain", 0, 0, 75, TRN_MAP_FLAG_FLOOR, -3000, 3000, 10, 0, 0, {0, 0, 0}},
        {"the rim of a disc in a sloped triangle", 0.3f, 0.2f, -500, 0, x, y, 15, 1,
         0.3f * x + 0.2f * y - 500 - 15 * slope, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        ITerrain* t = Planar(c.a, c.b, c.c, c.flags);
        float altitude = 123.0f;
        Vec3 n{9, 9, 9};
        EXPECT_EQ(TrnQueryAltitude(t, c.x, c.y, c.r, &altitude, &n), c.hit) << c.what;
        EXPECT_NEAR(altitude, c.altitude, 0.01f) << c.what;
        if (c.a == 0) {
            EXPECT_NEAR(n.x, c.normal.x, 0.005f) << c.what;
            EXPECT_NEAR(n.y, c.normal.y, 0.005f) << c.what;
            EXPECT_NEAR(n.z, c.normal.z, 0.005f) << c.what;
        } else {
            // Not the centre's altitude, and the plane's unit normal.
            EXPECT_GT(0.3f * c.x + 0.2f * c.y - 500 - altitude, 5.0f) << c.what;
            // The upward normal of z = a x + b y + c is (a, b, -1) divided by its length, here
            // sqrt(1.13), or about 1.063.
            const float len = std::sqrt(0.09f + 0.04f + 1.0f);
            EXPECT_NEAR(n.x, 0.3f / len, 0.005f) << c.what;
            EXPECT_NEAR(n.y, 0.2f / len, 0.005f) << c.what;
            EXPECT_NEAR(n.z, -1.0f / len, 0.005f) << c.what;
        }
        // The average normal of flat terrain.
        if (c.a == 0 && c.hit && c.x > 0) {
            Vec3 average;
            // Runs for hits whose centre is inside the rectangle; the disc at x = -40 hits but is
            // left out. The cases with a floor must give the flat normal too.
            TrnQueryAverageNormal(t, c.x, c.y, 300.0f, &average);
            EXPECT_NEAR(average.z, -1.0f, 0.005f) << c.what;
            EXPECT_EQ(average.x, 0.0f) << c.what;
        }
        TrnDestroy(t);
    }
    ITerrain* t = Planar(0, 0, 0);
    float altitude;
    KV_EXPECT_ASSERTS("TrnQuery.cpp", ".*", TrnQueryAltitude(t, 100, 100, -1.0f, &altitude, nullptr));
    TrnDestroy(t);
}

TEST(TrnQueryCases, SegmentCases)
{
    // A gentle slope; the segment's hits are checked against the plane.
    ITerrain* t = Planar(0.05f, -0.03f, -200);
    auto plane = [](float x, float y) { return 0.05f * x - 0.03f * y - 200; };
    float fraction = 7.0f;
    // Down through the ground is reported; the same segment rising from below
    // is not (the ground is seen from above only).
    const Vec3 above{3000, 3000, -2000}, below{3100, 3050, 2000};
    // Worked through: the plane is at -140 below the start and moves by 3.5 along the segment, so
    // -2000 + 4000 f = -140 + 3.5 f, and f is about 0.465.
    ASSERT_EQ(TrnIntersectSegmentFraction(t, above, below, &fraction), 1u);
    const float hx = 3000 + 100 * fraction, hy = 3000 + 50 * fraction;
    EXPECT_NEAR(-2000 + 4000 * fraction, plane(hx, hy), 0.05f);
    EXPECT_EQ(TrnIntersectSegmentFraction(t, below, above, &fraction), 0u);
    EXPECT_EQ(fraction, 0.0f);
    // Exactly along the diagonal of cell (20, 30), from (21, 30) to (20, 31).
    const Vec3 d0{96.0f * 21, 6144.0f - 96.0f * 30, -1000}, d1{96.0f * 20, 6144.0f - 96.0f * 31, 1000};
    // The path lies over the edge that both triangles of the cell share, where a side test could
    // turn the segment away from each of them. The hit must still be found, at a fraction of about
    // 0.401.
    ASSERT_EQ(TrnIntersectSegmentFraction(t, d0, d1, &fraction), 1u);
    EXPECT_NEAR(-1000 + 2000 * fraction, plane(d0.x - 96 * fraction, d0.y - 96 * fraction), 0.05f);
    TrnDestroy(t);

    // Longer than 40000: shortened. A flat 512 x 32-sample strip at -100.
    const float strip[4] = {0, 0, 49152, 3072};
    t = TrnCreateEmpty(strip, 0);
    // Descends 0.01 for each unit of x. Starting 420 above the strip it lands after 42000 units of
    // x, which is still over the strip but past the 40000 limit; starting 380 above, it lands
    // after 38000.
    Vec3 dir{1000, 0, 10};
    const float len = std::sqrt(1000.0f * 1000.0f + 100.0f);
    dir = {dir.x / len, dir.y / len, dir.z / len};
    float distance = 45000.0f;
    EXPECT_EQ(TrnIntersectSegment(t, {10, 1500, -100 - 0.01f * 42000}, dir, &distance), 0u);
    // On a miss the distance stays as it was passed in, unlike the fraction, which is set to 0.
    // The next call relies on this and again asks for 45000.
    EXPECT_EQ(distance, 45000.0f);
    ASSERT_EQ(TrnIntersectSegment(t, {10, 1500, -100 - 0.01f * 38000}, dir, &distance), 1u);
    EXPECT_NEAR(distance, 38000.0f * len / 1000.0f, 2.0f);
    TrnDestroy(t);

    // The floor counts inside the rectangle only.
    t = Planar(0, 0, 300, TRN_MAP_FLAG_FLOOR);
    // The ground at 300 is below both ends, so the hit can only be the floor at 0, halfway down.
    ASSERT_EQ(TrnIntersectSegmentFraction(t, {1000, 1000, -100}, {1000, 1000, 100}, &fraction), 1u);
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);
    // This segment reaches z = 0 at x = 6200, beyond the edge at 6144, so the floor does not count
    // although the segment starts inside.
    EXPECT_EQ(TrnIntersectSegmentFraction(t, {6000, 3000, -100}, {6400, 3000, 100}, &fraction), 0u);
    TrnDestroy(t);
}

TEST(TrnQueryCases, VertexGridCases)
{
    const float rect[4] = {0, 0, 12288, 12288};   // 128 x 128 cells
    ITerrain* t = TrnCreateEmpty(rect, 0);
    uint32_t v[2] = {77, 77};
    // Rounds to the nearest vertex, with rows counted from the top: -40 / 96 is -0.42 and gives
    // column 0, and (12288 - 5000) / 96 is 75.9 and gives row 76.
    EXPECT_EQ(TrnPointToVertex(t, -40.0f, 5000.0f, v), 1u);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 76u);
    v[0] = v[1] = 77;
    // -50 / 96 is -0.52, nearer to column -1, which does not exist. The call returns 0 and leaves
    // the output alone.
    EXPECT_EQ(TrnPointToVertex(t, -50.0f, 5000.0f, v), 0u);
    EXPECT_EQ(v[0], 77u);

    struct Case {
        float rect[4];
        uint32_t step;
        uint32_t out[4], centre[2], size[2];
        uint32_t result;
    };
    // First row: columns 10.4 to 15.6 become 10 and 16, and the exclusive end is 17; rows 100.9 to
    // 107.2 become 101 and 108. With step 4 the same rectangle widens to multiples of 4, while
    // centre and size keep their values. In the third row the end 132 is cut to 129, yet the size
    // remains 7. The last row misses the terrain: the rectangle is zeroed, but centre and size are
    // still given.
    const Case cases[] = {
        {{1000, 2000, 1500, 2600}, 1, {10, 101, 17, 108}, {13, 104}, {7, 7}, 1},
        {{1000, 2000, 1500, 2600}, 4, {8, 100, 20, 108}, {13, 104}, {7, 7}, 1},
        {{12000, 6000, 12600, 6400}, 1, {125, 61, 129, 66}, {128, 63}, {7, 5}, 1},
        {{12000, 6000, 12600, 6400}, 4, {124, 60, 128, 68}, {128, 63}, {7, 5}, 1},
        {{20000, 6000, 20600, 6400}, 1, {0, 0, 0, 0}, {211, 63}, {7, 5}, 0},
    };
    for (const Case& c : cases) {
        uint32_t out[4], centre[2], size[2];
        EXPECT_EQ(TrnRectToVertexRect(t, c.rect, c.step, out, centre, size), c.result) << c.rect[0] << " " << c.step;
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(out[k], c.out[k]) << c.rect[0] << " " << c.step << " " << k;
        EXPECT_EQ(centre[0], c.centre[0]);
        EXPECT_EQ(centre[1], c.centre[1]);
        EXPECT_EQ(size[0], c.size[0]);
        EXPECT_EQ(size[1], c.size[1]);
    }
    uint32_t out[4];
    KV_EXPECT_ASSERTS("TrnQuery.cpp", ".*", TrnRectToVertexRect(t, cases[0].rect, 3, out, nullptr, nullptr));
    float unit[2];
    // Level 0 is the chunk, 32 cells of 96 units, and level 1 the cell. There is no level 2, so it
    // must assert.
    TrnGetGridUnit(t, 0, unit);
    EXPECT_EQ(unit[0], 3072.0f);
    EXPECT_EQ(unit[1], 3072.0f);
    TrnGetGridUnit(t, 1, unit);
    EXPECT_EQ(unit[0], 96.0f);
    EXPECT_EQ(unit[1], 96.0f);
    KV_EXPECT_ASSERTS("TrnQuery.cpp", ".*", TrnGetGridUnit(t, 2, unit));
    TrnGetVertexRect(t, out);
    // The end is exclusive: 128 cells have vertices 0 to 128.
    EXPECT_EQ(out[2], 129u);
    EXPECT_EQ(out[3], 129u);
    TrnDestroy(t);
}

TEST(TrnQueryCases, SurfaceWords)
{
    const float rect[4] = {0, 0, 3072, 3072};
    ITerrain* t = TrnCreateEmpty(rect, 0);
    const uint32_t words[3] = {0x10, 0x3c, 0x24};
    // Each vertex stores an index into this table, not the word itself. Vertex (5, 7) gets index 2
    // and so reads 0x24; an untouched vertex reads entry 0. Vertex (32, 32) is the last corner, as
    // 32 cells have 33 vertices.
    TrnMapsSetSurfaceWords(&t->maps, 3, words);
    *TrnGridAt(&t->maps.surfaceIndex, 5, 7) = 2;
    *TrnGridAt(&t->maps.surfaceIndex, 32, 32) = 1;
    *TrnGridAt(&t->maps.surfaceIndex, 6, 7) = 9;   // past the table
    uint32_t count = 0;
    EXPECT_EQ(TrnGetSurfaceTable(t, &count)[1], 0x3cu);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(TrnGetVertexSurface(t, 5, 7), 0x24u);
    EXPECT_EQ(TrnGetVertexSurface(t, 32, 32), 0x3cu);
    EXPECT_EQ(TrnGetVertexSurface(t, 0, 0), 0x10u);
    // Created just before the bad lookup, so the single message counted comes from it. An index
    // past the table gives 0 and a log line, not an assertion.
    trntest::LogCapture log;
    EXPECT_EQ(TrnGetVertexSurface(t, 6, 7), 0u);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_TRUE(log.Has("surface 9 of 3"));
    TrnDestroy(t);
}

// ---- Shadow --------------------------------------------------------------------

// Per level l of a light texture: 8 x 8-texel regions (px, py) are fully
// dark (alpha 255) when (px + 2 py + l) mod 3 is 0, almost dark (254) when
// it is 1 and lit (0) otherwise.
uint32_t Shade(uint32_t px, uint32_t py, uint32_t level)
{
    return (px + 2 * py + level) % 3;
}

// Entry l is a texture of side 256 >> l. LightTexture hands out the entry that g_lightLevel
// selects, so the test switches every chunk at once by setting that number.
HGrTexture g_light[4];
uint32_t g_lightLevel = 0;

HGrTexture LightTexture(ITerrain*, uint32_t, uint32_t, uint32_t* level)
{
    if (level)
        *level = g_lightLevel;
    // Gives out a duplicate, so that the handle in g_light stays with the test, which closes it at
    // the end.
    return HandleDuplicate(g_light[g_lightLevel]);
}

HGrTexture MakeLight(uint32_t side)
{
    const ImgSize size = {side, side};
    uint8_t** const image = ImgMemAlloc(IMG_FORMAT_DXT5, &size, 0, nullptr);
    uint32_t levels = 0;
    // One pass for each mip level down to 1 x 1; a side of 256 gives 9. Levels smaller than 4
    // texels still take one whole block, hence the max.
    for (uint32_t s = side; s >= 1; s /= 2, ++levels) {
        const uint32_t blocks = std::max(1u, s / 4);
        for (uint32_t by = 0; by < blocks; ++by) {
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                uint8_t* block = image[levels] + (by * blocks + bx) * 16;
                std::memset(block, 0, 16);
                // A region of 8 x 8 texels is 2 x 2 blocks, so halving the block number gives the
                // region.
                const uint32_t shade = Shade(bx / 2, by / 2, levels);
                // A DXT5 block starts with two alpha end points, followed by the texels' 3-bit
                // selectors. The selectors stay 0 and pick the first end point, so the whole block
                // has exactly this alpha.
                block[0] = shade == 0 ? 255 : shade == 1 ? 254 : 0;
                block[1] = block[0];
            }
        }
    }
    return GrTextureCreateFromImage(image, IMG_FORMAT_DXT5, &size, levels, GR_TEX_TAKE_OVER);
}

TEST_F(TrnQueryTest, ShadowIsFullDarknessOfTheLightTexturesLevel)
{
    TrnSeams seams = *TrnSeamsGet();
    seams.chunkLightTexture = LightTexture;
    TrnSeamsSet(&seams);
    for (uint32_t level = 0; level < 4; ++level)
        g_light[level] = MakeLight(256 >> level);
    const float* r = terrain_->rect;
    for (uint32_t level = 0; level < 4; ++level) {
        g_lightLevel = level;
        // The mip level expected to be read: 2, 1, 0, 0 for texture levels 0 to 3. The comparison
        // also keeps the unsigned 2 - level from wrapping at level 3.
        const uint32_t sampled = level > 1 ? 0 : 2 - level;
        const uint32_t texels = (256 >> level) >> sampled;   // 64, or 32 at level 3
        const uint32_t regions = texels / 8;
        uint32_t dark = 0;
        for (uint32_t cy = 0; cy < 4; ++cy) {
            for (uint32_t py = 0; py < regions; ++py) {
                for (uint32_t cx = 0; cx < 4; ++cx) {
                    for (uint32_t px = 0; px < regions; ++px) {
                        // Probes the centre of each region, 4 texels from its borders, so that
                        // rounding cannot move the sample into a neighbour. v grows downward from
                        // the top edge.
                        const float u = (float(px) + 0.5f) / float(regions), v = (float(py) + 0.5f) / float(regions);
                        const float x = r[0] + 3072.0f * (float(cx) + u), y = r[3] - 3072.0f * (float(cy) + v);
                        // Only alpha 255 is shadow; 254 must already count as lit. Since the
                        // pattern shifts with the mip level, reading the wrong level gives wrong
                        // answers: on mip 2, region (0, 0) is lit and region (1, 0) dark.
                        const uint32_t want = Shade(px, py, sampled) == 0 ? 1 : 0;
                        ASSERT_EQ(TrnIsPointInShadow(terrain_, x, y), want) << level << " " << px << " " << py;
                        dark += want;
                    }
                }
            }
        }
        EXPECT_GT(dark, 0u);
    }
    // The texture of level 3 is still selected, and its corner region (0, 0) is dark. A 0 here
    // therefore shows that the point was ruled out by position; the next line shows that the top
    // edge itself already counts as outside.
    EXPECT_EQ(TrnIsPointInShadow(terrain_, r[0] - 1.0f, r[3] - 100.0f), 0u);
    EXPECT_EQ(TrnIsPointInShadow(terrain_, r[0] + 100.0f, r[3]), 0u);
    // The seam goes before the textures, so that no query can ask LightTexture for a closed
    // handle.
    TrnSeamsSet(nullptr);
    for (HGrTexture& tex : g_light)
        HandleCloseSafe(tex);
}

}  // namespace
