// TrnUpdate: the terrain's update record, which follows the camera. Once a
// frame the map hands it the camera position (TrnUpdateFrame): it keeps the
// update window of chunks around the camera chunk, queues the tasks of
// chunks that enter it and releases the chunks that leave it, classifies
// every built chunk by its distance (full resolution, texture level), sets
// the frame's budget and runs the task loop (TrnUpdateRun). It also collects
// the chunk models the map draws and carries the terrain preferences
// (TrnPrefs). Everything runs on the thread that draws the frame.
//
// Budgets: the preference and movement budgets are kept in thousands of cost
// units; the loop counts units in a signed 64-bit value (the largest setting
// gives 5,000,000,000).
//
// The geometry (vertex preparation, geosets, swaps, level of detail), the
// light bake and the chunk texturing are reached through TrnSeams, filled in
// by the modules that build them; tests install recording seams.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Terrain/TrnTask.h"

struct ITerrain;
struct TrnChunkRec;

enum : uint32_t {
    TRN_UPDATE_NEAR_PENDING = 0x1,   // a chunk around the camera waits for its per-cell geometry
    TRN_UPDATE_SUSPENDED = 0x2,
    TRN_UPDATE_VIEW_CHANGED = 0x4,
    TRN_UPDATE_KEEP_BUDGET = 0x8,    // a frame ran no loop: keep the larger movement budget
};

// Chunk levels: the camera cell is 1536 units, a chunk 3072.
constexpr float TRN_CELL_UNITS = 1536.0f;
constexpr float TRN_CHUNK_UNITS = 3072.0f;

struct TrnChunkPos {
    uint32_t cx, cy;
};
struct TrnEdgeRec {
    uint32_t cx, cy, side;
};

struct TrnUpdateState {
    uint32_t lastKey;              // key of the loop's previous pass, 0xffffffff for none
    uint32_t window[4];            // cx0, cy0, cx1, cy1 (end exclusive); all 0 when empty
    uint32_t generation;           // the key of new tasks
    uint32_t moveBudget;           // thousands of units
    uint32_t prefBudget;           // thousands of units
    float camera[3];
    uint32_t view[3];              // kept with each camera update, not read here
    int32_t cameraChunk[2];
    int32_t cameraCell[2];
    uint32_t flags;                // TRN_UPDATE_*
    TArray<TrnChunkPos> swapList;
    TArray<TrnChunkPos> indexList;
    TArray<TrnEdgeRec> edges;
    TArray<TrnChunkPos> changed;
    uint32_t resumeChanged, resumeEdges, resumeIndex;
    uint32_t radius;               // in chunks
    // The geometry's vertex buffers (TrnUpdateGeo): the shared-vertex form
    // of the chunk last built (1089 vertices of 32 bytes) and the per-cell
    // form being built (handed to its geoset).
    float sharedVertices[1089 * 8];
    int32_t sharedChunk[2];        // the chunk the shared buffer holds, -1 for none
    uint8_t* cellVertices;
};

// The work of other terrain modules, called by the task steps. Every entry
// may be null (nothing is done); a texture step entry that is null moves the
// task straight on.
struct TrnSeams {
    // Geometry: vertices of a chunk in per-cell (cells) or shared form, the
    // node errors and minimum-height vertices, the pending geoset, the swap
    // of pending graphics objects into the chunk's model, the border model.
    void (*prepareVertices)(ITerrain* terrain, TrnChunkRec* chunk, bool cells);
    void (*analyse)(ITerrain* terrain, TrnChunkRec* chunk);
    void (*createGeoset)(ITerrain* terrain, TrnChunkRec* chunk);
    void (*swap)(ITerrain* terrain, TrnChunkRec* chunk);
    void (*refreshBorder)(ITerrain* terrain, TrnChunkRec* chunk);
    // Level of detail: choose the split state for the camera and append the
    // chunks whose state changed to update.changed; rebuild the triangle
    // chains and append edge records to update.edges (clears
    // TRN_CHUNK_ALL_SIDES); apply a chunk's edge nodes of a side to the
    // neighbour; build the index list.
    void (*predecimate)(ITerrain* terrain, TrnChunkRec* chunk, const float camera[3]);
    void (*decimate)(ITerrain* terrain, TrnChunkRec* chunk);
    void (*applyEdge)(ITerrain* terrain, TrnChunkRec* chunk, uint32_t side, TrnChunkRec* neighbour);
    void (*buildIndexList)(ITerrain* terrain, TrnChunkRec* chunk);
    // Light of the chunk's 33 x 33 samples.
    void (*bakeLight)(ITerrain* terrain, TrnChunkRec* chunk);
    // Texturing: start a chunk (state 0); run state 1-4 against the budget
    // (pays its cost and advances task->step itself, false when it cannot
    // pay); finish the chunk's material (state 5, false when it cannot pay);
    // stop the chunk being textured; forget the current chunk when it lies in
    // the rectangle.
    void (*texStart)(ITerrain* terrain, TrnChunkRec* chunk);
    bool (*texStep)(ITerrain* terrain, TrnChunkRec* chunk, TrnTaskRec* task, int64_t* budget);
    bool (*texFinish)(ITerrain* terrain, TrnChunkRec* chunk, int64_t* budget);
    void (*texStop)(ITerrain* terrain, TrnChunkRec* chunk);
    void (*texForget)(ITerrain* terrain, const uint32_t rect[4]);
    // The map's view mask (set, level) -> words; level 4 has one word per
    // chunk row.
    const uint32_t* (*viewMask)(uint32_t set, uint32_t level);
    // Told of every paid step: list, step, chunk and cost (tests record it).
    void (*paid)(ITerrain* terrain, uint32_t list, uint32_t step, uint32_t cx, uint32_t cy, uint32_t cost);
    // The texturing's blend values of a chunk's cells for the per-cell form:
    // 24 floats per cell in row order (six for each of its corners 0-3),
    // from the cells' two-bit values (row order); null leaves them 0.
    void (*cellBlend)(ITerrain* terrain, TrnChunkRec* chunk, const uint8_t* twoBit, float* blend);
    // The light texturing's chunk light texture (a new reference, or null)
    // and the chunk's texture level, for the vertex (column, row) of the
    // chunk; null leaves every chunk without one (TrnTexGetChunkLightTexture).
    HGrTexture (*chunkLightTexture)(ITerrain* terrain, uint32_t column, uint32_t row, uint32_t* level);
    // The map's cube-map texture at a position {x, y, z} (a new reference,
    // or null) for the reflective materials (MapEnvCubeTexture).
    HGrTexture (*cubeTexture)(const float position[3]);
};

// The seams in use; TrnSeamsSet(null) restores the program's own.
const TrnSeams* TrnSeamsGet();
void TrnSeamsSet(const TrnSeams* seams);

// Costed work of the task steps.
enum : uint32_t {
    TRN_COST_BUILD0 = 0,            // 120
    TRN_COST_BUILD0_CELLS,          // 1000
    TRN_COST_BUILD1,                // 100
    TRN_COST_BUILD1_CELLS,          // 130
    TRN_COST_BUILD1_ANALYSE,        // 970
    TRN_COST_BUILD1_ANALYSE_CELLS,  // 1000
    TRN_COST_PREDECIMATE,           // 45
    TRN_COST_DECIMATE_CHUNK,        // (s x 1433 + 204800) >> 10, at most 1000
    TRN_COST_DECIMATE_EDGE,         // 5
    TRN_COST_INDEX_LIST,            // s + 100, at most 1000
    TRN_COST_LIGHT,                 // 1000
    TRN_COST_KINDS,
};
// The cost of a kind of work for leaf count s.
uint32_t TrnTaskCost(uint32_t kind, uint32_t s);
// Pays the cost from the budget; false, leaving it unchanged, when it is
// smaller than the cost.
bool TrnTaskPay(uint32_t kind, int64_t* budget, uint32_t s);

void TrnUpdateCreate(TrnUpdateState* update);
void TrnUpdateDestroy(TrnUpdateState* update);
// radius = max(3, round(units / 3072)), ties to even; used from the next
// window move.
void TrnUpdateSetRadius(TrnUpdateState* update, float units);

// Tracks the camera and, with run not 0, runs the task loop on the computed
// budget.
void TrnUpdateFrame(ITerrain* terrain, const float camera[3], const uint32_t view[3], uint32_t run);
// The task loop; budget in thousands, 0 for the computed budget.
void TrnUpdateRun(ITerrain* terrain, uint32_t budget);
// Appends the models of the window's built chunks that the map's view mask
// (the detail row's level 4) shows, border models included.
void TrnUpdateCollectModels(ITerrain* terrain, uint32_t row, TArray<HGrModel>* models);
// 0 suspends the task loop (not the camera tracking); any other value resumes.
void TrnUpdateEnable(ITerrain* terrain, uint32_t enabled);
// Setting 0, 1, 2: a preference budget of 3000, 5000 or 5000000 thousands.
void TrnUpdateSetBudget(ITerrain* terrain, uint32_t setting);
// Runs the loop until the chunk's first decimation is done.
void TrnUpdateFlushChunk(ITerrain* terrain, TrnChunkRec* chunk, uint32_t budget);
// Queues the chunks of the rectangle as entering (flags 1: analyse, 2: light)
// and re-textures the two columns right of it.
void TrnUpdateRebuild(ITerrain* terrain, const uint32_t rect[4], uint32_t flags);
// Re-queues work for the built chunks of the rectangle: flags 1 textures
// (cells chunks are rebuilt), flags 2 light.
void TrnUpdateInvalidate(ITerrain* terrain, const uint32_t rect[4], uint32_t flags);
// Releases the chunks of the rectangle: their tasks end, their records go.
void TrnUpdateRelease(ITerrain* terrain, const uint32_t rect[4]);
// Re-classifies the window's built chunks against the stored camera.
void TrnUpdateReview(ITerrain* terrain);
// Distance, texture level and near flags of a chunk; result 1 asks for a
// rebuild, 2 for new textures, 0 for nothing.
void TrnChunkClassify(ITerrain* terrain, TrnChunkRec* chunk, const float camera[3], uint32_t* result);
// The near distance of a texture detail: 1535.6929 for 0-1, else 3071.6929.
float TrnUpdateNearDistance(uint32_t detail);
