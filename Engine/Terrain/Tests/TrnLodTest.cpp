// Tests of the chunk level of detail and the terrain geometry: the static
// tables against the examples and independent models (an L-system of the
// curve, numpy errors and vertex bytes), the selection rules as tables of
// cases, and the crack property over random terrains and cameras, checked by
// a model that decodes the index lists and vertex bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/Tests/TrnUpdateTestKit.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnUpdateGeo.h"
#include "TestSupport/KvTest.h"

namespace {

using trntest::RunModel;
using trntest::ToolRun;

// A vertex position inside a chunk, both coordinates from 0 to 32.
struct Pos {
    uint32_t col, row;
    bool operator==(const Pos& o) const { return col == o.col && row == o.row; }
};

Pos VertexPos(uint32_t n)
{
    Pos p{};
    TrnLodVertexPos(n, &p.col, &p.row);
    return p;
}

// A terrain of n x m chunks at (0, 0) .. (3072 n, 3072 m) whose heights are
// set sample by sample (the extra column and row included).
struct Terrain {
    Terrain(uint32_t n, uint32_t m)
    {
        // 3072 units a chunk are 32 cells of 96 units.
        const float rect[4] = {0.0f, 0.0f, 3072.0f * float(n), 3072.0f * float(m)};
        t = TrnCreateEmpty(rect, 0);
    }
    // The chunk records belong to the terrain, so pointers obtained from Rec end with this object.
    ~Terrain() { TrnDestroy(t); }
    void Set(const std::function<float(uint32_t, uint32_t)>& h)
    {
        // Runs one past the width and height to fill the extra column and row, but clamps what h
        // is given. In a terrain 96 samples wide, column 96 gets h(95, y), so h needs no case for
        // the border.
        for (uint32_t y = 0; y <= t->height; ++y)
            for (uint32_t x = 0; x <= t->width; ++x)
                *TrnGridAt(&t->maps.heights, x, y) = h(std::min(x, t->width - 1), std::min(y, t->height - 1));
    }
    // Runs frames with the camera at the point until no task is left.
    void Settle(const float camera[3])
    {
        const uint32_t view[3] = {0, 0, 0};
        // A frame does only as much work as its budget allows, so several may be needed. The limit
        // turns a task that can't finish into a failure instead of an endless loop.
        for (int i = 0; i < 50; ++i) {
            TrnUpdateFrame(t, camera, view, 1);
            if (t->tasks.pending == 0)
                return;
        }
        ADD_FAILURE() << "tasks still pending";
    }
    TrnChunkRec* Rec(uint32_t cx, uint32_t cy) const { return TrnChunkGet(&t->chunks, cx, cy); }
    ITerrain* t;
};

// The texture detail for the test's lifetime (module-wide), and the full budget.
struct Detail {
    // The old value is read in the initialiser, before the body overwrites it, so the destructor
    // can put it back for the tests that follow.
    explicit Detail(uint32_t d) : saved(TrnPrefsGet(TRN_PREF_TEXTURE_DETAIL)) { TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, d); }
    ~Detail() { TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, saved); }
    uint32_t saved;
};

// Detail changes the module's preferences only, so they are applied to this terrain before its
// first frame runs.
void Settle(Terrain& ter, const float camera[3])
{
    TrnPrefsApply(ter.t);
    TrnUpdateSetBudget(ter.t, 2);
    ter.Settle(camera);
}

// ---- Tables ---------------------------------------------------------------------

TEST(TrnLodTables, VertexNumberingRunsCoarseToFine)
{
    // The four corners come first, then the centre, the edge midpoints and the centres of the
    // quarters. A coarse mesh therefore needs just the start of the vertex buffer: a chunk drawn
    // as one leaf uses vertices 0 to 3.
    const std::vector<Pos> first = {{0, 32},  {0, 0},   {32, 0},  {32, 32}, {16, 16}, {0, 16},  {16, 0},
                                    {32, 16}, {16, 32}, {8, 24},  {8, 8},   {24, 8},  {24, 24}, {0, 24},
                                    {8, 16},  {0, 8},   {8, 0},   {16, 8},  {24, 0},  {32, 8},  {24, 16},
                                    {32, 24}, {24, 32}, {16, 24}, {8, 32}};
    for (uint32_t n = 0; n < first.size(); ++n)
        EXPECT_EQ(VertexPos(n), first[n]) << "vertex " << n;
    std::set<uint32_t> seen;
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 32; ++c) {
            const uint32_t n = TrnLodVertexNumber(c, r);
            seen.insert(n);
            EXPECT_EQ(VertexPos(n), (Pos{c, r}));
        }
    // 1089 different numbers with 1088 as the highest means that every number from 0 to 1088 is
    // used once, so the numbering can index a full 33 x 33 buffer.
    EXPECT_EQ(seen.size(), 1089u);
    EXPECT_EQ(*seen.rbegin(), 1088u);
}

TEST(TrnLodTables, TrianglesFollowTheExamplesAndKeepOneWinding)
{
    // The first of the three points is the corner with the right angle.
    auto tri = [](uint32_t n) {
        const TrnLodTri* t = TrnLodTriGet(n);
        return std::vector<Pos>{{t->p[0][0], t->p[0][1]}, {t->p[1][0], t->p[1][1]}, {t->p[2][0], t->p[2][1]}};
    };
    EXPECT_EQ(tri(2), (std::vector<Pos>{{16, 16}, {0, 32}, {0, 0}}));
    EXPECT_EQ(tri(3), (std::vector<Pos>{{16, 16}, {0, 0}, {32, 0}}));
    // Triangles 6 and 7 are the halves of triangle 2. The cut runs from its right angle at (16,
    // 16) to (0, 16), the middle of its long side, which becomes the right angle of both halves.
    EXPECT_EQ(tri(6), (std::vector<Pos>{{0, 16}, {16, 16}, {0, 32}}));
    EXPECT_EQ(tri(7), (std::vector<Pos>{{0, 16}, {0, 0}, {16, 16}}));
    for (uint32_t n = 0; n < TRN_NODE_TRIANGLES; ++n) {
        const std::vector<Pos> p = tri(n);
        // Signed differences, since the corners can lie either way. For triangle 2 the legs are
        // (-16, 16) and (-16, -16): the cross product is 512, positive for this winding, and the
        // dot product is 0.
        const int64_t ax = int64_t(p[1].col) - p[0].col, ay = int64_t(p[1].row) - p[0].row;
        const int64_t bx = int64_t(p[2].col) - p[0].col, by = int64_t(p[2].row) - p[0].row;
        ASSERT_GT(ax * by - ay * bx, 0) << "triangle " << n;
        // A right angle at R, legs of one length.
        EXPECT_EQ(ax * bx + ay * by, 0) << "triangle " << n;
        EXPECT_EQ(ax * ax + ay * ay, bx * bx + by * by) << "triangle " << n;
    }
    // The edge-adjacent first children: 2 and 3 along the left and top edge.
    EXPECT_EQ(TrnLodTriGet(2)->borderSide, 0);
    // Sides are numbered 0 left, 1 right, 2 top and 3 bottom, the same order as the bits of a
    // node's edge mask.
    EXPECT_EQ(TrnLodTriGet(3)->borderSide, 2);
    EXPECT_EQ(TrnLodTriGet(4)->borderSide, 1);
    EXPECT_EQ(TrnLodTriGet(5)->borderSide, 3);
    // Triangles 0 and 1 halve the chunk's square along a diagonal, so each is the other's
    // neighbour across the long side.
    EXPECT_EQ(TrnLodTriGet(0)->base, 1);
}

TEST(TrnLodTables, NodesHaveTheirSizesMasksAndOffsets)
{
    // The children of node n are 4 n + 1 to 4 n + 4: top left, top right, bottom left, bottom
    // right. Mask 5 is bits 0 and 2, left and top. The offset is four times the cells that come
    // before the node in this nested order: node 20 follows 15 blocks of 64 cells, so 15 x 64 x 4
    // = 3840.
    const struct {
        uint32_t node, x, y, size, mask, offset;
    } cases[] = {{0, 0, 0, 32, 15, 0},      {1, 0, 0, 16, 5, 0},     {2, 16, 0, 16, 6, 1024},
                 {3, 0, 16, 16, 9, 2048},   {4, 16, 16, 16, 10, 3072}, {5, 0, 0, 8, 5, 0},
                 {20, 24, 24, 8, 10, 3840}, {85, 0, 0, 2, 5, 0},   {340, 30, 30, 2, 10, 4080},
                 {341, 0, 0, 1, 5, 0},      {1364, 31, 31, 1, 10, 4092}};
    for (const auto& c : cases) {
        const TrnLodNode* n = TrnLodNodeGet(c.node);
        EXPECT_EQ(n->x, c.x) << c.node;
        EXPECT_EQ(n->y, c.y) << c.node;
        EXPECT_EQ(n->size, c.size) << c.node;
        EXPECT_EQ(n->edgeMask, c.mask) << c.node;
        EXPECT_EQ(n->offset, c.offset) << c.node;
    }
}

// ---- Split states -------------------------------------------------------------------

struct BoxFixture : ::testing::Test {
    TrnChunkTable table;
    TrnChunkRec* rec = nullptr;
    void SetUp() override
    {
        TrnChunkTableCreate(&table, 1, 1);
        // The record belongs to the table and ends with it in TearDown.
        rec = TrnChunkAcquire(&table, 0, 0);
    }
    void TearDown() override { TrnChunkTableDestroy(&table); }
    // Reads the list that TrnBoxBuildLeaves made, so the tests build it again after a split before
    // they call this.
    std::vector<uint32_t> Leaves(const TrnChunkBox* box)
    {
        std::vector<uint32_t> out;
        TrnBoxForLeaves(box, [&](uint16_t leaf) { out.push_back(leaf); });
        return out;
    }
};

TEST_F(BoxFixture, FullStateFollowsTheLSystemCurve)
{
    TrnBoxSetFull(&rec->boxA);
    TrnBoxBuildLeaves(&rec->boxA);
    EXPECT_EQ(rec->boxA.leafCount, 1024u);
    EXPECT_EQ(rec->boxA.hash, 0xffffffffu);
    std::ostringstream ours;
    uint32_t i = 0;
    for (uint32_t leaf : Leaves(&rec->boxA)) {
        const TrnLodNode* n = TrnLodNodeGet(leaf);
        EXPECT_EQ(n->size, 1);
        // Looking a leaf up by its place must agree with walking the list, so i advances with the
        // walk.
        EXPECT_EQ(TrnBoxLeafAt(&rec->boxA, i++), leaf);
        // The casts make the stream print numbers; a byte type would be printed as a character.
        ours << unsigned(n->x) << ' ' << unsigned(n->y) << '\n';
    }
    const std::string model = RunModel("trn_lod_model.py", "moore\n");
    ASSERT_FALSE(model.empty());
    EXPECT_EQ(ours.str(), model);
    // Fixes the start of the curve independently of the model: eight cells of five characters
    // each, beginning at the left edge just above the middle.
    EXPECT_EQ(model.substr(0, 40), "0 15\n1 15\n1 14\n0 14\n0 13\n0 12\n1 12\n1 13\n");
}

TEST_F(BoxFixture, SplitsAddToTheHashAndListInCurveOrder)
{
    TrnChunkBox* a = &rec->boxA;
    TrnBoxSplit(a, 0);
    EXPECT_EQ(a->leafCount, 4u);
    // Splitting node n adds (n ^ (n + 4)) | n << 16. The root adds 4; node 3 adds 4 | 0x30000, for
    // a sum of 0x30008. Because it is a sum, the order of the splits does not matter.
    EXPECT_EQ(a->hash, (0u ^ 4u) | 0u);
    TrnBoxBuildLeaves(a);
    EXPECT_EQ(Leaves(a), (std::vector<uint32_t>{1, 2, 4, 3}));
    TrnBoxSplit(a, 3);
    // A split replaces one leaf by four, so each adds three: 1, 4, 7.
    EXPECT_EQ(a->leafCount, 7u);
    EXPECT_EQ(a->hash, 4u + ((3u ^ 7u) | (3u << 16)));
    TrnBoxSplit(a, 3);   // already split: nothing
    EXPECT_EQ(a->leafCount, 7u);
    // Node 13 is the first child of node 3, which is split. Node 5 would be a child of node 1,
    // which is still a leaf.
    EXPECT_TRUE(TrnBoxNodeExists(a, 13));
    EXPECT_FALSE(TrnBoxNodeExists(a, 5));
    TrnBoxBuildLeaves(a);
    // Node 3 (bottom-left) takes pattern B: top-right, bottom-right, bottom-left, top-left.
    EXPECT_EQ(Leaves(a), (std::vector<uint32_t>{1, 2, 4, 14, 16, 15, 13}));
    // A node can be split only once its parent has been. The hook is set inside the statement
    // because that runs in the child process, and it sends the report to stderr, where the death
    // test looks for the text.
    EXPECT_DEATH(
        {
            EdSetCrashDialogHook(KvReportOnStderr);
            TrnBoxSplit(a, 5);
        },
        "does not exist");
}

// ---- Errors and analysis -----------------------------------------------------------

std::vector<float> RandomHeights(uint32_t seed, float span)
{
    std::vector<float> h(33 * 33);
    // The generator relies on unsigned arithmetic wrapping round, which the language defines, so a
    // seed gives the same heights everywhere.
    uint32_t s = seed * 2654435761u + 1;
    for (float& v : h) {
        s = s * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so they are shifted out. The remainder
        // is made signed before 1000 is taken off: 250 with a span of 5 gives -750 x 5 / 1000 =
        // -3.75.
        v = float(int32_t((s >> 8) % 2001) - 1000) * span / 1000.0f;
    }
    return h;
}

TEST(TrnLodErrors, EqualTheNumpyModelAndFlatIsZero)
{
    for (uint32_t seed = 0; seed < 3; ++seed) {
        const std::vector<float> h = RandomHeights(seed, seed == 0 ? 5.0f : 300.0f * float(seed));
        std::ostringstream in;
        in << "errors\n";
        // The stream's default six digits lose nothing here, as each height is a whole multiple of
        // span / 1000 and needs at most four, such as 4.995 or 299.7.
        for (float v : h)
            in << v << ' ';
        std::ostringstream ours;
        // 341 is 1 + 4 + 16 + 64 + 256, the nodes from size 32 down to size 2. Single cells, from
        // node 341 on, have no error of their own.
        for (uint32_t c = 0; c < 341; ++c) {
            const TrnLodNode* n = TrnLodNodeGet(c);
            ours << (c ? " " : "") << unsigned(TrnNodeError(h.data(), n->x, n->y, n->size));
        }
        const std::string model = RunModel("trn_lod_model.py", in.str());
        ASSERT_FALSE(model.empty());
        EXPECT_EQ(ours.str() + "\n", model) << "seed " << seed;
    }
    const std::vector<float> flat(33 * 33, -100.0f);
    for (uint32_t c = 0; c < 341; ++c) {
        const TrnLodNode* n = TrnLodNodeGet(c);
        EXPECT_EQ(TrnNodeError(flat.data(), n->x, n->y, n->size), 0) << c;
    }
    // A tilted plane lies on both halves: no error either.
    std::vector<float> plane(33 * 33);
    for (uint32_t i = 0; i < plane.size(); ++i)
        plane[i] = float(i % 33) * 7.0f - float(i / 33) * 3.0f;
    EXPECT_EQ(TrnNodeError(plane.data(), 0, 0, 32), 0);
}

TEST_F(BoxFixture, MinimumHeightVerticesTakeTheFirstStrictlySmallest)
{
    std::vector<float> h(33 * 33, 0.0f);
    // Two equal highest points (smallest z): the first in row order wins.
    h[5 * 33 + 7] = -50.0f;
    h[9 * 33 + 3] = -50.0f;
    h[30 * 33 + 30] = 80.0f;
    // Fills both the per-node vertices and the chunk's height range. z grows downwards, so the
    // smallest value is the highest point.
    TrnChunkAnalyseHeights(rec, h.data());
    uint16_t vertex[341];
    // The node data begins with one 16-bit vertex number for each of the 341 nodes.
    std::memcpy(vertex, rec->nodeData, sizeof(vertex));
    EXPECT_EQ(vertex[0], TrnLodVertexNumber(7, 5));
    EXPECT_EQ(rec->smallest, -50.0f);
    EXPECT_EQ(rec->largest, 80.0f);
    // Node 85 (0, 0) of size 2 is flat: its first sample.
    EXPECT_EQ(vertex[85], TrnLodVertexNumber(0, 0));
    // The size-16 node over (0..16, 0..16) holds both points: (7, 5) comes first
    // in its children's order.
    EXPECT_EQ(vertex[1], TrnLodVertexNumber(7, 5));
    // Node 3 covers columns 0 to 16 of rows 16 to 32 and holds none of the three special points,
    // so its first sample stands.
    EXPECT_EQ(vertex[3], TrnLodVertexNumber(0, 16));
}

// ---- Selection --------------------------------------------------------------------

TEST(TrnLodSelect, DistanceMeasureFollowsItsFormula)
{
    // The values follow d / 5000 + 0.2 (d / 10000)^4. At 10000 that is 2 + 0.2; at 40000 it is 8 +
    // 0.2 x 256 = 59.2. The second term is small near by and outweighs the first far away.
    const struct {
        float d, v;
    } cases[] = {{1000, 0.20002f}, {10000, 2.2f}, {30000, 22.2f}, {40000, 59.2f}};
    for (const auto& c : cases) {
        const float camera[3] = {0, 0, 0}, point[3] = {c.d, 0, 0};
        // The table square root is within 0.4 % of the exact one.
        EXPECT_NEAR(TrnLodDistance(camera, point), c.v, c.v * 0.004f) << c.d;
    }
}

struct SelectFixture : BoxFixture {
    // Sets the errors directly, without heights, so that a case controls exactly what the
    // selection sees. The vector must hold all 341 values, as that many bytes are copied.
    void Place(const std::vector<uint8_t>& errors)
    {
        const float rect[4] = {0, 0, 3072, 3072};
        TrnChunkSetPosition(rec, 0, 0, rect);
        std::memcpy(rec->nodeErrors, errors.data(), 341);
    }
    bool Select(float distance, uint32_t* sides)
    {
        // The camera stands over the middle of the chunk; negative z is up.
        const float camera[3] = {1536.0f, 1536.0f, -distance};
        return TrnChunkSelect(rec, camera, sides);
    }
};

TEST_F(SelectFixture, FlatChunkStaysOneLeafAtAnyDistance)
{
    Place(std::vector<uint8_t>(341, 0));
    for (float d : {0.0f, 1000.0f, 10000.0f, 40000.0f}) {
        uint32_t sides = 0;
        Select(d, &sides);
        EXPECT_EQ(rec->boxA.leafCount, 1u) << d;
    }
}

// Errors growing by 3 a level (size 2: 3 .. root: 15): every coarsening
// test passes (cells count 0).
std::vector<uint8_t> Graded()
{
    std::vector<uint8_t> e(341);
    // The high bit of the size is 1 for size 2 and 5 for size 32, giving errors from 3 to 15.
    for (uint32_t c = 0; c < 341; ++c)
        e[c] = uint8_t(3 * MathHighBit(TrnLodNodeGet(c)->size));
    return e;
}

// Sets a node's error and lowers its subtree by 3 a level under it.
void SetSubtree(std::vector<uint8_t>* e, uint32_t node, int value)
{
    (*e)[node] = uint8_t(std::max(0, value));
    // Nodes from 85 on have size 2. Their children are cells, which lie outside the 341 errors, so
    // the descent ends there.
    if (node < 85)
        for (uint32_t k = 1; k <= 4; ++k)
            SetSubtree(e, 4 * node + k, value - 3);
}

TEST_F(SelectFixture, RoughnessAndDistanceChooseTheSplits)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> edit;
        float distance;
        uint32_t leaves;
    };
    // Near by, four leaves merge unless a child's error is above its parent's or 7 or more below
    // it. With node 2 at 16, its children at 9 are 7 below, so it stays split; it is also above
    // the root's 15, so the root does too: 4 + 3 = 7 leaves. With all errors at 10, the cells
    // count 0 and are 10 below, so nothing merges.
    const Case cases[] = {
        {"graded errors coarsen to the root", [](std::vector<uint8_t>*) {}, 1000, 1},
        {"a root error above 40 splits at 40000", [](std::vector<uint8_t>* e) { (*e)[0] = 41; }, 40000, 4},
        {"a root error of 40 does not", [](std::vector<uint8_t>* e) { (*e)[0] = 40; }, 40000, 1},
        {"a child above its parent stops the coarsening", [](std::vector<uint8_t>* e) { (*e)[2] = 16; }, 1000,
         7},
        {"a child 7 below stops it", [](std::vector<uint8_t>* e) { SetSubtree(e, 4, 8); }, 1000, 4},
        {"a child 6 below lets it pass", [](std::vector<uint8_t>* e) { SetSubtree(e, 4, 9); }, 1000, 1},
        {"uneven errors near by split down to the cells",
         [](std::vector<uint8_t>* e) { std::fill(e->begin(), e->end(), 10); }, 1000, 1024},
        {"far away they stay one leaf", [](std::vector<uint8_t>* e) { std::fill(e->begin(), e->end(), 10); },
         40000, 1},
    };
    for (const Case& c : cases) {
        // Every case edits a fresh copy, so the changes of one do not reach the next.
        std::vector<uint8_t> e = Graded();
        c.edit(&e);
        Place(e);
        uint32_t sides = 0;
        Select(c.distance, &sides);
        EXPECT_EQ(rec->boxA.leafCount, c.leaves) << c.what;
    }
}

TEST_F(SelectFixture, UnchangedStateIsNotChangedAndSidesFollowSplits)
{
    std::vector<uint8_t> e(341, 0);
    e[0] = 60;   // the root splits, its children are flat
    Place(e);
    uint32_t sides = 0;
    EXPECT_TRUE(Select(40000, &sides));
    EXPECT_EQ(rec->boxA.leafCount, 4u);
    // One bit for each side of the chunk. The root touches all four, so splitting it sets all of
    // them.
    EXPECT_EQ(sides, 15u);
    // boxB is the state that the selection compares against. Once it equals the new choice, the
    // next call reports no change and clears the sides, although the variable still held 15.
    TrnBoxCopy(&rec->boxB, &rec->boxA);
    EXPECT_FALSE(Select(40000, &sides));
    EXPECT_EQ(sides, 0u);
}

// ---- Vertices ---------------------------------------------------------------------

TEST(TrnGeo, SharedVerticesEqualTheNumpyBytes)
{
    Terrain ter(3, 2);
    // The fractions are quarters, which floats hold exactly.
    ter.Set([](uint32_t x, uint32_t y) { return float((x * 37 + y * 101) % 997) - 400.0f + float(x % 3) * 0.25f; });
    ITerrain* t = ter.t;
    // The first and the last chunk of the bottom row, so vertices on the left, right and bottom
    // borders of the terrain are covered.
    for (uint32_t cx : {0u, 2u}) {
        const uint32_t cy = 1;
        TrnChunkBuildVertices(&t->update, t, cx, cy);
        std::ostringstream in;
        // Nine digits are enough to give back any float exactly. The vertices are compared byte by
        // byte, so a rounded height would show.
        in.precision(9);
        in << "vertices " << t->width << ' ' << t->height << ' ' << cx << ' ' << cy << ' ' << t->rect[0] << ' '
           << t->rect[3] << '\n';
        for (uint32_t y = 0; y <= t->height; ++y)
            for (uint32_t x = 0; x <= t->width; ++x)
                in << TrnGridGet(&t->maps.heights, x, y) << ' ';
        const std::string model = RunModel("trn_lod_model.py", in.str());
        ASSERT_FALSE(model.empty());
        EXPECT_EQ(KvHex(t->update.sharedVertices, 1089 * 32) + "\n", model) << "chunk " << cx;
    }
    // The coordinates at the chunk's edges, and the last column's right
    // neighbour taken from its own sample.
    EXPECT_EQ(TrnTexCoord(0), 0.00048828125f);
    // The coordinates run from 1/2048 to 1 - 1/2048, so they stay just inside the texture at both
    // edges.
    EXPECT_EQ(TrnTexCoord(32), 0.99951171875f);
    const float* v = t->update.sharedVertices + 8 * TrnLodVertexNumber(32, 5);
    // Chunk (2, 1) starts at column 64 and row 32, so its vertex (32, 5) is sample (96, 37), in
    // the extra column.
    const float h = TrnGridGet(&t->maps.heights, 96, 37), left = TrnGridGet(&t->maps.heights, 95, 37);
    // 0.010416667 is 1 / 96, one over the distance between samples.
    EXPECT_EQ(v[3], (h - left) * 0.010416667f);
    // Building the same chunk again leaves the buffer alone.
    t->update.sharedVertices[0] = 12345.0f;
    // The loop ended with this chunk, so the buffer already holds it. A rebuild would overwrite
    // the planted value.
    TrnChunkBuildVertices(&t->update, t, 2, 1);
    EXPECT_EQ(t->update.sharedVertices[0], 12345.0f);
}

TEST(TrnGeo, CellVerticesAndIndicesOfThePerCellForm)
{
    Terrain ter(2, 2);
    // A plane with whole-number steps, so the expected heights below are exact.
    ter.Set([](uint32_t x, uint32_t y) { return float(x) * 3.0f - float(y); });
    ITerrain* t = ter.t;
    TrnChunkRec* rec = TrnChunkAcquire(&t->chunks, 1, 0);
    TrnChunkSetPosition(rec, 1, 0, t->rect);
    rec->flags |= TRN_CHUNK_BUILT | TRN_CHUNK_CELLS;
    TrnChunkBuildCellVertices(&t->update, t, 1, 0);
    ASSERT_NE(t->update.cellVertices, nullptr);
    const float* v = reinterpret_cast<const float*>(t->update.cellVertices);
    // Cell 33 (column 1, row 1): its bottom-right corner is sample (2, 2).
    const float* br = v + 14 * (4 * 33 + 3);
    // Each vertex has 14 floats and each cell four vertices. Chunk 1 starts at column 32, so its
    // local column 2 is column 34 of the terrain; y falls from the top edge as rows increase.
    EXPECT_EQ(br[0], 96.0f * 34.0f);
    EXPECT_EQ(br[1], t->rect[3] - 96.0f * 2.0f);
    EXPECT_EQ(br[2], 34.0f * 3.0f - 2.0f);
    // Floats 12 and 13 place the corner within the whole chunk, here 2 of 32 cells, without the
    // small inset of TrnTexCoord.
    EXPECT_EQ(br[12], 2.0f / 32.0f);
    EXPECT_EQ(br[13], 2.0f / 32.0f);
    TrnChunkCreateGeoset(t, rec);
    ASSERT_NE(rec->pendingGeoset, nullptr);
    EXPECT_TRUE(rec->flags & TRN_CHUNK_GEOSET_CELLS);
    // Creating the geoset uses the buffer up, so the cell vertices must be built again before
    // another geoset of this form.
    EXPECT_EQ(t->update.cellVertices, nullptr);
    const CGrGeoset* g = GrGeosetFromHandle(rec->pendingGeoset);
    // 1024 cells with four vertices of their own make 4096, and two triangles a cell make 6144
    // indices. Neighbouring cells share no vertices.
    EXPECT_EQ(g->vertices->vertexCount, 4096u);
    ASSERT_EQ(g->indices.Count(), 6144u);
    for (uint32_t k : {0u, 1u, 1023u}) {
        const uint16_t* i = g->indices.begin() + 6 * k;
        EXPECT_EQ(std::vector<uint16_t>(i, i + 6),
                  (std::vector<uint16_t>{uint16_t(4 * k), uint16_t(4 * k + 1), uint16_t(4 * k + 2),
                                         uint16_t(4 * k + 2), uint16_t(4 * k + 1), uint16_t(4 * k + 3)}));
    }
}

// ---- Swap ---------------------------------------------------------------------------

HGrMaterial Material()
{
    const uint32_t grey = 0xff808080, op = 0;
    HGrTexture tex = GrBuildSolidTexture(&grey);
    HGrMaterial m = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 0);
    // Closes the local texture reference; the material alone goes back to the caller.
    HandleCloseSafe(tex);
    return m;
}

TEST(TrnGeo, SwapMakesAModelOnlyFromAPendingPairOfOneForm)
{
    Terrain ter(4, 4);
    ter.Set([](uint32_t, uint32_t) { return 0.0f; });
    ITerrain* t = ter.t;
    TrnChunkRec* rec = TrnChunkAcquire(&t->chunks, 0, 0);
    TrnChunkSetPosition(rec, 0, 0, t->rect);
    // Set by hand, as this test calls the geometry functions directly and runs no frames.
    rec->flags |= TRN_CHUNK_BUILT;
    TrnChunkBuildVertices(&t->update, t, 0, 0);
    TrnChunkCreateGeoset(t, rec);
    // A geoset alone makes no model; the index list waits for it.
    rec->pendingIndices = static_cast<uint16_t*>(MemAlloc(12, 0, "test", __LINE__));
    // The whole chunk as one leaf: vertices 0 to 3 are its corners. The range is one past the
    // highest index, so 4.
    const uint16_t two[6] = {1, 2, 0, 3, 0, 2};
    std::memcpy(rec->pendingIndices, two, sizeof(two));
    rec->indexCount = 6;
    rec->indexRange = 4;
    TrnChunkSwap(t, rec);
    EXPECT_EQ(rec->model, nullptr);
    EXPECT_NE(rec->pendingIndices, nullptr);
    // With a material of the same form: one model, layer 5, identity transform.
    rec->pendingMaterial = Material();
    TrnChunkSwap(t, rec);
    ASSERT_NE(rec->model, nullptr);
    // The swap takes everything that was pending and clears it. Anything left would be taken a
    // second time by the next swap.
    EXPECT_EQ(rec->pendingGeoset, nullptr);
    EXPECT_EQ(rec->pendingMaterial, nullptr);
    EXPECT_EQ(rec->pendingIndices, nullptr);
    EXPECT_EQ(rec->triangleCount, 2u);
    EXPECT_EQ(GrGeosetFromHandle(rec->geoset)->indices.Count(), 6u);
    EXPECT_FALSE(rec->flags & TRN_CHUNK_MODEL_CELLS);
    const CGrModel* model = GrModelFromHandle(rec->model);
    EXPECT_EQ(model->layer, 5u);
    ASSERT_GE(model->slots.Count(), 1u);
    GrTransIdentity(GR_STACK_MODEL);
    EXPECT_EQ(std::memcmp(&model->slots[0], GrTransGetTop(GR_STACK_MODEL), sizeof(GrMatrix)), 0);
    // Kept to show that the chunk goes on using its old model until a geoset and a material of the
    // new form are both there.
    const HGrModel shared = rec->model;

    // Switching to the per-cell form: the cells geoset alone keeps the old model.
    rec->flags |= TRN_CHUNK_CELLS;
    TrnChunkBuildCellVertices(&t->update, t, 0, 0);
    TrnChunkCreateGeoset(t, rec);
    TrnChunkSwap(t, rec);
    EXPECT_EQ(rec->model, shared);
    EXPECT_NE(rec->pendingGeoset, nullptr);
    // A shared-form material does not fit either.
    rec->pendingMaterial = Material();
    // The flag tells the form of the pending material, so it has to be set or cleared along with
    // it.
    rec->flags &= ~TRN_CHUNK_MATERIAL_CELLS;
    TrnChunkSwap(t, rec);
    EXPECT_EQ(rec->model, shared);
    // The old model is still in the shared form, so this material fits it and is used at once,
    // while the cells geoset goes on waiting.
    EXPECT_EQ(rec->pendingMaterial, nullptr);   // taken into the old model
    rec->pendingMaterial = Material();
    rec->flags |= TRN_CHUNK_MATERIAL_CELLS;
    TrnChunkSwap(t, rec);
    EXPECT_NE(rec->model, nullptr);
    // Geoset and material now have the same form, so the swap replaces the model and records that
    // form.
    EXPECT_TRUE(rec->flags & TRN_CHUNK_MODEL_CELLS);
    EXPECT_EQ(rec->pendingGeoset, nullptr);
}

TEST(TrnGeo, OverlayModeSetsTheChunksTextureTransform)
{
    Terrain ter(4, 4);
    ter.Set([](uint32_t, uint32_t) { return 0.0f; });
    ITerrain* t = ter.t;
    // Set before the swap, since the texture transform is given to the model when it is made.
    t->tex.displayMode = 1;
    TrnChunkRec* rec = TrnChunkAcquire(&t->chunks, 0, 0);
    TrnChunkSetPosition(rec, 0, 0, t->rect);
    rec->flags |= TRN_CHUNK_BUILT;
    TrnChunkBuildVertices(&t->update, t, 0, 0);
    TrnChunkCreateGeoset(t, rec);
    rec->pendingMaterial = Material();
    TrnChunkSwap(t, rec);
    ASSERT_NE(rec->model, nullptr);
    const GrMatrix* m = GrModelSetTexTransform(rec->model, 0);
    GrTransIdentity(GR_STACK_TEXTURE);
    GrTransTranslate(GR_STACK_TEXTURE, Vec3{-1.0f / 256.0f, -1.0f / 256.0f, 0.0f});
    // A quarter, because the terrain is four chunks wide and high and chunk (0, 0) covers that
    // share of the overlay. The matrices are compared as bytes, so the order of translating and
    // scaling matters.
    GrTransScale(GR_STACK_TEXTURE, 0.25f, 0.25f, 0.0f);
    EXPECT_EQ(std::memcmp(m, GrTransGetTop(GR_STACK_TEXTURE), sizeof(GrMatrix)), 0);
}

TEST(TrnGeo, BorderModelFollowsTheDisplaySetting)
{
    Terrain ter(4, 4);
    ter.Set([](uint32_t x, uint32_t) { return float(x); });
    ITerrain* t = ter.t;
    // Lines on every chunk; a map edge wall in the second (and second-to-last)
    // column and row, not in the first or last row or column.
    const struct {
        // One part is the lines alone; a wall adds two more. Chunk (1, 0) is in the second column
        // but also in the first row, so it gets no wall.
        uint32_t cx, cy, parts;
    } cases[] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 3}, {2, 1, 3}, {0, 2, 1}, {1, 3, 1}, {2, 2, 3}};
    t->borderDisplay = 1;
    for (const auto& c : cases) {
        TrnChunkRec* rec = TrnChunkAcquire(&t->chunks, c.cx, c.cy);
        TrnChunkSetPosition(rec, c.cx, c.cy, t->rect);
        rec->flags |= TRN_CHUNK_BUILT;
        TrnChunkBorderModel(t, rec);
        ASSERT_NE(rec->borderModel, nullptr);
        const CGrModel* m = GrModelFromHandle(rec->borderModel);
        EXPECT_EQ(m->parts.size(), c.parts) << c.cx << ',' << c.cy;
        // The lines: the top and the left edge, 64 segments of two quads.
        EXPECT_EQ(m->parts[0].geoset->indices.Count(), 64u * 2 * 6);   // top and left: 64 segments of two quads
        // A vertex is five floats, so v[5 * 2] is the third one.
        const float* v = reinterpret_cast<const float*>(m->parts[0].geoset->vertices->bytes.begin());
        // The first segment's first quad: the terrain line, then 50 units up
        // and 12 to the side.
        EXPECT_EQ(v[2], float(32 * c.cx));
        // The heights equal the column, so the line starts at z = 32 cx. Up is towards smaller z,
        // hence 50 less.
        EXPECT_EQ(v[5 * 2 + 2], float(32 * c.cx) - 50.0f);
        EXPECT_EQ(v[5 * 2 + 1] - v[1], 12.0f);
        const HGrModel first = rec->borderModel;
        TrnChunkBorderModel(t, rec);
        // A second call with the display unchanged keeps the model it finds.
        EXPECT_EQ(rec->borderModel, first);
    }
    t->borderDisplay = 0;
    TrnChunkRec* rec = ter.Rec(1, 1);
    // With the display off, the same function removes the model that the loop gave to this chunk.
    TrnChunkBorderModel(t, rec);
    EXPECT_EQ(rec->borderModel, nullptr);
}

// Counts the decimations, through
// to the program's own work.
struct LodLog {
    // The seam takes a plain function, which can carry no state of its own, so the count is
    // static. It lasts for the whole process, and a test has to reset it first.
    static uint32_t& Decimated()
    {
        static uint32_t n = 0;
        return n;
    }
    static void Decimate(ITerrain* t, TrnChunkRec* c)
    {
        ++Decimated();
        TrnChunkDecimate(t, c);
    }
};

TEST(TrnLodUpdate, AnUnchangedStateIsNotDecimatedAgain)
{
    Detail detail(0);
    Terrain ter(3, 3);
    ter.Set([](uint32_t x, uint32_t y) { return float((x * 7919 + y * 104729) % 613); });
    // Starts from a copy of the seams in force, so everything but the decimation stays as it was.
    TrnSeams seams = *TrnSeamsGet();
    seams.decimate = LodLog::Decimate;
    TrnSeamsSet(&seams);
    LodLog::Decimated() = 0;
    const float camera[3] = {4608.0f, 4608.0f, -3000.0f};
    Settle(ter, camera);
    // Nine chunks, each decimated once while settling.
    EXPECT_EQ(LodLog::Decimated(), 9u);
    // A review with the camera where it was: every chunk predecimated, none changed.
    TrnUpdateReview(ter.t);
    TrnUpdateRun(ter.t, 0);
    // The tasks must have run to their end, otherwise an unchanged count would prove nothing.
    EXPECT_EQ(ter.t->tasks.pending, 0u);
    EXPECT_EQ(LodLog::Decimated(), 9u);
    // The camera far away: the chunks coarsen and are decimated again.
    const float far[3] = {4608.0f, 4608.0f, -60000.0f};
    ter.Settle(far);
    TrnUpdateReview(ter.t);
    TrnUpdateRun(ter.t, 0);
    EXPECT_GT(LodLog::Decimated(), 9u);
    // The seams are shared by the whole process; left in place, they would send later tests
    // through LodLog.
    TrnSeamsSet(nullptr);
}

// ---- Cracks ---------------------------------------------------------------------------

// Appends the drawn chunks of the terrain as one frame of the crack model's
// input.
void AppendFrame(ITerrain* t, std::string* out, uint32_t* frames)
{
    auto put32 = [&](uint32_t v) { out->append(reinterpret_cast<const char*>(&v), 4); };
    auto putf = [&](float v) { out->append(reinterpret_cast<const char*>(&v), 4); };
    std::vector<TrnChunkRec*> recs;
    for (uint32_t cy = 0; cy < t->chunksDown; ++cy)
        for (uint32_t cx = 0; cx < t->chunksAcross; ++cx)
            if (TrnChunkRec* r = TrnChunkGet(&t->chunks, cx, cy))
                recs.push_back(r);
    // The number of chunks comes first, then for each its column, row, index flag, corner, indices
    // and vertices. The fly-over test writes the same layout for the same model, so a change must
    // be made in both.
    put32(uint32_t(recs.size()));
    for (TrnChunkRec* r : recs) {
        put32(r->cx);
        put32(r->cy);
        put32(r->pendingIndices ? 1 : 0);
        putf(t->rect[0]);
        putf(t->rect[3]);
        put32(r->indexCount);
        // A chunk without an index list must be written with a count of 0. The else branch takes
        // back the four bytes just written for the count and puts 0 in their place.
        if (r->pendingIndices)
            out->append(reinterpret_cast<const char*>(r->pendingIndices), 2 * r->indexCount);
        else
            out->resize(out->size() - 4), put32(0);
        // The terrain has one shared vertex buffer, so each chunk's vertices are built and copied
        // out before the next chunk replaces them.
        TrnChunkBuildVertices(&t->update, t, r->cx, r->cy);
        put32(1089);
        put32(32);
        out->append(reinterpret_cast<const char*>(t->update.sharedVertices), 1089 * 32);
    }
    ++*frames;
}

// Records the edge records applied, through to the program's own work.
struct EdgeLog {
    // Holds the chunk's column and the side it was stitched on, for each edge applied.
    static std::vector<std::pair<uint32_t, uint32_t>>& Applied()
    {
        static std::vector<std::pair<uint32_t, uint32_t>> applied;
        return applied;
    }
    static void Apply(ITerrain* t, TrnChunkRec* c, uint32_t side, TrnChunkRec* n)
    {
        Applied().push_back({c->cx, side});
        TrnChunkApplyEdge(t, c, side, n);
    }
};

TEST(TrnLodCracks, RandomTerrainsAndCamerasLeaveNoTJunctions)
{
    // Fifty height fields of the terrain writer, 3 x 3 chunks each.
    ToolRun tool(R"(
with open(os.path.join(OUT, 'fields.bin'), 'wb') as f:
    for seed in range(50):
        f.write(np.array(T.rough(96, 96, seed), np.float32).tobytes())
)");
    ASSERT_TRUE(tool.ok());
    const trntest::Bytes fields = tool.File("fields.bin");
    // Checked before use, as the loop below reads 96 x 96 floats for each of the 50 fields
    // straight from these bytes.
    ASSERT_EQ(fields.size(), 50u * 96 * 96 * 4);
    Detail detail(0);   // near chunks in the shared form, at full resolution
    TrnSeams seams = *TrnSeamsGet();
    seams.applyEdge = EdgeLog::Apply;
    TrnSeamsSet(&seams);
    EdgeLog::Applied().clear();
    std::string input;
    uint32_t frames = 0;
    uint32_t state = 12345;
    auto rnd = [&](float lo, float hi) {
        // The upper 24 bits fit a float exactly, so dividing by 2^24 gives a value from 0 up to
        // but not including 1.
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(state >> 8) / 16777216.0f;
    };
    uint64_t triangles = 0;
    for (uint32_t f = 0; f < 50; ++f) {
        Terrain ter(3, 3);
        const float* h = reinterpret_cast<const float*>(fields.data()) + f * 96 * 96;
        ter.Set([&](uint32_t x, uint32_t y) { return h[y * 96 + x]; });
        // Two camera positions in turn: the second decimates over the first.
        for (int step = 0; step < 2; ++step) {
            // Values in braces are evaluated from left to right, so the three draws go to x, y and
            // z in the same order everywhere. The terrain is 9216 units wide, so the camera may
            // also stand outside it.
            const float camera[3] = {rnd(-2000, 11000), rnd(-2000, 11000), rnd(-6000, -200)};
            Settle(ter, camera);
            for (uint32_t cy = 0; cy < 3; ++cy)
                for (uint32_t cx = 0; cx < 3; ++cx) {
                    const TrnChunkRec* r = ter.Rec(cx, cy);
                    ASSERT_TRUE(r && (r->flags & TRN_CHUNK_BUILT));
                    // The lists are read while still pending. A swap into a model would have taken
                    // them and left null here.
                    ASSERT_NE(r->pendingIndices, nullptr) << f << ' ' << cx << ',' << cy;
                    triangles += r->indexCount / 3;
                }
            AppendFrame(ter.t, &input, &frames);
        }
    }
    TrnSeamsSet(nullptr);
    // Levels of detail in use: fewer triangles than full resolution, more
    // than one leaf a chunk.
    EXPECT_LT(triangles, 100u * 9 * 2048);
    // The totals cover 100 frames, 50 fields with two cameras each, of 9 chunks. A chunk has 2048
    // triangles at full resolution and 2 as a single leaf.
    EXPECT_GT(triangles, 100u * 9 * 2);
    // A chunk in column 0 has no neighbour on side 0, the left, so no edge may be applied there.
    for (const auto& e : EdgeLog::Applied())
        EXPECT_FALSE(e.first == 0 && e.second == 0) << "a chunk of the left border stitched to the left";
    // A text line names the test, and the binary frame count follows it. That count is known only
    // after all frames are written, so the head is put in front at the end.
    std::string head = "cracks\n";
    head.append(reinterpret_cast<const char*>(&frames), 4);
    const std::string verdict = RunModel("trn_lod_model.py", head + input);
    EXPECT_EQ(verdict, "ok\n");
}

}  // namespace
