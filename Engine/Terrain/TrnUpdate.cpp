// TrnUpdate: the camera window, the classification of chunks, the task loop
// and its steps, and the costs they pay.
//
// Invariants:
// - A chunk of the window has a record; a chunk outside it has none. A chunk
//   leaves the window only through TrnUpdateRelease, which first ends every
//   task that names it (a Build or Texture task under way is finished, queued
//   ones are cancelled by the queued flags), so no task reaches a released
//   chunk's work.
// - The queued flags of a record mirror its queued tasks; a task of a kind is
//   only queued when its flag is clear.
// - The swap list holds exactly the chunks with TRN_CHUNK_SWAP_LISTED.
// - The map's view mask has one word per chunk row for the offsets -8 .. 8
//   from the camera chunk. A header radius above 8 makes the window larger:
//   its outer chunks are built and kept, but only those inside the mask's
//   offsets can be drawn.
#include "Engine/Terrain/TrnUpdate.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Terrain/TrnChunkLod.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnLight.h"
#include "Engine/Terrain/TrnTexTask.h"
#include "Engine/Terrain/TrnUpdateGeo.h"

namespace {

// Stored in lastKey while no pass is under way, so that the next task's key counts as a change.
constexpr uint32_t kNoKey = 0xffffffffu;
// TrnUpdateRun multiplies by 1000, so this is the same 5000000 units as the release budget below.
constexpr uint32_t kFlushBudget = 5000;         // thousands
constexpr int64_t kReleaseDecimateBudget = 5000000;   // units
constexpr float kInvChunk = 0.00032552084f;    // 1 / 3072
constexpr uint32_t kQueuedFlags =
    TRN_CHUNK_BUILD_QUEUED | TRN_CHUNK_PREDECIMATE_QUEUED | TRN_CHUNK_LIGHT_QUEUED | TRN_CHUNK_TEXTURE_QUEUED;
// The flags a chunk loses together when TrnChunkClassify finds it out of the near range.
constexpr uint32_t kNearFlags = TRN_CHUNK_NEAR | TRN_CHUNK_CELLS | TRN_CHUNK_NEAR_PENDING;

// The program's own seams: the view mask is the map's; the other modules
// hook in as they are built.
const TrnSeams kProgramSeams = [] {
    // Entries not set below stay null, such as paid and chunkLightTexture; that is why the callers
    // test an entry before they call it.
    TrnSeams s{};
    s.prepareVertices = TrnUpdatePrepareVertices;
    s.analyse = TrnChunkAnalyse;
    s.createGeoset = TrnChunkCreateGeoset;
    s.swap = TrnChunkSwap;
    s.refreshBorder = TrnChunkBorderModel;
    s.predecimate = TrnChunkPredecimate;
    s.decimate = TrnChunkDecimate;
    s.applyEdge = TrnChunkApplyEdge;
    s.buildIndexList = TrnChunkBuildIndices;
    s.viewMask = MapVisGetGrid;
    s.bakeLight = TrnLightBakeChunk;
    s.texStart = TrnTexStart;
    s.texStep = TrnTexStep;
    s.texFinish = TrnTexBuildChunkMaterial;
    s.texStop = TrnTexStop;
    s.texForget = TrnTexForget;
    s.cellBlend = TrnTexCellBlend;
    s.cubeTexture = MapEnvCubeTexture;
    return s;
}();
const TrnSeams* g_seams = &kProgramSeams;

// Chunk rectangle with exclusive ends: x1 and y1 are the first column and row outside it.
struct Rect {
    uint32_t x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

Rect RectOf(const uint32_t r[4])
{
    return Rect{r[0], r[1], r[2], r[3]};
}

// Goes row by row. A return inside f only ends the work for that one chunk, not the walk.
template <typename F>
void ForChunks(const Rect& r, F&& f)
{
    for (uint32_t cy = r.y0; cy < r.y1; ++cy)
        for (uint32_t cx = r.x0; cx < r.x1; ++cx)
            f(cx, cy);
}

// The parts of a that lie outside b (which overlaps it): the columns left and
// right of b over a's rows, then the rows above and below b within the
// shared columns.
template <typename F>
void ForDifference(const Rect& a, const Rect& b, F&& f)
{
    // The strips do not overlap, so a chunk is visited once. With a from (0, 0) to (17, 17) and b
    // from (1, 1) to (18, 18), the left strip has column 0 with 17 chunks and the top strip row 0
    // with columns 1 to 16.
    if (b.x0 > a.x0)
        f(Rect{a.x0, a.y0, b.x0, a.y1});
    if (b.x1 < a.x1)
        f(Rect{b.x1, a.y0, a.x1, a.y1});
    const uint32_t x0 = std::max(a.x0, b.x0), x1 = std::min(a.x1, b.x1);
    if (b.y0 > a.y0)
        f(Rect{x0, a.y0, x1, b.y0});
    if (b.y1 < a.y1)
        f(Rect{x0, b.y1, x1, a.y1});
}

TrnChunkRec* Chunk(ITerrain* t, uint32_t cx, uint32_t cy)
{
    return TrnChunkGet(&t->chunks, cx, cy);
}

bool Built(const TrnChunkRec* rec)
{
    // Accepts null, so callers can pass a lookup's result or a missing neighbour directly.
    return rec && (rec->flags & TRN_CHUNK_BUILT);
}

void ListFor(TArray<TrnChunkPos>* list, TrnChunkRec* rec, uint32_t flag)
{
    // The flag keeps a chunk from being listed twice. Only built records qualify, because cx and
    // cy are read from the record and are set by its first build step.
    if (!Built(rec) || (rec->flags & flag))
        return;
    rec->flags |= flag;
    list->Add(TrnChunkPos{rec->cx, rec->cy});
}

void ListForSwap(ITerrain* t, TrnChunkRec* rec)
{
    ListFor(&t->update.swapList, rec, TRN_CHUNK_SWAP_LISTED);
}

void ListForIndex(ITerrain* t, TrnChunkRec* rec)
{
    ListFor(&t->update.indexList, rec, TRN_CHUNK_INDEX_LISTED);
}

// Hands every chunk listed for a swap its new graphics objects.
void SwapListed(ITerrain* t)
{
    TrnUpdateState& u = t->update;
    for (const TrnChunkPos& p : u.swapList) {
        TrnChunkRec* rec = Chunk(t, p.cx, p.cy);
        // Holds because TrnUpdateRelease takes a chunk off the list before its record goes.
        ED_ASSERT(rec && (rec->flags & TRN_CHUNK_SWAP_LISTED));
        rec->flags &= ~TRN_CHUNK_SWAP_LISTED;
        if (g_seams->swap)
            g_seams->swap(t, rec);
    }
    u.swapList.Shrink(0);
}

// Reports paid work to an installed seam table; the program's own table has no such entry.
void Paid(ITerrain* t, uint32_t list, uint32_t step, uint32_t cx, uint32_t cy, uint32_t cost)
{
    if (g_seams->paid)
        g_seams->paid(t, list, step, cx, cy, cost);
}

bool PayFor(ITerrain* t, uint32_t kind, int64_t* budget, uint32_t s, uint32_t list, uint32_t step, uint32_t cx,
            uint32_t cy)
{
    // A failed payment leaves the budget as it was and reports nothing, so the caller can return
    // and repeat the same step later.
    if (!TrnTaskPay(kind, budget, s))
        return false;
    Paid(t, list, step, cx, cy, TrnTaskCost(kind, s));
    return true;
}

// Queues a task for chunk (cx, cy) unless its queued flag is set. The
// coordinates are passed: a record not built yet is not placed.
void AddTask(ITerrain* t, TrnChunkRec* rec, uint32_t cx, uint32_t cy, uint32_t kind, uint32_t flag)
{
    if (rec->flags & flag)
        return;
    rec->flags |= flag;
    // The task carries the generation of this moment, so a caller that starts a new generation has
    // to raise the number before it queues.
    TrnTaskAdd(&t->tasks, kind, t->update.generation, cx, cy);
}

// Names no chunk and has no queued flag: the task works on the changed and edge lists of the
// update state.
void AddDecimate(ITerrain* t)
{
    TrnTaskAddDecimate(&t->tasks, TRN_TASK_DECIMATE, t->update.generation);
}

// Build, Predecimate and Texture for a chunk not yet queued for a build.
bool QueueBuild(ITerrain* t, TrnChunkRec* rec, uint32_t cx, uint32_t cy, uint32_t extraFlags)
{
    if (rec->flags & TRN_CHUNK_BUILD_QUEUED)
        return false;
    // The extra flags are set only when a new build is queued, so that step 1 of that build finds
    // them.
    rec->flags |= extraFlags;
    AddTask(t, rec, cx, cy, TRN_TASK_BUILD, TRN_CHUNK_BUILD_QUEUED);
    AddTask(t, rec, cx, cy, TRN_TASK_PREDECIMATE, TRN_CHUNK_PREDECIMATE_QUEUED);
    AddTask(t, rec, cx, cy, TRN_TASK_TEXTURE, TRN_CHUNK_TEXTURE_QUEUED);
    return true;
}

// Queues the chunks of a rectangle as entering: flags 1 also analyses, 2 also
// lights. One Decimate follows when any chunk was queued.
void QueueEntering(ITerrain* t, const Rect& r, uint32_t flags)
{
    bool any = false;
    ForChunks(r, [&](uint32_t cx, uint32_t cy) {
        // Makes the record of a chunk entering the window; the later steps look records up with
        // Chunk and expect to find one.
        TrnChunkRec* rec = TrnChunkAcquire(&t->chunks, cx, cy);
        if (rec->flags & TRN_CHUNK_BUILD_QUEUED)
            return;
        QueueBuild(t, rec, cx, cy, (flags & 1) ? uint32_t(TRN_CHUNK_ANALYSE) : 0u);
        if (flags & 2)
            AddTask(t, rec, cx, cy, TRN_TASK_LIGHT, TRN_CHUNK_LIGHT_QUEUED);
        any = true;
    });
    // One Decimate serves the whole rectangle, queued after the tasks of its chunks.
    if (any)
        AddDecimate(t);
}

// The per-chunk work of an invalidation, without a new generation.
void InvalidateChunks(ITerrain* t, const Rect& r, uint32_t flags)
{
    bool built = false;
    ForChunks(r, [&](uint32_t cx, uint32_t cy) {
        TrnChunkRec* rec = Chunk(t, cx, cy);
        // A chunk not built yet still has its Build and Texture tasks ahead of it and needs
        // nothing more.
        if (!Built(rec))
            return;
        if (flags & 2)
            AddTask(t, rec, cx, cy, TRN_TASK_LIGHT, TRN_CHUNK_LIGHT_QUEUED);
        // A chunk with per-cell geometry is built again, which brings a Texture task along; other
        // chunks need only the texture. When the build is already queued, QueueBuild returns false
        // and the else branch makes sure that a Texture task is queued too.
        if (flags & 1) {
            if ((rec->flags & TRN_CHUNK_CELLS) && QueueBuild(t, rec, cx, cy, 0))
                built = true;
            else
                AddTask(t, rec, cx, cy, TRN_TASK_TEXTURE, TRN_CHUNK_TEXTURE_QUEUED);
        }
    });
    if (built)
        AddDecimate(t);
}

Rect Window(const ITerrain* t)
{
    return RectOf(t->update.window);
}

// The window around the camera chunk for the radius, clipped to the grid;
// all zeros when nothing of it lies in the grid.
Rect WindowFor(const ITerrain* t)
{
    // 64-bit signed numbers, since the camera chunk may be negative or still INT32_MIN. For camera
    // chunk 2, radius 8 and 64 chunks across, the columns are 0 to 11, end exclusive.
    const int64_t r = t->update.radius;
    const int64_t x0 = std::max<int64_t>(0, int64_t(t->update.cameraChunk[0]) - r);
    const int64_t y0 = std::max<int64_t>(0, int64_t(t->update.cameraChunk[1]) - r);
    const int64_t x1 = std::min<int64_t>(t->chunksAcross, int64_t(t->update.cameraChunk[0]) + r + 1);
    const int64_t y1 = std::min<int64_t>(t->chunksDown, int64_t(t->update.cameraChunk[1]) + r + 1);
    // One fixed form for an empty window, so MoveWindow sees two empty windows as equal and does
    // nothing.
    if (x0 >= x1 || y0 >= y1)
        return Rect{0, 0, 0, 0};
    return Rect{uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)};
}

void StoreWindow(ITerrain* t, const Rect& r)
{
    t->update.window[0] = r.x0;
    t->update.window[1] = r.y0;
    t->update.window[2] = r.x1;
    t->update.window[3] = r.y1;
}

// Releases the chunks that leave before it queues those that enter. Chunks in both windows keep
// their records, tasks and graphics objects. TrnUpdateFrame raises the generation before the call,
// so the entering chunks' tasks carry the new one.
void MoveWindow(ITerrain* t)
{
    const Rect old = Window(t);
    const Rect now = WindowFor(t);
    if (old.x0 == now.x0 && old.y0 == now.y0 && old.x1 == now.x1 && old.y1 == now.y1)
        return;
    // ForDifference needs overlapping rectangles, so a jump to a separate window takes the branch
    // below, which releases the old window whole and queues the new one whole.
    const bool overlap = !old.Empty() && !now.Empty() && old.x0 < now.x1 && now.x0 < old.x1 && old.y0 < now.y1 &&
                         now.y0 < old.y1;
    if (!overlap) {
        if (!old.Empty()) {
            const uint32_t r[4] = {old.x0, old.y0, old.x1, old.y1};
            TrnUpdateRelease(t, r);
        }
        StoreWindow(t, now);
        if (!now.Empty())
            QueueEntering(t, now, 0);
        return;
    }
    ForDifference(old, now, [&](const Rect& strip) {
        const uint32_t r[4] = {strip.x0, strip.y0, strip.x1, strip.y1};
        TrnUpdateRelease(t, r);
    });
    // Stored only after the strips have been cut from the old window and released.
    StoreWindow(t, now);
    ForDifference(now, old, [&](const Rect& strip) { QueueEntering(t, strip, 0); });
}

int32_t FloorCell(float offset, float size)
{
    // Rounds down and not towards zero, so a point just outside the low edge gets cell -1 and not
    // 0. The clamp to 2^30 either way keeps the conversion to an integer in range for a far
    // camera.
    const float cell = std::floor(offset / size);
    return int32_t(std::clamp(cell, -1073741824.0f, 1073741824.0f));
}

// Whether a chunk around the camera, towards the corner of the camera cell's
// quadrant, waits for its per-cell geometry.
bool NearPending(ITerrain* t, int32_t cellX, int32_t cellY)
{
    // One row for each quadrant of the camera's chunk: the three neighbours at that corner and the
    // chunk itself.
    static const int32_t kOffsets[4][4][2] = {
        {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
        {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
        {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
        {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
    };
    // Two cells span a chunk. Cell (5, 4) lies in chunk (2, 2) with q 1, the right half of the
    // upper row, so chunks (2, 1), (3, 1), (3, 2) and (2, 2) are looked at. Cell -1 gives chunk
    // -1, which the bounds test below skips.
    const uint32_t q = uint32_t(cellX & 1) + 2 * uint32_t(cellY & 1);
    const int64_t ccx = cellX >> 1, ccy = cellY >> 1;
    for (const auto& o : kOffsets[q]) {
        const int64_t cx = ccx + o[0], cy = ccy + o[1];
        if (cx < 0 || cy < 0 || cx >= t->chunksAcross || cy >= t->chunksDown)
            continue;
        const TrnChunkRec* rec = Chunk(t, uint32_t(cx), uint32_t(cy));
        if (rec && (rec->flags & TRN_CHUNK_NEAR_PENDING))
            return true;
    }
    return false;
}

// Build: step 0 places, links and classifies a new chunk and prepares its
// vertices; step 1 analyses it and makes its pending geoset.
bool StepBuild(ITerrain* t, TrnTaskRec* task, int64_t* budget)
{
    TrnChunkRec* rec = Chunk(t, task->cx, task->cy);
    ED_ASSERT(rec);
    const bool cells = rec->flags & TRN_CHUNK_CELLS;
    if (task->step == 0) {
        if (!PayFor(t, cells ? TRN_COST_BUILD0_CELLS : TRN_COST_BUILD0, budget, 0, TRN_TASK_BUILD, 0, task->cx,
                    task->cy))
            return false;
        // Only for the first build of a record. A chunk queued again keeps its place, its links
        // and its current classification.
        if (!(rec->flags & TRN_CHUNK_BUILT)) {
            TrnChunkSetPosition(rec, task->cx, task->cy, t->rect);
            TrnChunkLinkNeighbours(t, t->chunksAcross, t->chunksDown, task->cx, task->cy);
            const uint32_t x = task->cx * 32, y = task->cy * 32;
            const float corners[4] = {
                TrnGridGet(&t->maps.heights, x, y), TrnGridGet(&t->maps.heights, x + 32, y),
                TrnGridGet(&t->maps.heights, x, y + 32), TrnGridGet(&t->maps.heights, x + 32, y + 32)};
            TrnChunkSetCorners(rec, corners);
            // The result can be dropped: the tasks it would ask for were queued together with this
            // build.
            uint32_t ignored = 0;
            TrnChunkClassify(t, rec, t->update.camera, &ignored);
            // Set once the position, links and corners are filled in, because other code takes
            // this flag as leave to read them.
            rec->flags |= TRN_CHUNK_BUILT;
        }
        // The flag is read again here, since the classification above may just have set it for a
        // new chunk.
        if (g_seams->prepareVertices)
            g_seams->prepareVertices(t, rec, (rec->flags & TRN_CHUNK_CELLS) != 0);
        // With the queued flag cleared, the chunk can be queued again while this build is still
        // under way. The building flag tells TrnUpdateRelease that the head Build task belongs to
        // this chunk.
        rec->flags = (rec->flags & ~TRN_CHUNK_BUILD_QUEUED) | TRN_CHUNK_BUILDING;
        task->step = 1;
        return true;
    }
    ED_ASSERT(task->step == 1);
    ED_ASSERT(rec->flags & TRN_CHUNK_BUILT);
    const bool analyse = rec->flags & TRN_CHUNK_ANALYSE;
    const uint32_t kind = analyse ? (cells ? TRN_COST_BUILD1_ANALYSE_CELLS : TRN_COST_BUILD1_ANALYSE)
                                  : (cells ? TRN_COST_BUILD1_CELLS : TRN_COST_BUILD1);
    // Out of budget, the task stays at step 1, so the vertices are not prepared a second time.
    if (!PayFor(t, kind, budget, 0, TRN_TASK_BUILD, 1, rec->cx, rec->cy))
        return false;
    if (analyse) {
        if (g_seams->analyse)
            g_seams->analyse(t, rec);
        // Cleared only after the payment; until then a repeated step must still see that an
        // analysis is due.
        rec->flags &= ~TRN_CHUNK_ANALYSE;
    }
    if (g_seams->createGeoset)
        g_seams->createGeoset(t, rec);
    rec->flags = (rec->flags | TRN_CHUNK_CHANGED) & ~TRN_CHUNK_BUILDING;
    // The new geoset is only pending here; the chunk is shown with it once SwapListed has run.
    ListForSwap(t, rec);
    TrnTaskFinish(&t->tasks, TRN_TASK_BUILD);
    return true;
}

bool StepPredecimate(ITerrain* t, TrnTaskRec* task, int64_t* budget)
{
    TrnChunkRec* rec = Chunk(t, task->cx, task->cy);
    if (!PayFor(t, TRN_COST_PREDECIMATE, budget, 0, TRN_TASK_PREDECIMATE, 0, task->cx, task->cy))
        return false;
    if (Built(rec)) {
        // Cleared before the work, so the chunk can be queued again from here on.
        rec->flags &= ~TRN_CHUNK_PREDECIMATE_QUEUED;
        if (g_seams->predecimate)
            g_seams->predecimate(t, rec, t->update.camera);
    }
    TrnTaskFinish(&t->tasks, TRN_TASK_PREDECIMATE);
    return true;
}

// The size that TrnTaskCost takes for the decimation of a chunk and for its index list.
uint32_t LeafCount(const TrnChunkRec* rec)
{
    return rec->boxA.leafCount;
}

// Works through the three lists in turn: changed chunks, edges, index lists. The resume counters
// live in the update state, so a step that runs out of budget goes on later at the entry it could
// not pay for.
bool StepDecimate(ITerrain* t, TrnTaskRec* task, int64_t* budget)
{
    TrnUpdateState& u = t->update;
    switch (task->step) {
    case 0:
        // The counter moves on only after an entry's work is done. Entries whose chunk is not
        // built are passed over at no cost.
        for (; u.resumeChanged < u.changed.Count(); ++u.resumeChanged) {
            const TrnChunkPos p = u.changed[u.resumeChanged];
            TrnChunkRec* rec = Chunk(t, p.cx, p.cy);
            if (!Built(rec))
                continue;
            if (!PayFor(t, TRN_COST_DECIMATE_CHUNK, budget, LeafCount(rec), TRN_TASK_DECIMATE, 0, p.cx, p.cy))
                return false;
            if (g_seams->decimate)
                g_seams->decimate(t, rec);
            // Collects the work of step 2. A chunk that changed and also has edges applied is
            // listed once, thanks to its flag.
            ListForIndex(t, rec);
            ListForSwap(t, rec);
        }
        task->step = u.edges.Count() != 0 ? 1 : 2;
        return true;
    case 1:
        for (; u.resumeEdges < u.edges.Count(); ++u.resumeEdges) {
            const TrnEdgeRec e = u.edges[u.resumeEdges];
            ED_ASSERT(e.side < 4);
            TrnChunkRec* rec = Chunk(t, e.cx, e.cy);
            // The neighbour pointer may be null, which Built takes as not built; such an edge is
            // passed over.
            if (!Built(rec) || !Built(rec->neighbours[e.side]))
                continue;
            TrnChunkRec* n = rec->neighbours[e.side];
            if (!PayFor(t, TRN_COST_DECIMATE_EDGE, budget, 0, TRN_TASK_DECIMATE, 1, e.cx, e.cy))
                return false;
            if (g_seams->applyEdge)
                g_seams->applyEdge(t, rec, e.side, n);
            // The neighbour gets the new index list and the swap, not the chunk that the edge
            // record names.
            ListForIndex(t, n);
            ListForSwap(t, n);
        }
        task->step = 2;
        return true;
    case 2:
        // Runs after the chunks and edges are done, so a chunk's index list is built once, from
        // its final state in this pass.
        for (; u.resumeIndex < u.indexList.Count(); ++u.resumeIndex) {
            const TrnChunkPos p = u.indexList[u.resumeIndex];
            TrnChunkRec* rec = Chunk(t, p.cx, p.cy);
            if (!Built(rec))
                continue;
            if (!PayFor(t, TRN_COST_INDEX_LIST, budget, LeafCount(rec), TRN_TASK_DECIMATE, 2, p.cx, p.cy))
                return false;
            if (g_seams->buildIndexList)
                g_seams->buildIndexList(t, rec);
        }
        TrnTaskFinish(&t->tasks, TRN_TASK_DECIMATE);
        // The working lists empty; a chunk still listed can be listed again.
        for (const TrnChunkPos& p : u.indexList)
            if (TrnChunkRec* rec = Chunk(t, p.cx, p.cy))
                rec->flags &= ~TRN_CHUNK_INDEX_LISTED;
        for (const TrnChunkPos& p : u.changed)
            if (TrnChunkRec* rec = Chunk(t, p.cx, p.cy))
                rec->flags &= ~TRN_CHUNK_LOD_LISTED;
        // Allows the sides to be queued again; the edge records that they stood for are dropped
        // just below.
        for (const TrnEdgeRec& e : u.edges)
            if (TrnChunkRec* rec = Chunk(t, e.cx, e.cy))
                rec->queuedSides = 0;
        u.changed.Shrink(0);
        u.edges.Shrink(0);
        u.indexList.Shrink(0);
        // The counters must go back together with the lists, or the next Decimate would start in
        // the middle of them.
        u.resumeChanged = u.resumeEdges = u.resumeIndex = 0;
        return true;
    default:
        ED_ASSERT(!"Decimate step");
        return false;
    }
}

bool StepLight(ITerrain* t, TrnTaskRec* task, int64_t* budget)
{
    TrnChunkRec* rec = Chunk(t, task->cx, task->cy);
    if (!PayFor(t, TRN_COST_LIGHT, budget, 0, TRN_TASK_LIGHT, 0, task->cx, task->cy))
        return false;
    if (Built(rec)) {
        // The bake is a single step, so the lighting flag is set only for the length of the seam's
        // call.
        rec->flags = (rec->flags & ~TRN_CHUNK_LIGHT_QUEUED) | TRN_CHUNK_LIGHTING;
        if (g_seams->bakeLight)
            g_seams->bakeLight(t, rec);
        rec->flags &= ~TRN_CHUNK_LIGHTING;
    }
    TrnTaskFinish(&t->tasks, TRN_TASK_LIGHT);
    return true;
}

bool StepTexture(ITerrain* t, TrnTaskRec* task, int64_t* budget)
{
    TrnChunkRec* rec = Chunk(t, task->cx, task->cy);
    // The seams pay from the budget themselves; the difference is what gets reported as the cost
    // of the step.
    const int64_t before = *budget;
    switch (task->step) {
    case 0:
        // A chunk that is gone or was not built ends the task here, before any texture state is
        // touched.
        if (!Built(rec)) {
            TrnTaskFinish(&t->tasks, TRN_TASK_TEXTURE);
            return true;
        }
        // Keeps the level this task starts with. If the camera changes the level later, the
        // cleared queued flag below lets TrnUpdateReview queue another Texture task.
        rec->appliedTextureLevel = rec->textureLevel;
        rec->flags = (rec->flags & ~TRN_CHUNK_TEXTURE_QUEUED) | TRN_CHUNK_TEXTURING;
        if (g_seams->texStart)
            g_seams->texStart(t, rec);
        Paid(t, TRN_TASK_TEXTURE, 0, rec->cx, rec->cy, 0);
        task->step = 1;
        return true;
    case 1:
    case 2:
    case 3:
    case 4: {
        // From step 1 on the record must exist, because TrnUpdateRelease ends the task of a chunk
        // being textured before it drops the record.
        ED_ASSERT(rec);
        const uint32_t step = task->step;
        if (g_seams->texStep) {
            // The seam moves task->step on by itself and may skip states, as TrnTexStep does
            // without a layer list. False means that it waits for more budget.
            if (!g_seams->texStep(t, rec, task, budget))
                return false;
        } else {
            task->step = 5;
        }
        Paid(t, TRN_TASK_TEXTURE, step, rec->cx, rec->cy, uint32_t(before - *budget));
        return true;
    }
    case 5:
        ED_ASSERT(rec);
        if (g_seams->texFinish && !g_seams->texFinish(t, rec, budget))
            return false;
        Paid(t, TRN_TASK_TEXTURE, 5, rec->cx, rec->cy, uint32_t(before - *budget));
        // The finish leaves a pending material and the light texture on the record; the swap is
        // what hands them on.
        ListForSwap(t, rec);
        rec->flags &= ~TRN_CHUNK_TEXTURING;
        TrnTaskFinish(&t->tasks, TRN_TASK_TEXTURE);
        return true;
    default:
        ED_ASSERT(!"Texture step");
        return false;
    }
}

// One step of the head task of a list.
bool RunStep(ITerrain* t, uint32_t list, int64_t* budget)
{
    ED_ASSERT(list < TRN_TASK_KINDS);
    // Only the head of a list is worked on, and it stays there with its step until it finishes.
    // TrnUpdateRelease relies on this when it looks for the task of a chunk under way.
    TrnTaskRec* task = TrnTaskHead(&t->tasks, list);
    ED_ASSERT(task);
    switch (list) {
    case TRN_TASK_BUILD:
        return StepBuild(t, task, budget);
    case TRN_TASK_PREDECIMATE:
        return StepPredecimate(t, task, budget);
    case TRN_TASK_DECIMATE:
        return StepDecimate(t, task, budget);
    case TRN_TASK_LIGHT:
        return StepLight(t, task, budget);
    default:
        return StepTexture(t, task, budget);
    }
}

void CheckTerrain(const ITerrain* t)
{
    ED_ASSERT(t);
    ED_ASSERT(t->busy == 0);
}

}  // namespace

const TrnSeams* TrnSeamsGet()
{
    return g_seams;
}

void TrnSeamsSet(const TrnSeams* seams)
{
    // Null brings back the program's own table. Only the pointer is kept, so an installed table
    // must live for as long as it is in use.
    g_seams = seams ? seams : &kProgramSeams;
}

uint32_t TrnTaskCost(uint32_t kind, uint32_t s)
{
    switch (kind) {
    case TRN_COST_BUILD0: return 120;
    case TRN_COST_BUILD0_CELLS: return 1000;
    case TRN_COST_BUILD1: return 100;
    case TRN_COST_BUILD1_CELLS: return 130;
    case TRN_COST_BUILD1_ANALYSE: return 970;
    case TRN_COST_BUILD1_ANALYSE_CELLS: return 1000;
    case TRN_COST_PREDECIMATE: return 45;
    // Fixed point with 10 fraction bits: 200 plus about 1.4 a leaf. 100 leaves give 348100 >> 10 =
    // 339, and the cap of 1000 is reached at 572 leaves. The 64-bit product cannot overflow for a
    // 32-bit count.
    case TRN_COST_DECIMATE_CHUNK: return uint32_t(std::min<uint64_t>((uint64_t(s) * 1433 + 204800) >> 10, 1000));
    case TRN_COST_DECIMATE_EDGE: return 5;
    // One unit a leaf on top of 100, so the cap is reached at 900 leaves.
    case TRN_COST_INDEX_LIST: return uint32_t(std::min<uint64_t>(uint64_t(s) + 100, 1000));
    case TRN_COST_LIGHT: return 1000;
    default:
        ED_ASSERT(!"TrnTaskCost: unknown kind of work");
        return 0;
    }
}

bool TrnTaskPay(uint32_t kind, int64_t* budget, uint32_t s)
{
    ED_ASSERT(budget);
    const int64_t cost = TrnTaskCost(kind, s);
    // All or nothing: a budget equal to the cost is enough, and a payment never takes it below
    // zero.
    if (*budget < cost)
        return false;
    *budget -= cost;
    return true;
}

void TrnUpdateCreate(TrnUpdateState* u)
{
    ED_ASSERT(u);
    u->lastKey = kNoKey;
    for (uint32_t& w : u->window)
        w = 0;
    u->generation = 0;
    u->moveBudget = 3;
    u->prefBudget = 3;
    u->camera[0] = -50000.0f;
    u->camera[1] = 50000.0f;
    u->camera[2] = 0.0f;
    u->view[0] = u->view[1] = u->view[2] = 0;
    // FloorCell stays within 2^30 either way, so no real cell or chunk equals this value. The
    // first frame therefore counts as a move and fills the window, which starts out empty.
    u->cameraChunk[0] = u->cameraChunk[1] = INT32_MIN;
    u->cameraCell[0] = u->cameraCell[1] = INT32_MIN;
    u->flags = 0;
    u->resumeChanged = u->resumeEdges = u->resumeIndex = 0;
    // Matches the offsets -8 .. 8 of the view mask: a window 17 chunks wide.
    u->radius = 8;
    u->sharedChunk[0] = u->sharedChunk[1] = -1;
    u->cellVertices = nullptr;
}

void TrnUpdateDestroy(TrnUpdateState* u)
{
    ED_ASSERT(u);
    u->swapList.Free();
    u->indexList.Free();
    u->edges.Free();
    u->changed.Free();
    MemFree(u->cellVertices);
    u->cellVertices = nullptr;
}

void TrnUpdateSetRadius(TrnUpdateState* update, float units)
{
    // Rounds to the nearest whole chunk: 30720 units give 10. The result is held between 3 and
    // 4096; a NaN fails the first comparison and gives 3. A new radius takes effect when the
    // camera next enters another chunk, since only then does MoveWindow run.
    const float chunks = std::nearbyint(units * kInvChunk);
    update->radius = chunks > 3.0f ? (chunks < 4096.0f ? uint32_t(chunks) : 4096u) : 3u;
}

float TrnUpdateNearDistance(uint32_t detail)
{
    // Just under half a chunk (1536 units) or one whole chunk (3072 units).
    return detail <= 1 ? 1535.6929f : 3071.6929f;
}

void TrnChunkClassify(ITerrain* t, TrnChunkRec* rec, const float camera[3], uint32_t* result)
{
    ED_ASSERT(t && rec && camera && result);
    // The distance outside the chunk along each axis, 0 within it; the larger of the two counts. A
    // chunk reaches from y down to y - TRN_CHUNK_UNITS, as its rows run towards smaller y.
    const float dx = std::max({0.0f, rec->x - camera[0], camera[0] - (rec->x + TRN_CHUNK_UNITS)});
    const float dy = std::max({0.0f, (rec->y - TRN_CHUNK_UNITS) - camera[1], camera[1] - rec->y});
    const float d = std::max(dx, dy);
    rec->distance = d;
    const uint32_t detail = t->tex.detail;
    int32_t level = 0;
    if (d != 0.0f) {
        // One level for each chunk length begun beyond the near distance, at most 3. With detail
        // 2, a distance of 3000 gives level 0, 5000 gives 0.63 and so level 1, and 10000 gives
        // 2.26 and so level 3.
        const float beyond = std::max(0.0f, d - TrnUpdateNearDistance(detail)) * kInvChunk;
        level = int32_t(std::min(3.0f, std::ceil(beyond)));
    }
    const int32_t previous = rec->textureLevel;
    rec->textureLevel = level;
    const bool wasNear = rec->flags & TRN_CHUNK_NEAR;
    // At low detail there is no per-cell geometry, so a change of level asks for a new texture
    // (result 2) and not for a build.
    if (detail <= 1) {
        rec->flags &= ~kNearFlags;
        if (level == 0)
            rec->flags |= TRN_CHUNK_NEAR;
        *result = level != previous ? 2 : 0;
    } else if (level == 0) {
        // Tested before the line below sets the cells flag, so that only a chunk without per-cell
        // geometry is marked as waiting for it. NearPending looks for this mark when the frame's
        // budget is chosen.
        if (!(rec->flags & TRN_CHUNK_CELLS))
            rec->flags |= TRN_CHUNK_NEAR_PENDING;
        rec->flags |= TRN_CHUNK_NEAR | TRN_CHUNK_CELLS;
        *result = wasNear ? 0 : 1;
    } else {
        // Leaving the near range drops the per-cell geometry, which takes a build (1). Farther
        // out, a changed level needs only a texture (2).
        rec->flags &= ~kNearFlags;
        *result = wasNear ? 1 : (level != previous ? 2 : 0);
    }
}

void TrnUpdateReview(ITerrain* t)
{
    CheckTerrain(t);
    TrnUpdateState& u = t->update;
    // Cleared at the start, as this call answers the view change.
    u.flags &= ~TRN_UPDATE_VIEW_CHANGED;
    bool built = false;
    ForChunks(Window(t), [&](uint32_t cx, uint32_t cy) {
        TrnChunkRec* rec = Chunk(t, cx, cy);
        // A chunk not built yet is classified by its own Build task.
        if (!Built(rec))
            return;
        built = true;
        uint32_t result = 0;
        TrnChunkClassify(t, rec, u.camera, &result);
        // Result 1 queues a full build, which brings a Texture task with it; result 2 queues the
        // texture alone.
        if (result == 1 && !(rec->flags & TRN_CHUNK_BUILD_QUEUED))
            QueueBuild(t, rec, cx, cy, 0);
        else if (result == 2)
            AddTask(t, rec, cx, cy, TRN_TASK_TEXTURE, TRN_CHUNK_TEXTURE_QUEUED);
        // Needed whatever the result, since the predecimation works from the camera position.
        AddTask(t, rec, cx, cy, TRN_TASK_PREDECIMATE, TRN_CHUNK_PREDECIMATE_QUEUED);
    });
    if (built)
        AddDecimate(t);
}

void TrnUpdateRun(ITerrain* t, uint32_t budgetK)
{
    CheckTerrain(t);
    TrnUpdateState& u = t->update;
    TrnTaskState& tasks = t->tasks;
    if (u.flags & TRN_UPDATE_SUSPENDED)
        return;
    // With no task waiting, the loop below would have nothing to run, so a view change is reviewed
    // here first; it may queue tasks.
    if (tasks.pending == 0) {
        if (u.flags & TRN_UPDATE_VIEW_CHANGED)
            TrnUpdateReview(t);
        if (tasks.pending == 0)
            return;
    }
    // In thousands of units. A caller's number overrides both the chosen setting and the budget
    // that comes from movement.
    const uint32_t chosen = budgetK != 0 ? budgetK : std::max(u.prefBudget, u.moveBudget);
    int64_t budget = int64_t(chosen) * 1000;
    // The 5000 of a jump lasts for one run. Smaller values fall by one a run and stop at 3, so 10
    // becomes 9.
    u.moveBudget = u.moveBudget == 5000 ? 3 : std::max<uint32_t>(3, u.moveBudget - 1);
    if (budget <= 0)
        return;
    bool ok = true;
    while (ok && budget >= 1) {
        const uint32_t key = TrnTaskNextKey(&tasks);
        // A new key begins a new pass: the chunks listed so far are swapped together, and a view
        // change is reviewed before the next step runs.
        if (key != u.lastKey) {
            SwapListed(t);
            u.lastKey = key;
            if (u.flags & TRN_UPDATE_VIEW_CHANGED)
                TrnUpdateReview(t);
        }
        // False means the head task could not pay. The run then ends, even if a cheaper task
        // further on would fit, which keeps the order of the tasks.
        ok = RunStep(t, tasks.currentList, &budget);
        if (tasks.pending == 0) {
            // The last task's chunks are handed their objects now, not at
            // the next generation's first pass, which may never come while
            // the camera rests.
            SwapListed(t);
            // No task carries an old number any more, so counting can begin again at 0.
            u.generation = 0;
            u.lastKey = kNoKey;
            break;
        }
    }
}

void TrnUpdateFrame(ITerrain* t, const float camera[3], const uint32_t view[3], uint32_t run)
{
    CheckTerrain(t);
    ED_ASSERT(camera);
    TrnUpdateState& u = t->update;
    // Rows count down from the top edge rect[3], so a smaller y gives a larger cell row.
    const int32_t cellX = FloorCell(camera[0] - t->rect[0], TRN_CELL_UNITS);
    const int32_t cellY = FloorCell(t->rect[3] - camera[1], TRN_CELL_UNITS);

    if (NearPending(t, cellX, cellY))
        u.flags |= TRN_UPDATE_NEAR_PENDING;
    else
        u.flags &= ~TRN_UPDATE_NEAR_PENDING;

    const float mx = camera[0] - u.camera[0], my = camera[1] - u.camera[1];
    // 0x240000 is 1536 squared: a move of more than half a chunk since the last frame counts as a
    // jump and gets 5000. Otherwise the budget is 10 while near geometry is missing, else 3, all
    // in thousands of units.
    const uint32_t b = mx * mx + my * my > float(0x240000) ? 5000 : (u.flags & TRN_UPDATE_NEAR_PENDING) ? 10 : 3;
    // A frame that did not run passes its budget on. After a jump with run 0, the next frame asks
    // for only 3 but keeps the 5000.
    if (u.flags & TRN_UPDATE_KEEP_BUDGET) {
        u.moveBudget = std::max(u.moveBudget, b);
        u.flags &= ~TRN_UPDATE_KEEP_BUDGET;
    } else {
        u.moveBudget = b;
    }
    if (run == 0)
        u.flags |= TRN_UPDATE_KEEP_BUDGET;

    // The chunk is looked at only when the cell changes, which is enough, because a chunk's border
    // is also a cell's border.
    if (cellX != u.cameraCell[0] || cellY != u.cameraCell[1]) {
        u.cameraCell[0] = cellX;
        u.cameraCell[1] = cellY;
        // Raised before MoveWindow, so that the tasks it queues belong to the new generation.
        ++u.generation;
        const int32_t chunkX = FloorCell(camera[0] - t->rect[0], TRN_CHUNK_UNITS);
        const int32_t chunkY = FloorCell(t->rect[3] - camera[1], TRN_CHUNK_UNITS);
        if (chunkX != u.cameraChunk[0] || chunkY != u.cameraChunk[1]) {
            u.cameraChunk[0] = chunkX;
            u.cameraChunk[1] = chunkY;
            MoveWindow(t);
        }
        // Only noted here. The review takes place in TrnUpdateRun, after the new camera has been
        // stored below.
        u.flags |= TRN_UPDATE_VIEW_CHANGED;
    }
    // Stored after the length of the move was taken from the old position, and before the run,
    // which classifies chunks by this one.
    u.camera[0] = camera[0];
    u.camera[1] = camera[1];
    u.camera[2] = camera[2];
    if (view) {
        u.view[0] = view[0];
        u.view[1] = view[1];
        u.view[2] = view[2];
    }
    if (run != 0)
        TrnUpdateRun(t, 0);
}

void TrnUpdateCollectModels(ITerrain* t, uint32_t row, TArray<HGrModel>* models)
{
    CheckTerrain(t);
    ED_ASSERT(models);
    // Without a mask nothing is collected, so nothing is drawn for this row.
    const uint32_t* mask = g_seams->viewMask ? g_seams->viewMask(row, 4) : nullptr;
    if (!mask)
        return;
    const TrnUpdateState& u = t->update;
    ForChunks(Window(t), [&](uint32_t cx, uint32_t cy) {
        // Only offsets -8 .. 8 from the camera chunk have bits in the mask.
        const int64_t dx = int64_t(cx) - u.cameraChunk[0], dy = int64_t(cy) - u.cameraChunk[1];
        if (dx < -8 || dx > 8 || dy < -8 || dy > 8)
            return;
        // With the camera in chunk (10, 10), chunk (12, 9) has dx 2 and dy -1 and is bit 10 of
        // word 7.
        if (!(mask[dy + 8] & (1u << (dx + 8))))
            return;
        TrnChunkRec* rec = Chunk(t, cx, cy);
        if (!Built(rec))
            return;
        // Comes before the models are read, as the refresh may change the border model that is
        // added below.
        if (g_seams->refreshBorder)
            g_seams->refreshBorder(t, rec);
        if (rec->model)
            models->Add(rec->model);
        if (rec->borderModel)
            models->Add(rec->borderModel);
    });
}

void TrnUpdateEnable(ITerrain* t, uint32_t enabled)
{
    CheckTerrain(t);
    // Suspending stops only the running of tasks; TrnUpdateFrame still moves the window and queues
    // work meanwhile.
    if (enabled == 0)
        t->update.flags |= TRN_UPDATE_SUSPENDED;
    else
        t->update.flags &= ~TRN_UPDATE_SUSPENDED;
}

void TrnUpdateSetBudget(ITerrain* t, uint32_t setting)
{
    CheckTerrain(t);
    ED_ASSERT(setting <= 2);
    // Thousands of units a run. TrnUpdateRun takes the larger of this and moveBudget, so the
    // lowest setting still gives way to the 5000 of a jump.
    static const uint32_t kBudgets[3] = {3000, 5000, 5000000};
    t->update.prefBudget = kBudgets[setting];
}

void TrnUpdateFlushChunk(ITerrain* t, TrnChunkRec* rec, uint32_t budget)
{
    ED_ASSERT(t && rec);
    TrnUpdateState& u = t->update;
    const uint32_t saved = u.flags;
    // Must be lifted first: a suspended TrnUpdateRun returns at once, and the loop below would
    // wait for a chunk that makes no progress.
    u.flags &= ~TRN_UPDATE_SUSPENDED;
    // After a jump, one large run is made instead of looping until the chunk's sides are clear.
    if (u.moveBudget == 5000) {
        TrnUpdateRun(t, kFlushBudget);
    } else {
        // Stops when nothing is left to run, so a chunk that no task will
        // decimate cannot hold the caller forever.
        while ((rec->flags & TRN_CHUNK_ALL_SIDES) && t->tasks.pending != 0)
            TrnUpdateRun(t, budget);
    }
    u.flags = saved;
}

void TrnUpdateRebuild(ITerrain* t, const uint32_t rect[4], uint32_t flags)
{
    CheckTerrain(t);
    // The rectangle is not clipped. QueueEntering makes missing records, so it has to lie within
    // the window, or chunks outside would get records too.
    const Rect r = RectOf(rect);
    ++t->update.generation;
    if (!r.Empty())
        QueueEntering(t, r, flags);
    // The two columns to the right blend into the rebuilt ones: new textures.
    const Rect w = Window(t);
    // Clipped to the window on all sides. If the rebuilt part ends at column 10 and the window at
    // 17, columns 10 and 11 get new textures.
    const Rect right{std::max(r.x1, w.x0), std::max(r.y0, w.y0), std::min(r.x1 + 2, w.x1), std::min(r.y1, w.y1)};
    if (!right.Empty())
        InvalidateChunks(t, right, 1);
}

void TrnUpdateInvalidate(ITerrain* t, const uint32_t rect[4], uint32_t flags)
{
    CheckTerrain(t);
    ++t->update.generation;
    const Rect r = RectOf(rect);
    // Records are only looked up here, not made, and chunks that are not built are passed over.
    if (!r.Empty())
        InvalidateChunks(t, r, flags);
}

void TrnUpdateRelease(ITerrain* t, const uint32_t rect[4])
{
    ED_ASSERT(t && rect);
    TrnTaskState& tasks = t->tasks;
    TrnUpdateState& u = t->update;
    // The decimation's working lists name chunks: finish it before they go.
    int64_t budget = kReleaseDecimateBudget;
    // A decimation step costs at most 1000 an entry, so the budget covers at least 5000 entries.
    // If it still runs out, the loop ends and does not hang.
    while (tasks.currentList == TRN_TASK_DECIMATE)
        if (!RunStep(t, TRN_TASK_DECIMATE, &budget))
            break;
    // The cached layer-order codes may belong to a chunk of this rectangle, so they go before its
    // record does.
    if (g_seams->texForget)
        g_seams->texForget(t, rect);
    ForChunks(RectOf(rect), [&](uint32_t cx, uint32_t cy) {
        TrnChunkRec* rec = Chunk(t, cx, cy);
        if (!rec)
            return;
        // Step 0 has run and step 1 is due, so the task is the head of its list and finishing the
        // head ends this chunk's build.
        if (rec->flags & TRN_CHUNK_BUILDING) {
            const TrnTaskRec* head = TrnTaskHead(&tasks, TRN_TASK_BUILD);
            ED_ASSERT(head && head->cx == cx && head->cy == cy);
            TrnTaskFinish(&tasks, TRN_TASK_BUILD);
            rec->flags &= ~TRN_CHUNK_BUILDING;
        } else if (rec->flags & TRN_CHUNK_TEXTURING) {
            // Frees the pending images of the half-made texture, which would otherwise stay behind
            // for the next chunk's task.
            if (g_seams->texStop)
                g_seams->texStop(t, rec);
            const TrnTaskRec* head = TrnTaskHead(&tasks, TRN_TASK_TEXTURE);
            ED_ASSERT(head && head->cx == cx && head->cy == cy);
            TrnTaskFinish(&tasks, TRN_TASK_TEXTURE);
            rec->flags &= ~TRN_CHUNK_TEXTURING;
        }
        // A task under way has already cleared its queued flag, so a flag found here stands for a
        // further task, which has to be cancelled as well.
        if (rec->flags & TRN_CHUNK_BUILD_QUEUED)
            TrnTaskCancel(&tasks, TRN_TASK_BUILD, cx, cy);
        if (rec->flags & TRN_CHUNK_PREDECIMATE_QUEUED)
            TrnTaskCancel(&tasks, TRN_TASK_PREDECIMATE, cx, cy);
        if (rec->flags & TRN_CHUNK_LIGHT_QUEUED)
            TrnTaskCancel(&tasks, TRN_TASK_LIGHT, cx, cy);
        if (rec->flags & TRN_CHUNK_TEXTURE_QUEUED)
            TrnTaskCancel(&tasks, TRN_TASK_TEXTURE, cx, cy);
        rec->flags &= ~kQueuedFlags;
        if (rec->flags & TRN_CHUNK_SWAP_LISTED) {
            uint32_t i = 0;
            while (i < u.swapList.Count() && !(u.swapList[i].cx == cx && u.swapList[i].cy == cy))
                ++i;
            ED_ASSERT(i < u.swapList.Count());
            // Closes the gap and keeps the order: with 5 entries and i = 2, the last two move down
            // by one, and the list shrinks to 4. SwapListed would otherwise look for a record that
            // is gone.
            u.swapList.MoveRange(i, i + 1, u.swapList.Count() - i - 1);
            u.swapList.Shrink(u.swapList.Count() - 1);
            rec->flags &= ~TRN_CHUNK_SWAP_LISTED;
        }
        // Built neighbours forget the record as it is released.
        TrnChunkRelease(&t->chunks, cx, cy);
    });
}
