// The terrain's task scheduler and update: the order of the lists, the costs,
// the camera window, classification, release, the setters, the preferences
// and the collected models. The geometry, light and texturing steps run
// through recording seams that log every step with its chunk and cost; the
// map's view mask is a recording fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Terrain/Tests/TrnTestKit.h"
#include "Engine/Terrain/Tests/TrnUpdateTestKit.h"
#include "TestSupport/KvTest.h"

namespace {

using trntest::Recorder;
using trntest::SeamScope;

// A flat terrain of n x n chunks with its corner (0, 3072 n).
struct Terrain {
    explicit Terrain(uint32_t n, float radiusUnits = 0.0f)
    {
        const float rect[4] = {0.0f, 0.0f, 3072.0f * float(n), 3072.0f * float(n)};
        t = TrnCreateEmpty(rect, 0);
        TrnUpdateSetRadius(&t->update, radiusUnits);
    }
    ~Terrain() { TrnDestroy(t); }
    // World position of fractional chunk coordinates (fx along x, fy down the rows).
    void At(float fx, float fy, float out[3]) const
    {
        out[0] = t->rect[0] + 3072.0f * fx;
        out[1] = t->rect[3] - 3072.0f * fy;
        out[2] = 0.0f;
    }
    void Frame(float fx, float fy, uint32_t run)
    {
        float camera[3];
        At(fx, fy, camera);
        const uint32_t view[3] = {1, 2, 3};
        TrnUpdateFrame(t, camera, view, run);
    }
    TrnChunkRec* Rec(uint32_t cx, uint32_t cy) const { return TrnChunkGet(&t->chunks, cx, cy); }
    // A built record, placed and linked, without tasks.
    TrnChunkRec* Built(uint32_t cx, uint32_t cy, uint32_t flags = 0)
    {
        TrnChunkRec* rec = TrnChunkAcquire(&t->chunks, cx, cy);
        TrnChunkSetPosition(rec, cx, cy, t->rect);
        TrnChunkLinkNeighbours(t, t->chunksAcross, t->chunksDown, cx, cy);
        rec->flags |= TRN_CHUNK_BUILT | flags;
        return rec;
    }
    ITerrain* t;
};

bool terrain_has(const ITerrain* t, uint32_t cx, uint32_t cy)
{
    return TrnChunkGet(&t->chunks, cx, cy) != nullptr;
}

std::vector<uint32_t> Window(const ITerrain* t)
{
    return {t->update.window[0], t->update.window[1], t->update.window[2], t->update.window[3]};
}

// ---------------------------------------------------------------------------
// The scheduler.

TEST(TrnTaskTest, OldestKeyFirstThenTheListsInOrder)
{
    TrnTaskState s;
    TrnTaskInit(&s);
    // Texture of key 3 queued before Light and Build of key 2.
    TrnTaskAdd(&s, TRN_TASK_TEXTURE, 3, 7, 7);
    TrnTaskAdd(&s, TRN_TASK_LIGHT, 2, 5, 5);
    TrnTaskAdd(&s, TRN_TASK_BUILD, 2, 4, 4);
    std::vector<uint32_t> order;
    while (s.pending != 0) {
        const uint32_t key = TrnTaskNextKey(&s);
        order.push_back(s.currentList * 10 + key);
        TrnTaskFinish(&s, s.currentList);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{TRN_TASK_BUILD * 10 + 2, TRN_TASK_LIGHT * 10 + 2, TRN_TASK_TEXTURE * 10 + 3}));
    EXPECT_EQ(s.currentList, uint32_t(TRN_TASK_NONE));

    // Equal head keys: the lower list first; within one key all five kinds in
    // list order, whatever the order they were queued in.
    TrnTaskAdd(&s, TRN_TASK_TEXTURE, 9, 1, 1);
    TrnTaskAdd(&s, TRN_TASK_LIGHT, 9, 1, 1);
    EXPECT_EQ(TrnTaskAddDecimate(&s, TRN_TASK_DECIMATE, 9), 3u);
    TrnTaskAdd(&s, TRN_TASK_PREDECIMATE, 9, 1, 1);
    TrnTaskAdd(&s, TRN_TASK_BUILD, 9, 1, 1);
    order.clear();
    while (s.pending != 0) {
        TrnTaskNextKey(&s);
        order.push_back(s.currentList);
        TrnTaskFinish(&s, s.currentList);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));

    // Cancelling the current list's only tasks moves on at once.
    TrnTaskAdd(&s, TRN_TASK_BUILD, 11, 2, 2);
    TrnTaskAdd(&s, TRN_TASK_BUILD, 11, 2, 2);
    TrnTaskAdd(&s, TRN_TASK_LIGHT, 11, 3, 3);
    TrnTaskNextKey(&s);
    TrnTaskCancel(&s, TRN_TASK_BUILD, 2, 2);
    EXPECT_EQ(s.currentList, uint32_t(TRN_TASK_LIGHT));
    EXPECT_EQ(s.pending, 1u);
    TrnTaskDestroy(&s);
}

TEST(TrnTaskTest, WrongKindsDie)
{
    TrnTaskState s;
    TrnTaskInit(&s);
    KV_EXPECT_ASSERTS("TrnTask\\.cpp", ".*", TrnTaskAdd(&s, TRN_TASK_DECIMATE, 1, 0, 0));
    KV_EXPECT_ASSERTS("TrnTask\\.cpp", ".*", TrnTaskAdd(&s, 5, 1, 0, 0));
    KV_EXPECT_ASSERTS("TrnTask\\.cpp", ".*", TrnTaskAddDecimate(&s, TRN_TASK_BUILD, 1));
    TrnTaskDestroy(&s);
}

// 2000 random sequences of adds, cancels, finishes and budgeted runs give
// the same runs as the Python model of the scheduler.
TEST(TrnTaskTest, RandomSequencesMatchThePythonModel)
{
    std::mt19937 rng(20261214);
    std::ostringstream ops, mine;
    for (int seq = 0; seq < 2000; ++seq) {
        TrnTaskState s;
        TrnTaskInit(&s);
        ops << "S\n";
        mine << "= " << s.currentList << ' ' << s.currentKey << ' ' << s.pending << '\n';
        uint32_t key = rng() % 3;
        const int count = 5 + int(rng() % 60);
        for (int i = 0; i < count; ++i) {
            if (rng() % 4 == 0)
                key += 1 + rng() % 2;
            const uint32_t what = rng() % 100;
            const uint32_t cx = rng() % 4, cy = rng() % 4;
            if (what < 50) {
                static const uint32_t kKinds[4] = {0, 1, 3, 4};
                const uint32_t kind = kKinds[rng() % 4];
                TrnTaskAdd(&s, kind, key, cx, cy);
                ops << "A " << kind << ' ' << key << ' ' << cx << ' ' << cy << '\n';
            } else if (what < 58) {
                TrnTaskAddDecimate(&s, TRN_TASK_DECIMATE, key);
                ops << "D " << key << '\n';
            } else if (what < 70) {
                static const uint32_t kLists[4] = {0, 1, 3, 4};
                const uint32_t list = kLists[rng() % 4];
                TrnTaskCancel(&s, list, cx, cy);
                ops << "C " << list << ' ' << cx << ' ' << cy << '\n';
            } else if (what < 76) {
                const uint32_t list = rng() % 5;
                if (!TrnTaskHead(&s, list))
                    continue;
                TrnTaskFinish(&s, list);
                ops << "F " << list << '\n';
            } else {
                int64_t budget = int64_t(rng() % 4000);
                ops << "R " << budget << '\n';
                mine << 'R';
                while (s.pending != 0) {
                    const uint32_t k = TrnTaskNextKey(&s);
                    const uint32_t list = s.currentList;
                    const TrnTaskRec* task = TrnTaskHead(&s, list);
                    ASSERT_NE(task, nullptr);
                    bool paid = false;
                    switch (list) {
                    case TRN_TASK_BUILD: paid = TrnTaskPay(TRN_COST_BUILD1_ANALYSE, &budget, 0); break;
                    case TRN_TASK_PREDECIMATE: paid = TrnTaskPay(TRN_COST_PREDECIMATE, &budget, 0); break;
                    case TRN_TASK_DECIMATE: paid = TrnTaskPay(TRN_COST_DECIMATE_CHUNK, &budget, task->key * 97 % 1500); break;
                    case TRN_TASK_LIGHT: paid = TrnTaskPay(TRN_COST_LIGHT, &budget, 0); break;
                    default: paid = TrnTaskPay(TRN_COST_INDEX_LIST, &budget, task->cy); break;
                    }
                    if (!paid)
                        break;
                    mine << ' ' << list << ':' << task->cx << ':' << task->cy << ':' << k;
                    TrnTaskFinish(&s, list);
                }
                mine << '\n';
            }
            mine << "= " << s.currentList << ' ' << s.currentKey << ' ' << s.pending << '\n';
        }
        TrnTaskDestroy(&s);
    }
    const std::string model = trntest::RunModel("trn_task_model.py", ops.str());
    ASSERT_FALSE(model.empty());
    // The first differing line names the place.
    std::istringstream a(mine.str()), b(model);
    std::string la, lb;
    for (int line = 1; std::getline(a, la); ++line) {
        ASSERT_TRUE(bool(std::getline(b, lb))) << "model ended at line " << line;
        ASSERT_EQ(la, lb) << "line " << line;
    }
    EXPECT_FALSE(bool(std::getline(b, lb)));
}

// ---------------------------------------------------------------------------
// Costs.

TEST(TrnTaskTest, CostsOfEveryKindOfWork)
{
    struct Case {
        uint32_t kind, s, cost;
    };
    const Case cases[] = {
        {TRN_COST_BUILD0, 0, 120},          {TRN_COST_BUILD0_CELLS, 0, 1000},
        {TRN_COST_BUILD1, 0, 100},          {TRN_COST_BUILD1_CELLS, 0, 130},
        {TRN_COST_BUILD1_ANALYSE, 0, 970},  {TRN_COST_BUILD1_ANALYSE_CELLS, 0, 1000},
        {TRN_COST_PREDECIMATE, 0, 45},      {TRN_COST_DECIMATE_CHUNK, 1, 201},
        {TRN_COST_DECIMATE_CHUNK, 100, 339}, {TRN_COST_DECIMATE_CHUNK, 800, 1000},   // 1319 capped
        {TRN_COST_DECIMATE_CHUNK, 570, 997}, {TRN_COST_DECIMATE_EDGE, 0, 5},
        {TRN_COST_INDEX_LIST, 1, 101},      {TRN_COST_INDEX_LIST, 900, 1000},
        {TRN_COST_INDEX_LIST, 2000, 1000},  {TRN_COST_LIGHT, 0, 1000},
    };
    EXPECT_EQ((800u * 1433u + 204800u) >> 10, 1319u);
    for (const Case& c : cases) {
        EXPECT_EQ(TrnTaskCost(c.kind, c.s), c.cost) << c.kind << " s " << c.s;
        int64_t budget = int64_t(c.cost) - 1;
        EXPECT_FALSE(TrnTaskPay(c.kind, &budget, c.s));
        EXPECT_EQ(budget, int64_t(c.cost) - 1) << "a step that cannot pay leaves the budget";
        budget = int64_t(c.cost) + 7;
        EXPECT_TRUE(TrnTaskPay(c.kind, &budget, c.s));
        EXPECT_EQ(budget, 7);
    }
    int64_t budget = 5;
    KV_EXPECT_ASSERTS("TrnUpdate\\.cpp", ".*", TrnTaskPay(TRN_COST_KINDS, &budget, 0));
}

// Build step 1 of an analysed cells chunk costs 1000: a frame of 3000 runs
// three, and the fourth stays at the head.
TEST(TrnUpdateTest, BudgetBoundsTheStepsOfAFrame)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(8);
    ITerrain* t = terrain.t;
    for (uint32_t cx = 0; cx < 4; ++cx) {
        terrain.Built(cx, 0, TRN_CHUNK_CELLS | TRN_CHUNK_ANALYSE | TRN_CHUNK_BUILDING);
        TrnTaskAdd(&t->tasks, TRN_TASK_BUILD, 1, cx, 0);
    }
    for (TrnTaskRec* task = TrnTaskHead(&t->tasks, TRN_TASK_BUILD); task;
         task = ListNextT(&t->tasks.lists[TRN_TASK_BUILD].list, task))
        task->step = 1;
    TrnUpdateRun(t, 3);
    EXPECT_EQ(rec.Steps(), "0.1@0,0=1000 0.1@1,0=1000 0.1@2,0=1000");
    const TrnTaskRec* head = TrnTaskHead(&t->tasks, TRN_TASK_BUILD);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->cx, 3u);
    EXPECT_EQ(head->step, 1u);
    EXPECT_TRUE(terrain.Rec(3, 0)->flags & TRN_CHUNK_ANALYSE);
    EXPECT_EQ(rec.analysed, 3u);

    // An unknown texture step is an assertion.
    terrain.Built(6, 6);
    TrnTaskAdd(&t->tasks, TRN_TASK_TEXTURE, 0, 6, 6);
    TrnTaskHead(&t->tasks, TRN_TASK_TEXTURE)->step = 6;
    KV_EXPECT_ASSERTS("TrnUpdate\\.cpp", "!\"Texture step\"", TrnUpdateRun(t, 5000));
    TrnTaskHead(&t->tasks, TRN_TASK_TEXTURE)->step = 0;
}

// ---------------------------------------------------------------------------
// The window.

TEST(TrnUpdateTest, RadiusFromTheHeader)
{
    const std::pair<float, uint32_t> cases[] = {
        {0.0f, 3}, {25000.0f, 8}, {3072.0f * 2.5f, 3}, {3072.0f * 4.5f, 4}, {3072.0f * 5.5f, 6}, {40000.0f, 13}};
    for (auto [units, radius] : cases) {
        TrnUpdateState u{};
        TrnUpdateCreate(&u);
        EXPECT_EQ(u.radius, 8u);
        TrnUpdateSetRadius(&u, units);
        EXPECT_EQ(u.radius, radius) << units;
        TrnUpdateDestroy(&u);
    }
    // A radius of 3 gives a 7 x 7 window.
    Recorder rec;
    SeamScope seams;
    Terrain terrain(24);
    terrain.Frame(10.25f, 10.25f, 0);
    EXPECT_EQ(Window(terrain.t), (std::vector<uint32_t>{7, 7, 14, 14}));
    // At the grid's corner the window is clipped.
    terrain.Frame(0.25f, 23.75f, 0);
    EXPECT_EQ(Window(terrain.t), (std::vector<uint32_t>{0, 20, 4, 24}));
    // Outside the grid it is empty, stored as zeros, and nothing is left.
    terrain.Frame(-20.0f, -20.0f, 0);
    EXPECT_EQ(Window(terrain.t), (std::vector<uint32_t>{0, 0, 0, 0}));
    for (uint32_t cy = 0; cy < 24; ++cy)
        for (uint32_t cx = 0; cx < 24; ++cx)
            ASSERT_EQ(terrain.Rec(cx, cy), nullptr);
    // Only the Decimate tasks, which name no chunk, are left.
    EXPECT_EQ(terrain.t->tasks.pending, terrain.t->tasks.lists[TRN_TASK_DECIMATE].count);
}

TEST(TrnUpdateTest, CameraCellsChunksAndTheSlidingWindow)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(24);
    ITerrain* t = terrain.t;
    TrnUpdateEnable(t, 0);   // tracking only
    // The creation applied the preferences, which may have counted a generation.
    const uint32_t g = t->update.generation;
    terrain.Frame(10.1f, 10.1f, 1);
    EXPECT_EQ(Window(t), (std::vector<uint32_t>{7, 7, 14, 14}));
    EXPECT_EQ(t->update.generation, g + 1);
    EXPECT_EQ(t->tasks.pending, 49u * 3 + 1);
    for (uint32_t cy = 7; cy < 14; ++cy)
        for (uint32_t cx = 7; cx < 14; ++cx)
            ASSERT_TRUE(terrain.Rec(cx, cy) && (terrain.Rec(cx, cy)->flags & TRN_CHUNK_BUILD_QUEUED));
    EXPECT_EQ(t->update.view[2], 3u);

    // Within one 1536-unit cell only the budget changes.
    t->update.flags &= ~TRN_UPDATE_VIEW_CHANGED;
    terrain.Frame(10.3f, 10.3f, 1);
    EXPECT_EQ(t->update.generation, g + 1);
    EXPECT_FALSE(t->update.flags & TRN_UPDATE_VIEW_CHANGED);
    EXPECT_EQ(t->update.moveBudget, 3u);
    EXPECT_EQ(t->tasks.pending, 49u * 3 + 1);

    // Into the next cell of the same chunk: a generation and a view change.
    terrain.Frame(10.6f, 10.3f, 1);
    EXPECT_EQ(t->update.generation, g + 2);
    EXPECT_TRUE(t->update.flags & TRN_UPDATE_VIEW_CHANGED);
    EXPECT_EQ(Window(t), (std::vector<uint32_t>{7, 7, 14, 14}));

    // Across a chunk border: one column released, one queued.
    terrain.Frame(11.1f, 10.3f, 1);
    EXPECT_EQ(t->update.generation, g + 3);
    EXPECT_EQ(Window(t), (std::vector<uint32_t>{8, 7, 15, 14}));
    for (uint32_t cy = 7; cy < 14; ++cy) {
        EXPECT_EQ(terrain.Rec(7, cy), nullptr);
        EXPECT_TRUE(terrain.Rec(14, cy)->flags & TRN_CHUNK_BUILD_QUEUED);
    }
    // Seven chunks' three tasks went, seven chunks' three and a Decimate came.
    EXPECT_EQ(t->tasks.pending, 49u * 3 + 2);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_BUILD].count, 49u);

    // Down and right at once: one column and one row each way.
    terrain.Frame(12.1f, 11.1f, 1);
    EXPECT_EQ(Window(t), (std::vector<uint32_t>{9, 8, 16, 15}));
    uint32_t records = 0;
    for (uint32_t cy = 0; cy < 24; ++cy)
        for (uint32_t cx = 0; cx < 24; ++cx)
            records += terrain.Rec(cx, cy) != nullptr;
    EXPECT_EQ(records, 49u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_BUILD].count, 49u);
    EXPECT_TRUE(rec.steps.empty()) << "suspended: no step ran";
}

TEST(TrnUpdateTest, MovementBudget)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(24);
    ITerrain* t = terrain.t;
    terrain.Frame(10.1f, 10.1f, 1);   // the first frame is a jump from far away
    EXPECT_EQ(t->update.moveBudget, 3u) << "the run after the jump spent it";
    EXPECT_FALSE(rec.steps.empty());

    // A jump of 2000 units sets 5000, which falls back to 3 after the next run.
    terrain.Frame(10.1f + 2000.0f / 3072.0f, 10.1f, 0);
    EXPECT_EQ(t->update.moveBudget, 5000u);
    // A frame without a run keeps the larger need.
    terrain.Frame(10.1f + 2010.0f / 3072.0f, 10.1f, 0);
    EXPECT_EQ(t->update.moveBudget, 5000u);
    terrain.Frame(10.1f + 2020.0f / 3072.0f, 10.1f, 1);
    EXPECT_EQ(t->update.moveBudget, 3u);
    EXPECT_FALSE(t->update.flags & TRN_UPDATE_KEEP_BUDGET);

    // A near-pending chunk towards the camera cell's corner raises it to 10;
    // one on the other side does not.
    const uint32_t ccx = uint32_t(t->update.cameraChunk[0]), ccy = uint32_t(t->update.cameraChunk[1]);
    for (uint32_t cy = 0; cy < 24; ++cy)
        for (uint32_t cx = 0; cx < 24; ++cx)
            if (TrnChunkRec* r = terrain.Rec(cx, cy))
                r->flags &= ~TRN_CHUNK_NEAR_PENDING;
    terrain.Rec(ccx + 1, ccy)->flags |= TRN_CHUNK_NEAR_PENDING;
    const float fx = float(ccx), fy = float(ccy);
    TrnUpdateEnable(t, 0);
    terrain.Frame(fx + 0.5f, fy + 0.5f, 1);
    struct Case {
        float x, y;
        uint32_t budget;
    };
    const Case cases[] = {{0.3f, 0.3f, 3}, {0.7f, 0.3f, 10}, {0.7f, 0.7f, 10}, {0.3f, 0.7f, 3}};
    for (const Case& c : cases) {
        terrain.Frame(fx + c.x, fy + c.y, 1);
        EXPECT_EQ(t->update.moveBudget, c.budget) << c.x << "," << c.y;
        EXPECT_EQ(bool(t->update.flags & TRN_UPDATE_NEAR_PENDING), c.budget == 10);
    }
}

// ---------------------------------------------------------------------------
// Classification and the view review.

TEST(TrnUpdateTest, ClassificationByDistanceAndDetail)
{
    Terrain terrain(8);
    ITerrain* t = terrain.t;
    struct Case {
        uint32_t detail;
        float distance;
        int32_t level;
        uint32_t result;
        uint32_t flags;   // of NEAR, CELLS, NEAR_PENDING
    };
    // Fresh records (previous level -1).
    const Case cases[] = {
        {0, 1600.0f, 1, 2, 0},
        {2, 1600.0f, 0, 1, TRN_CHUNK_NEAR | TRN_CHUNK_CELLS | TRN_CHUNK_NEAR_PENDING},
        {0, 0.0f, 0, 2, TRN_CHUNK_NEAR},
        {4, 0.0f, 0, 1, TRN_CHUNK_NEAR | TRN_CHUNK_CELLS | TRN_CHUNK_NEAR_PENDING},
        {1, 1535.0f, 0, 2, TRN_CHUNK_NEAR},
        {3, 3100.0f, 1, 2, 0},
        {2, 8000.0f, 2, 2, 0},
        {2, 50000.0f, 3, 2, 0},
    };
    const uint32_t kNear = TRN_CHUNK_NEAR | TRN_CHUNK_CELLS | TRN_CHUNK_NEAR_PENDING;
    for (const Case& c : cases) {
        TrnChunkRec* rec = terrain.Built(4, 4);
        t->tex.detail = c.detail;
        // East of the chunk by the distance, level with its middle.
        const float camera[3] = {rec->x + 3072.0f + c.distance, rec->y - 1536.0f, 0.0f};
        uint32_t result = 9;
        TrnChunkClassify(t, rec, camera, &result);
        EXPECT_EQ(rec->distance, c.distance);
        EXPECT_EQ(rec->textureLevel, c.level) << c.detail << " " << c.distance;
        EXPECT_EQ(result, c.result) << c.detail << " " << c.distance;
        EXPECT_EQ(rec->flags & kNear, c.flags) << c.detail << " " << c.distance;
        TrnChunkRelease(&t->chunks, 4, 4);
    }

    // Under detail 2: a near chunk moving away asks for a rebuild, a level
    // change alone for textures, the same level for nothing; a cells chunk
    // coming near again is not near-pending.
    t->tex.detail = 2;
    TrnChunkRec* rec = terrain.Built(4, 4);
    uint32_t result = 0;
    const float x = rec->x + 3072.0f, y = rec->y - 1536.0f;
    const float steps[][2] = {{100.0f, 1}, {1600.0f, 0}, {3200.0f, 1}, {7000.0f, 2}, {7100.0f, 0}};
    for (const auto& s : steps) {
        const float camera[3] = {x + s[0], y, 0.0f};
        TrnChunkClassify(t, rec, camera, &result);
        EXPECT_EQ(result, uint32_t(s[1])) << s[0];
    }
    rec->flags |= TRN_CHUNK_CELLS;
    const float near[3] = {x, y, 0.0f};
    TrnChunkClassify(t, rec, near, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_FALSE(rec->flags & TRN_CHUNK_NEAR_PENDING);
}

TEST(TrnUpdateTest, ReviewQueuesByResult)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(24);
    ITerrain* t = terrain.t;
    t->tex.detail = 2;
    TrnUpdateEnable(t, 0);
    terrain.Frame(10.5f, 10.5f, 1);
    // Only three chunks of the window are built: a far one at level 1, one
    // that will come near, one that stays.
    TrnUpdateRelease(t, t->update.window);
    const uint32_t window[4] = {0, 0, 14, 14};
    std::memcpy(t->update.window, window, sizeof(window));
    TrnChunkRec* far = terrain.Built(13, 10);
    TrnChunkRec* near = terrain.Built(12, 10);
    TrnChunkRec* same = terrain.Built(0, 0);
    uint32_t result = 0;
    float camera[3];
    terrain.At(10.5f, 10.5f, camera);
    for (TrnChunkRec* r : {far, near, same})
        TrnChunkClassify(t, r, camera, &result);
    ASSERT_EQ(far->textureLevel, 2);
    ASSERT_EQ(same->textureLevel, 3);
    // The camera moves east by a chunk.
    terrain.At(11.5f, 10.5f, t->update.camera);
    const uint32_t before = t->tasks.pending;
    TrnUpdateReview(t);
    EXPECT_FALSE(t->update.flags & TRN_UPDATE_VIEW_CHANGED);
    EXPECT_EQ(far->textureLevel, 1);
    EXPECT_EQ(far->flags & (TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_TEXTURE_QUEUED), TRN_CHUNK_TEXTURE_QUEUED);
    EXPECT_EQ(near->flags & (TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_TEXTURE_QUEUED | TRN_CHUNK_CELLS),
              TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_TEXTURE_QUEUED | TRN_CHUNK_CELLS);
    EXPECT_FALSE(same->flags & TRN_CHUNK_TEXTURE_QUEUED);
    // Every built chunk gets a Predecimate; one Decimate follows.
    for (TrnChunkRec* r : {far, near, same})
        EXPECT_TRUE(r->flags & TRN_CHUNK_PREDECIMATE_QUEUED);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_BUILD].count, 1u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_TEXTURE].count, 2u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_PREDECIMATE].count, 3u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_DECIMATE].count, 2u) << "the entering window's and the review's";
    EXPECT_EQ(t->tasks.pending - before, 7u);
}

// ---------------------------------------------------------------------------
// Release.

TEST(TrnUpdateTest, ReleaseEndsTheChunksTasks)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(8);
    ITerrain* t = terrain.t;
    TrnChunkRec* west = terrain.Built(2, 3);
    TrnChunkRec* north = terrain.Built(3, 2);
    TrnChunkRec* a = terrain.Built(3, 3, TRN_CHUNK_BUILDING | TRN_CHUNK_PREDECIMATE_QUEUED | TRN_CHUNK_LIGHT_QUEUED);
    ASSERT_EQ(west->neighbours[1], a);
    west->edgeSides = 0x3;
    north->edgeSides = 0x9;
    TrnTaskAdd(&t->tasks, TRN_TASK_BUILD, 1, 3, 3);
    TrnTaskHead(&t->tasks, TRN_TASK_BUILD)->step = 1;
    TrnTaskAdd(&t->tasks, TRN_TASK_BUILD, 1, 2, 3);
    TrnTaskAdd(&t->tasks, TRN_TASK_PREDECIMATE, 1, 2, 3);
    TrnTaskAdd(&t->tasks, TRN_TASK_PREDECIMATE, 1, 3, 3);
    TrnTaskAdd(&t->tasks, TRN_TASK_LIGHT, 1, 3, 3);
    t->update.swapList.Add(TrnChunkPos{2, 3});
    t->update.swapList.Add(TrnChunkPos{3, 3});
    t->update.swapList.Add(TrnChunkPos{3, 2});
    a->flags |= TRN_CHUNK_SWAP_LISTED;
    west->flags |= TRN_CHUNK_SWAP_LISTED;
    north->flags |= TRN_CHUNK_SWAP_LISTED;

    const uint32_t rect[4] = {3, 3, 4, 4};
    TrnUpdateRelease(t, rect);
    EXPECT_EQ(terrain.Rec(3, 3), nullptr);
    // The Build at step 1 finished, the queued Predecimate and Light cancelled.
    ASSERT_NE(TrnTaskHead(&t->tasks, TRN_TASK_BUILD), nullptr);
    EXPECT_EQ(TrnTaskHead(&t->tasks, TRN_TASK_BUILD)->cx, 2u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_PREDECIMATE].count, 1u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_LIGHT].count, 0u);
    EXPECT_EQ(t->tasks.pending, 2u);
    ASSERT_EQ(t->update.swapList.Count(), 2u);
    EXPECT_EQ(t->update.swapList[0].cx, 2u);
    EXPECT_EQ(t->update.swapList[1].cy, 2u);
    // Built neighbours lose their pointers and the edge work of that side.
    EXPECT_EQ(west->neighbours[1], nullptr);
    EXPECT_EQ(west->edgeSides, 0x1);
    EXPECT_EQ(north->neighbours[3], nullptr);
    EXPECT_EQ(north->edgeSides, 0x1);

    // A chunk whose texture task is at step 3: the texturing stops and the
    // task goes.
    TrnChunkRec* b = terrain.Built(5, 5, TRN_CHUNK_TEXTURING);
    (void)b;
    TrnTaskAdd(&t->tasks, TRN_TASK_TEXTURE, 1, 5, 5);
    TrnTaskHead(&t->tasks, TRN_TASK_TEXTURE)->step = 3;
    const uint32_t rect2[4] = {4, 4, 6, 6};
    TrnUpdateRelease(t, rect2);
    EXPECT_EQ(rec.stopped, (std::vector<uint32_t>{5 * 100 + 5}));
    EXPECT_EQ(t->tasks.lists[TRN_TASK_TEXTURE].count, 0u);
    EXPECT_EQ(rec.forgotten, 2u);

    // A swap-listed chunk missing from the swap list is an assertion.
    TrnChunkRec* c = terrain.Built(6, 6, TRN_CHUNK_SWAP_LISTED);
    (void)c;
    const uint32_t rect3[4] = {6, 6, 7, 7};
    KV_EXPECT_ASSERTS("TrnUpdate\\.cpp", ".*", TrnUpdateRelease(t, rect3));
    terrain.Rec(6, 6)->flags &= ~TRN_CHUNK_SWAP_LISTED;
}

// ---------------------------------------------------------------------------
// Setters, flush, invalidation and the preferences.

TEST(TrnUpdateTest, BudgetSettingsAndSuspension)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(24);
    ITerrain* t = terrain.t;
    EXPECT_EQ(t->update.prefBudget, 3u);
    const uint32_t budgets[3] = {3000, 5000, 5000000};
    for (uint32_t s = 0; s < 3; ++s) {
        TrnUpdateSetBudget(t, s);
        EXPECT_EQ(t->update.prefBudget, budgets[s]);
    }
    KV_EXPECT_ASSERTS("TrnUpdate\\.cpp", ".*", TrnUpdateSetBudget(t, 3));
    TrnUpdateSetBudget(t, 0);
    // Every entry asserts a terrain that is not busy.
    const float camera[3] = {0, 0, 0};
    TArray<HGrModel> models;
    KV_EXPECT_ASSERTS("TrnUpdate\\.cpp", "t->busy == 0", t->busy = 1; TrnUpdateFrame(t, camera, nullptr, 1));
    KV_EXPECT_ASSERTS("TrnUpdate\\.cpp", "t->busy == 0", t->busy = 1; TrnUpdateCollectModels(t, 0, &models));
    KV_EXPECT_ASSERTS("TrnUpdate\\.cpp", "t->busy == 0", t->busy = 1; TrnUpdateEnable(t, 1));
    KV_EXPECT_ASSERTS("TrnPrefsApply\\.cpp", "terrain->busy == 0", t->busy = 1; TrnPrefsApply(t));

    // Suspended: the camera is tracked, no task runs.
    TrnUpdateEnable(t, 0);
    terrain.Frame(10.5f, 10.5f, 1);
    EXPECT_EQ(t->update.cameraChunk[0], 10);
    EXPECT_NE(t->tasks.pending, 0u);
    TrnUpdateRun(t, 0);
    EXPECT_TRUE(rec.steps.empty());
    TrnUpdateEnable(t, 7);
    // Setting 0 gives 3000000 units: every task of the 7 x 7 window runs.
    TrnUpdateRun(t, 0);
    EXPECT_EQ(t->tasks.pending, 0u);
    EXPECT_EQ(t->update.generation, 0u);
    EXPECT_EQ(t->update.lastKey, 0xffffffffu);
    EXPECT_TRUE(t->update.swapList.Empty()) << "the last generation's chunks are swapped";
    EXPECT_EQ(rec.swapped, 49u);
    for (uint32_t cy = 7; cy < 14; ++cy)
        for (uint32_t cx = 7; cx < 14; ++cx)
            ASSERT_EQ(terrain.Rec(cx, cy)->flags & (TRN_CHUNK_BUILT | TRN_CHUNK_ALL_SIDES | 0x1e0000u),
                      TRN_CHUNK_BUILT);
}

TEST(TrnUpdateTest, FlushRunsUntilTheFirstDecimation)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(24);
    ITerrain* t = terrain.t;
    terrain.Frame(10.5f, 10.5f, 0);
    TrnUpdateRun(t, 1);   // spends the first frame's jump budget
    ASSERT_EQ(t->update.moveBudget, 3u);
    TrnUpdateEnable(t, 0);
    const uint32_t flags = t->update.flags;
    TrnChunkRec* chunk = terrain.Rec(10, 10);
    ASSERT_TRUE(chunk->flags & TRN_CHUNK_ALL_SIDES);
    TrnUpdateFlushChunk(t, chunk, 3);
    EXPECT_FALSE(chunk->flags & TRN_CHUNK_ALL_SIDES);
    EXPECT_EQ(t->update.flags, flags);
    // It stopped at the decimation that reached the chunk: the texturing of
    // the window is still pending.
    EXPECT_NE(t->tasks.lists[TRN_TASK_TEXTURE].count, 0u);

    // A chunk no task will decimate does not hold the caller.
    TrnChunkRec* lone = terrain.Built(0, 0);
    const size_t steps = rec.steps.size();
    TrnUpdateEnable(t, 1);
    while (t->tasks.pending != 0)
        TrnUpdateRun(t, 3);
    EXPECT_GT(rec.steps.size(), steps);
    TrnUpdateFlushChunk(t, lone, 3);
    EXPECT_TRUE(lone->flags & TRN_CHUNK_ALL_SIDES);
}

TEST(TrnUpdateTest, InvalidationAndRebuild)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(8);
    ITerrain* t = terrain.t;
    TrnChunkRec* cells = terrain.Built(1, 1, TRN_CHUNK_CELLS);
    TrnChunkRec* plain = terrain.Built(2, 1);
    TrnChunkRec* textured = terrain.Built(3, 1, TRN_CHUNK_TEXTURE_QUEUED);
    const uint32_t rect[4] = {0, 0, 4, 2};
    const uint32_t g = t->update.generation;
    TrnUpdateInvalidate(t, rect, 1);
    EXPECT_EQ(t->update.generation, g + 1);
    EXPECT_EQ(cells->flags & 0x1e0000u,
              TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_PREDECIMATE_QUEUED | TRN_CHUNK_TEXTURE_QUEUED);
    EXPECT_EQ(plain->flags & 0x1e0000u, TRN_CHUNK_TEXTURE_QUEUED);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_BUILD].count, 1u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_PREDECIMATE].count, 1u);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_TEXTURE].count, 2u) << "the queued one is not queued again";
    EXPECT_EQ(t->tasks.lists[TRN_TASK_DECIMATE].count, 1u);
    TrnUpdateInvalidate(t, rect, 2);
    EXPECT_EQ(t->update.generation, g + 2);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_LIGHT].count, 3u);
    EXPECT_TRUE(textured->flags & TRN_CHUNK_LIGHT_QUEUED);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_DECIMATE].count, 1u);

    // A rebuild queues its rectangle as entering (bit 0 analyses, bit 1
    // lights) and re-textures the two columns to its right in the window.
    const uint32_t window[4] = {0, 0, 8, 8};
    std::memcpy(t->update.window, window, sizeof(window));
    TrnChunkRec* right1 = terrain.Built(5, 5);
    TrnChunkRec* right2 = terrain.Built(6, 4);
    TrnChunkRec* right3 = terrain.Built(7, 5);
    const uint32_t area[4] = {4, 4, 5, 6};
    TrnUpdateRebuild(t, area, 3);
    EXPECT_EQ(t->update.generation, g + 3);
    for (uint32_t cy = 4; cy < 6; ++cy)
        EXPECT_EQ(terrain.Rec(4, cy)->flags & (TRN_CHUNK_LIGHT_QUEUED | TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_ANALYSE),
                  TRN_CHUNK_LIGHT_QUEUED | TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_ANALYSE);
    EXPECT_TRUE(right1->flags & TRN_CHUNK_TEXTURE_QUEUED);
    EXPECT_TRUE(right2->flags & TRN_CHUNK_TEXTURE_QUEUED);
    EXPECT_FALSE(right3->flags & TRN_CHUNK_TEXTURE_QUEUED);
    EXPECT_EQ(t->tasks.lists[TRN_TASK_DECIMATE].count, 2u);
}

TEST(TrnUpdateTest, PreferencesApplyOnlyAChangedDetail)
{
    Recorder rec;
    SeamScope seams;
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_TEXTURE_DETAIL), 3u);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_SETTING), 2u);
    Terrain terrain(24);
    ITerrain* t = terrain.t;
    EXPECT_EQ(t->tex.detail, 3u) << "a new terrain adopts the preference";
    terrain.Frame(10.5f, 10.5f, 0);
    while (t->tasks.pending != 0)
        TrnUpdateRun(t, 5000000);
    const uint32_t generation = t->update.generation;
    rec.steps.clear();
    EXPECT_EQ(TrnPrefsApply(t), 3u);
    EXPECT_TRUE(rec.steps.empty());
    EXPECT_EQ(t->update.generation, generation);

    TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 0);
    TrnPrefsSet(TRN_PREF_SETTING, 3);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_SETTING), 3u);
    EXPECT_EQ(TrnPrefsApply(t), 0u);
    EXPECT_EQ(t->tex.detail, 0u);
    // The whole window was queued again and one run of 5000000 units did it all.
    EXPECT_EQ(t->tasks.pending, 0u);
    EXPECT_EQ(rec.Count(TRN_TASK_BUILD, 0), 49u);
    EXPECT_EQ(rec.Count(TRN_TASK_TEXTURE, 5), 49u);
    EXPECT_FALSE(terrain.Rec(10, 10)->flags & TRN_CHUNK_CELLS) << "detail 0: no per-cell chunks";
    TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 3);
    TrnPrefsSet(TRN_PREF_SETTING, 2);
    KV_EXPECT_ASSERTS("TrnPrefs\\.cpp", ".*", TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 5));
    KV_EXPECT_ASSERTS("TrnPrefs\\.cpp", ".*", TrnPrefsSet(TRN_PREF_SETTING, 4));
    KV_EXPECT_ASSERTS("TrnPrefs\\.cpp", ".*", TrnPrefsGet(0));
}

// ---------------------------------------------------------------------------
// Collected models.

class CFakeModel : public CRefCounted {};

HGrModel FakeModel()
{
    return HandleCreate(new CFakeModel, u"HGrModel", HANDLE_KEY_NONE, nullptr, nullptr);
}

TEST(TrnUpdateTest, CollectsTheModelsTheMaskShows)
{
    Recorder rec;
    SeamScope seams;
    Terrain terrain(24, 10.0f * 3072.0f);   // radius 10: wider than the mask
    ITerrain* t = terrain.t;
    TrnUpdateEnable(t, 0);
    terrain.Frame(11.5f, 11.5f, 1);
    ASSERT_EQ(Window(t), (std::vector<uint32_t>{1, 1, 22, 22}));
    std::vector<uint32_t>& mask = rec.mask;
    mask.assign(17, 0xffffffffu);
    mask[8 + 0] = 1u << (8 + 0);          // row dy 0: only the camera chunk
    mask[8 - 1] = 1u << (8 + 2);          // row dy -1: dx 2
    HGrModel models[5];
    struct Place {
        uint32_t cx, cy;
        bool border;
    };
    const Place places[5] = {{11, 11, false}, {13, 10, true}, {12, 11, false}, {20, 11, false}, {1, 1, false}};
    for (uint32_t i = 0; i < 5; ++i) {
        TrnChunkRec* r = terrain.Rec(places[i].cx, places[i].cy);
        r->flags |= TRN_CHUNK_BUILT;
        models[i] = FakeModel();
        r->model = HandleDuplicate(models[i]);
        if (places[i].border)
            r->borderModel = HandleDuplicate(models[i]);
    }
    // A chunk whose bit is set but which is not built is left out.
    TArray<HGrModel> out;
    TrnUpdateCollectModels(t, 1, &out);
    ASSERT_EQ(out.Count(), 3u);
    // The records hold their own handles to the models.
    EXPECT_EQ(HandleGet(out[0], 0), HandleGet(models[1], 0));
    EXPECT_EQ(HandleGet(out[1], 0), HandleGet(models[1], 0));
    EXPECT_EQ(HandleGet(out[2], 0), HandleGet(models[0], 0));
    EXPECT_EQ(rec.maskCalls, (std::vector<uint32_t>{1 * 10 + 4}));
    EXPECT_EQ(rec.borders, 2u);
    // No mask: nothing is drawn.
    rec.noMask = true;
    out.Shrink(0);
    TrnUpdateCollectModels(t, 0, &out);
    EXPECT_EQ(out.Count(), 0u);
    for (HGrModel m : models)
        HandleClose(m);
}

// ---------------------------------------------------------------------------
// End to end: a terrain from the writer, a camera path of 40 seconds at 300
// units a second, frame by frame against the Python model of the update.

// Where the path is after d units: along straight legs (chunk coordinates).
void PathAt(float d, float* fx, float* fy)
{
    static const float kLegs[][2] = {{3.4f, 3.3f}, {5.2f, 3.45f}, {5.0f, 5.5f}, {3.2f, 5.9f}};
    float x = kLegs[0][0], y = kLegs[0][1];
    for (size_t i = 1; i < sizeof(kLegs) / sizeof(kLegs[0]); ++i) {
        const float lx = (kLegs[i][0] - x) * 3072.0f, ly = (kLegs[i][1] - y) * 3072.0f;
        const float len = std::sqrt(lx * lx + ly * ly);
        if (d <= len) {
            *fx = x + lx / 3072.0f * d / len;
            *fy = y + ly / 3072.0f * d / len;
            return;
        }
        d -= len;
        x = kLegs[i][0];
        y = kLegs[i][1];
    }
    *fx = x;
    *fy = y;
}

TEST(TrnUpdateTest, CameraPathMatchesTheModelFrameByFrame)
{
    trntest::ToolRun tool(R"(
w = h = 256
t = T.Terrain(w, h, T.sine_ridge(w, h))
t.radius_bits = 2
open(os.path.join(OUT, 'unpacked.bin'), 'wb').write(t.unpacked())
)");
    ASSERT_TRUE(tool.ok()) << "python3 with numpy and Tools/TerrainChunk.py";
    const trntest::Bytes body = tool.File("unpacked.bin");
    const float rect[4] = {-4000.0f, 1000.0f, -4000.0f + 256 * 96, 1000.0f + 256 * 96};
    const char16_t noNames[] = {0};
    // Budget setting 0, then the initial budget of 3000 units, which spreads
    // the work over many frames.
    for (const uint32_t setting : {0u, 3u}) {
        Recorder rec;
        SeamScope seams;
        MsProgress progress;
        ITerrain* t = TrnCreate(rect, 0, uint32_t(body.size()), body.data(), noNames, &progress);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->chunksAcross, 8u);
        ASSERT_EQ(t->update.radius, 3u);
        if (setting != 3)
            TrnUpdateSetBudget(t, setting);
        std::ostringstream input;
        input << "T 8 8 " << rect[0] << ' ' << rect[1] << ' ' << rect[2] << ' ' << rect[3] << " 3 "
              << t->update.prefBudget << ' ' << t->tex.detail << '\n';
        std::vector<std::string> lines;
        uint32_t releasedChunks = 0;
        const int kFrames = 40 * 30;
        for (int i = 0; i <= kFrames; ++i) {
            float fx = 0, fy = 0;
            // Halfway, a jump of 2000 units in a frame that runs no tasks.
            PathAt(300.0f * float(i) / 30.0f + (i >= 599 ? 2000.0f : 0.0f), &fx, &fy);
            if (i == kFrames)
                fx = fy = -12.0f;   // last, a jump off the map: everything goes
            float camera[3] = {rect[0] + 3072.0f * fx, rect[3] - 3072.0f * fy, 0.0f};
            const uint32_t run = i % 5 == 4 ? 0 : 1;   // some frames draw without a run
            char line[96];
            std::snprintf(line, sizeof(line), "F %.9g %.9g %u\n", double(camera[0]), double(camera[1]), run);
            input << line;

            const std::vector<uint32_t> before = Window(t);
            rec.events.clear();
            const uint32_t view[3] = {0, 0, 0};
            TrnUpdateFrame(t, camera, view, run);
            const std::vector<uint32_t> after = Window(t);
            std::string joined;
            std::vector<uint32_t> times(64, 0);
            for (const std::string& e : rec.events) {
                joined += (joined.empty() ? "" : " ") + e;
                unsigned x0, y0, x1, y1;
                if (std::sscanf(e.c_str(), "r %u,%u,%u,%u", &x0, &y0, &x1, &y1) == 4)
                    for (uint32_t cy = y0; cy < y1; ++cy)
                        for (uint32_t cx = x0; cx < x1; ++cx)
                            ++times[cy * 8 + cx];
            }
            lines.push_back(joined);
            // Every chunk that left the window was released once, no other.
            for (uint32_t cy = 0; cy < 8; ++cy) {
                for (uint32_t cx = 0; cx < 8; ++cx) {
                    const auto in = [&](const std::vector<uint32_t>& w) {
                        return cx >= w[0] && cx < w[2] && cy >= w[1] && cy < w[3];
                    };
                    ASSERT_EQ(times[cy * 8 + cx], in(before) && !in(after) ? 1u : 0u)
                        << "frame " << i << " chunk " << cx << "," << cy;
                    releasedChunks += times[cy * 8 + cx];
                    ASSERT_EQ(terrain_has(t, cx, cy), in(after)) << "frame " << i << " chunk " << cx << "," << cy;
                }
            }
        }
        EXPECT_GT(releasedChunks, 49u) << "the path moves the window";
        EXPECT_EQ(t->tasks.pending, 0u);
        EXPECT_GT(rec.Count(TRN_TASK_TEXTURE, 5), 49u);
        EXPECT_GT(rec.Count(TRN_TASK_DECIMATE, 1), 0u);

        const std::string model = trntest::RunModel("trn_update_model.py", input.str());
        ASSERT_FALSE(model.empty());
        std::istringstream m(model);
        std::string expect;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_TRUE(bool(std::getline(m, expect))) << "the model ended at frame " << i;
            ASSERT_EQ(lines[i], expect) << "setting " << setting << " frame " << i;
        }
        TrnDestroy(t);
    }
}

}  // namespace
