// ZnCover: the ground cover around the viewer. The zone map's detail
// levels (ZnMapLevel: five levels of square cells of 96 x 2^level units,
// each a ring-buffered window of cells centred on the focus point, the
// cell words, the fades) and the population of one cell (ZnZonePop: the
// work item's seed, the noise grid, the model pick, the sample loop and the
// orientation). The sample loop asks its zone, coarser-level and terrain
// tests through ZnPlaceHooks so that it runs the same over the real zone
// set and terrain or over a test's fakes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"

// ---- Detail levels -------------------------------------------------------------

constexpr uint32_t ZN_LEVELS = 5;
// Half side of each level's window, in that level's cells.
constexpr int32_t kZnHalf[ZN_LEVELS] = {24, 24, 20, 17, 11};

// The cell size of a level: 96 x 2^level.
inline float ZnCellSize(uint32_t level) { return float(96u << level); }
// Where a level's instances have faded out: (half - 1) x cell size.
inline float ZnFadeEnd(uint32_t level) { return float(kZnHalf[level] - 1) * ZnCellSize(level); }

// A cell word: 0 is an empty cell; else count (1-5) in bits 29-31, the
// five sample-taken flags in bits 24-28, the run index in bits 0-23.
uint32_t ZnCellWord(uint32_t count, uint32_t taken, uint32_t run);
inline uint32_t ZnCellCount(uint32_t word) { return word >> 29; }
inline uint32_t ZnCellTaken(uint32_t word) { return (word >> 24) & 0x1Fu; }
inline uint32_t ZnCellRun(uint32_t word) { return word & 0xFFFFFFu; }

struct ZnLevel {
    uint32_t level = 0;
    int32_t window[4] = {};   // first column, first row, end column, end row (0s when empty)
    int32_t limits[4] = {};   // the map rectangle in level cells
    std::vector<uint32_t> cells;
    int32_t side[2] = {};     // ring columns and rows: twice the half side
    int32_t origin[2] = {};   // the level cell stored at ring position offset
    int32_t offset[2] = {};
};

// What a level does with a cell entering or leaving its window, and with
// a rectangle of cells after it was populated or before it is released.
struct ZnLevelCells {
    virtual ~ZnLevelCells() = default;
    virtual void Populate(ZnLevel* level, int32_t x, int32_t y) = 0;
    virtual void Release(ZnLevel* level, int32_t x, int32_t y) = 0;
    virtual void Populated(ZnLevel* level, const int32_t rect[4]) { (void)level, (void)rect; }
    virtual void Releasing(ZnLevel* level, const int32_t rect[4]) { (void)level, (void)rect; }
};

// rect: x0, y0, x1, y1 of the map.
void ZnLevelInit(ZnLevel* level, uint32_t index, const float rect[4]);
bool ZnLevelWindowEmpty(const ZnLevel* level);
// The word of a level cell inside the window.
uint32_t* ZnLevelCellAddress(ZnLevel* level, int32_t x, int32_t y);
// Moves the ring origin by (dx, dy), keeping the offsets in [0, side).
void ZnLevelShift(ZnLevel* level, int32_t dx, int32_t dy);
// Re-centres the window on cell (cx, cy): releases the cells that leave,
// populates only the ones that enter; a window outside the limits is empty.
void ZnLevelScroll(ZnLevel* level, int32_t cx, int32_t cy, ZnLevelCells* cells);
void ZnLevelPopulateRect(ZnLevel* level, const int32_t rect[4], ZnLevelCells* cells);
void ZnLevelReleaseRect(ZnLevel* level, const int32_t rect[4], ZnLevelCells* cells);

// The focus moved from 96-unit square (ox, oy) to (nx, ny): the centre cell
// of each level and whether that level scrolls. A move of more than 32
// squares re-centres every level; else only the levels whose centre
// changed.
void ZnFocusCentres(int32_t ox, int32_t oy, int32_t nx, int32_t ny, int32_t centres[ZN_LEVELS][2],
                    bool scroll[ZN_LEVELS]);

// Opacity of an instance of a level with visible distance a at distance d
// from the focus: 0 from the fade end on, 1 within a, linear between.
float ZnInstanceFade(uint32_t level, float visible, float distance);
// One step of the see-through fade (levels 2 and above): timer T and
// opacity O over time step t while the instance hides the focus or not.
// The opacity is kept in [0, 1].
void ZnSeeThroughStep(float* timer, float* opacity, bool hiding, float step);

// ---- Population ------------------------------------------------------------------

// The five sample squares' lower-left corners, in cell units.
extern const float kZnSampleCorner[5][2];
// The 16 x 16 noise grid (rows by the second coordinate).
extern const float kZnNoiseGrid[16][16];

// The seed of a work item for cell (x, y) of level a and zone value v.
uint32_t ZnWorkSeed(int32_t x, int32_t y, uint32_t level, int32_t value);
float ZnNoiseSample(int32_t u, int32_t v, float frequency);
// Noise types 0-4; other types give 2 (above 1: the sample is skipped).
float ZnNoise(RandomGen* gen, int32_t u, int32_t v, uint32_t type);
// The first i with t <= thresholds[i] (t the next float), else the last.
uint32_t ZnPickModel(RandomGen* gen, uint32_t count, const float* thresholds);
// Forward and up of an instance turned by angle over normal n with the
// model flags (8: facing down the slope, 4: on the ground, 0x20: leaning).
void ZnPlaceOrient(const Vec3& n, uint32_t flags, float angle, Vec3* forward, Vec3* up);

// One layer of one zone over one cell.
struct ZnPlaceItem {
    int32_t x = 0, y = 0;
    uint32_t level = 0;
    int32_t value = 0;       // the zone's value
    uint32_t code = 3;       // the coverage test's code (3: wholly inside)
    float radius = 0.0f;
    float density = 0.0f;
    float scaleVariation = 0.0f;
    uint32_t noise = 0;
    uint32_t modelCount = 0;
    const float* thresholds = nullptr;
    const uint32_t* flags = nullptr;
};

struct ZnPlaceHooks {
    virtual ~ZnPlaceHooks() = default;
    // The circle lies inside the zone (asked when the code is not 3).
    virtual bool Inside(float x, float y, float r) = 0;
    // An instance of a coarser level is too close (levels 0-3).
    virtual bool OverlapsCoarser(float x, float y, float r) = 0;
    // Bit 1: reject; bit 0: in full shadow; normal out.
    virtual uint32_t Surface(float x, float y, float r, uint32_t flags, Vec3* normal) = 0;
};

struct ZnPlacement {
    uint32_t sample;
    float x, y;
    uint32_t model;
    uint32_t shadow;
    float angle;
    float scale;
    Vec3 normal;
};

// The sample loop of one work item: seeds the generator, places at most
// one instance in each sample square whose taken flag is clear, sets the
// flags of the samples it takes and appends the placements.
void ZnPlaceWorkItem(const ZnPlaceItem& item, uint32_t* taken, ZnPlaceHooks* hooks, std::vector<ZnPlacement>* out);

// ---- Instances and their pools ------------------------------------------------

struct ZnLayer;
struct ZnZone;
struct ZnZoneSet;
struct ZnModelInfo;

// One placed instance.
struct ZnInstance {
    HHandle handle = nullptr;  // levels 1-4: the model (null in export mode or without a model layer)
    uint32_t model = 0;        // level 0: the model's registration id
    uint8_t level = 0;
    uint8_t modelIndex = 0;
    Vec3 position{};
    Vec3 forward{}, up{};
    float timer = 1.5f;        // the see-through timer
    float fade = 1.0f;
    float scale = 1.0f;
    const ZnLayer* layer = nullptr;
    const ZnModelInfo* info = nullptr;   // levels 1-4: what the model file tells
    float visible = 0.0f;      // the distance within which it is opaque
    int32_t stamp = -1;        // the frame stamp of its last animation; a free run's next run
};

// The instance records of one run length (1-5): runs of n consecutive
// records, freed runs kept in a list threaded through their first record.
struct ZnPool {
    uint32_t length = 1;
    std::vector<ZnInstance> records;
    int32_t freeHead = -1;
};

struct ZnPools {
    ZnPool byLength[5];
};

void ZnPoolsInit(ZnPools* pools);
// A run of n (1-5) records: the head of the free list, else appended.
uint32_t ZnRunAlloc(ZnPools* pools, uint32_t n);
void ZnRunFree(ZnPools* pools, uint32_t n, uint32_t index);
ZnInstance* ZnRunRecords(ZnPools* pools, uint32_t n, uint32_t index);
// Stores n (1-5) instances into a run and returns the cell word.
uint32_t ZnCellStore(ZnPools* pools, const ZnInstance* instances, uint32_t n, uint32_t taken);
// The instances of a cell word (null and 0 for an empty cell).
ZnInstance* ZnCellInstances(ZnPools* pools, uint32_t word, uint32_t* count);

// How zone covers cell (x, y) of a level: 0 not at all, 1 partly (or its
// range ends inside the cell), 3 wholly.
uint32_t ZnCoverageTest(const ZnZoneSet* set, const ZnZone* zone, uint32_t level, int32_t x, int32_t y);

// ---- Clusters (level 0) ------------------------------------------------------------

struct ZnRect {
    int32_t x, y, w, h;
};

// A cover texture's size as the atlas takes it: kept when
// 8 <= h <= w <= 512 and w <= 2 h, else 8 x 8.
void ZnCoverSizeFix(uint32_t* width, uint32_t* height);
// The area class of a size: log2(w x h) - 6 (rounded up, 0-15).
uint32_t ZnAreaClass(uint32_t width, uint32_t height);
// Packs count textures (sizes: width, height pairs) into one atlas by
// halving regions; out gets each texture's rectangle. Too much for one
// 2048 x 1024 region logs and gives every texture an empty rectangle and an
// 8 x 8 atlas. Returns false then.
bool ZnAtlasPack(uint32_t count, const uint32_t* sizes, std::vector<ZnRect>* out, uint32_t* atlasWidth,
                 uint32_t* atlasHeight);
// The two texture-coordinate rows of a rectangle: (x / W, 0, w / W) and
// (0, y / H, h / H).
void ZnAtlasEntryUv(const ZnRect& rect, uint32_t atlasWidth, uint32_t atlasHeight, float rows[2][3]);

// The three placement rows of a quad: (-R.x, R.y, -R.z, P.x),
// (-F.x, F.y, -F.z, P.y), (-U.x, U.y, -U.z, P.z), R = F x U.
void ZnQuadRows(const Vec3& position, const Vec3& forward, const Vec3& up, float rows[3][4]);

// The three materials of a block's batch, from the device's capability
// word (GR_STATE_CAPS), whether the block has a light texture and whether
// program materials are still allowed (none was refused by the device):
// ZN_CLUSTER_CASE_BUILTIN without caps bit 0x80, with the shader bits
// (0x1000 and 0x100000) and a light texture; else ZN_CLUSTER_CASE_PROGRAM
// with programs allowed, a light texture and the shader bits; else
// ZN_CLUSTER_CASE_ATLAS (the atlas alone).
enum : uint32_t {
    ZN_CLUSTER_CASE_BUILTIN = 0,
    ZN_CLUSTER_CASE_PROGRAM = 1,
    ZN_CLUSTER_CASE_ATLAS = 2,
    ZN_CLUSTER_CAPS_NO_BUILTIN = 0x80,
    ZN_CLUSTER_CAPS_SHADERS = 0x1000 | 0x100000,
    ZN_CLUSTER_CAPS_VERTEX = 0x100000,
};
uint32_t ZnClusterChoose(uint32_t caps, bool light, bool programs);

// The block's alpha at distance d from the focus: 255 within 1440, 0
// beyond 2208, linear between (nearest whole number).
uint32_t ZnBlockAlpha(float distance);
// The sway phase after a step: (phase + t x rate) mod 2 pi.
float ZnSwayAdvance(float phase, float step, float rate);
// The cosine polynomial of the sway program over x in [-pi, pi].
float ZnSwayCos(float x);

// The fixed values of "znConst1" - "znConst3" of the cluster programs (their
// 17 constant names: g_znClusterConstNames, ZnClusterMatData.h).
extern const float kZnConst1[4];
extern const float kZnConst2[4];
extern const float kZnConst3[4];

// ---- The zone map ----------------------------------------------------------------

struct Zones;

// Makes the instances of one level cell (the population); the zone map
// stores what it returns.
struct ZnCellSource {
    virtual ~ZnCellSource() = default;
    // Fills at most five instances and their taken flags; returns the count.
    virtual uint32_t Populate(uint32_t level, int32_t x, int32_t y, ZnInstance out[5], uint32_t* taken) = 0;
    // The instances of a cell leave the window (their models are closed).
    virtual void Release(ZnInstance* instances, uint32_t count) { (void)instances, (void)count; }
    // The export sweep's windows are all populated: leave export mode
    // before the view's windows are populated again.
    virtual void ExportDone() {}
};

// A run of instance records in the pools: its length (1-5) and index.
struct ZnRunRef {
    uint32_t length;
    uint32_t index;
};

// A 4 x 4 block of level-0 cells, drawn as one batch of quads.
struct ZnBlock {
    float centre[2] = {};     // the block's origin + 192
    float z = 0.0f;           // the average height of its instances
    float lightOrigin[2] = {};   // the terrain chunk's origin under it, times -1
    uint32_t lightCell[2] = {};  // the terrain vertex (column, row) of that chunk's first corner
    HHandle batch = nullptr;  // the batched model (HGrModel)
    uint32_t alpha = 255;
    uint32_t flags = 0;       // bit 1: drawn with the light-texture transform; bit 0: the detail material
};

// Makes, fades and closes the blocks' batches (the graphics engine's part).
struct ZnBatchMaker {
    virtual ~ZnBatchMaker() = default;
    // The batch of a block's instances (level 0, with a registration id);
    // sets the block's flags. Null when none can be made.
    virtual HHandle Make(ZnBlock* block, const ZnInstance* const* instances, uint32_t count) = 0;
    virtual void SetAlpha(HHandle batch, uint32_t alpha) = 0;
    // The light-texture transform of a block with flag bit 1.
    virtual void SetTexTransform(const ZnBlock& block) { (void)block; }
    // The sway phase of the frame ("znAfs" of the cluster materials).
    virtual void SetSway(float phase) { (void)phase; }
    virtual void Close(HHandle batch) = 0;
};

// The batches on the graphics engine (ZnClusterGr): the atlas of the cover
// textures, built after import, each registration's cluster geometry and
// atlas rows, and the atlas material. Without the engine (or before the
// atlas exists) no batch is made.
struct Zones;
struct ZnClusterGr : ZnBatchMaker {
    struct Entry {
        HHandle geoset = nullptr;
        float uv[2][3] = {};
        uint32_t detail = 0;   // the geometry's flag 0x20
    };
    Zones* zones = nullptr;
    // The atlas and the material of the atlas alone (the third case).
    HHandle atlas = nullptr, material = nullptr;
    uint32_t atlasWidth = 8, atlasHeight = 8;
    std::map<uint32_t, Entry> entries;   // by registration id
    // The light texture of the terrain chunk holding a terrain vertex (a
    // new reference, or null): the map's, MapQueryTerrainTexLight.
    HHandle (*lightTexture)(const uint32_t cell[2]) = nullptr;
    ~ZnClusterGr() override { Release(); }
    // Builds the atlas and the entries (releasing earlier ones); false when
    // there is nothing to build or no engine.
    bool Build();
    void Release();
    // The material of a block's batch over the atlas and its light texture
    // (ZnClusterChoose's case; the program case is offered to the device
    // once a run): a new reference, or for the atlas case the shared one
    // (shared set). Sets the block's flags: bit 1 with the light texture,
    // bit 0 with the detail material or the vertex program.
    HHandle Material(ZnBlock* block, HHandle light, uint32_t detail, bool* shared);
    HHandle Make(ZnBlock* block, const ZnInstance* const* instances, uint32_t count) override;
    void SetAlpha(HHandle batch, uint32_t alpha) override;
    void SetTexTransform(const ZnBlock& block) override;
    void SetSway(float phase) override;
    void Close(HHandle batch) override;
};

// Program materials of the batches: whether the device still may be asked
// (none refused this run), and a new run's state (tests).
bool ZnClusterProgramsAllowed();
void ZnClusterResetPrograms();

struct ZnMap {
    ZnLevel levels[ZN_LEVELS];
    ZnPools pools;
    float rect[4] = {};
    uint32_t param = 0;
    Vec3 focus{}, camera{}, direction{};
    float distance = 0.0f;
    bool changed = false;
    ZnCellSource* source = nullptr;
    // The visibility lists of passes 0 and 1 (runs of instances of levels
    // 1-4), rebuilt when the view changed.
    std::vector<ZnRunRef> runs[2];
    // The map's visibility grids (set 0 or 1, detail level 0-4); null
    // counts nothing as visible.
    const uint32_t* (*grid)(uint32_t set, uint32_t level) = nullptr;
    float sway = 0.0f;   // the cluster batches' sway phase
    // The level-0 blocks by block column and row (level-0 cell / 4), the
    // blocks with a batch of each pass's list, and their maker (null: no
    // batches).
    std::map<std::pair<int32_t, int32_t>, ZnBlock> blocks;
    std::vector<ZnBlock*> blockLists[2];
    ZnBatchMaker* batches = nullptr;
};

// The batches of the blocks of level-0 cells in rect: built from the
// window's instances (none without an instance with a registration id) or
// closed.
void ZnBlocksBuild(ZnMap* map, const int32_t rect[4]);
void ZnBlocksRelease(ZnMap* map, const int32_t rect[4]);
// The block's alpha from its distance to the focus, given to its batch
// when it changed.
void ZnBlockFade(ZnMap* map, ZnBlock* block);

void ZnMapInit(ZnMap* map, const float rect[4], uint32_t param, ZnCellSource* source);
// Releases every populated cell.
void ZnMapDestroy(ZnMap* map);
// Moves the windows with the focus; stores the camera, its direction and
// distance from the focus. Returns whether the view changed.
bool ZnMapMoveView(ZnMap* map, const Vec3& focus, const Vec3& camera);
// Releases and repopulates every level's window, levels 4 down to 0.
void ZnMapRepopulate(ZnMap* map);
// Rebuilds the visibility lists: with the focus limited to the map, every
// populated cell of levels 1-4 whose bit is set in grid set 0 (pass 0) or
// set 1 (pass 1) of detail level - 1, in the window of 17 x 17 blocks of
// 32 squares around the focus's block.
void ZnMapVisible(ZnMap* map);
// The export sweep from level first (at most 4): every level from 4 down
// to first is released; the limits of level first are walked in windows of
// one ring side (rows, then columns), each populated with the coarser
// levels' windows over it (4 down to first) and released again; then every
// level's window is populated again. The population decides what the
// sweep's instances are listed as.
void ZnMapExportSweep(ZnMap* map, uint32_t first);
// The instances of a level cell (null when empty or outside the window).
ZnInstance* ZnMapCell(ZnMap* map, uint32_t level, int32_t x, int32_t y, uint32_t* count, uint32_t* taken);
// 1 when an instance of a coarser level than a stands too close to the
// circle (P, r) placed in cell (x, y) of level a.
uint32_t ZnOverlapsCoarser(ZnMap* map, float px, float py, float r, uint32_t level, int32_t x, int32_t y);

// The ground under a placement: the surface words and heights of the
// terrain's 96-unit vertices (column from the map's left, row from its
// top), the normal and the full-shadow test at a point.
struct ZnGround {
    virtual ~ZnGround() = default;
    virtual uint32_t Surface(uint32_t column, uint32_t row) = 0;
    virtual float Height(uint32_t column, uint32_t row) = 0;
    virtual Vec3 Normal(float x, float y) = 0;
    virtual bool InShadow(float x, float y) = 0;
    // The ground's height at a point (z grows downwards).
    virtual float Altitude(float x, float y) = 0;
};

// The surface test of a placement at (x, y) with radius r in a zone of
// height zoneHeight, model flags F: bit 1 of the result rejects it, bit 0
// tells it stands in full shadow. normal gets the terrain normal when the
// slope was asked (F & 0x18), else stays zero.
uint32_t ZnPlaceSurfaceTest(const float rect[4], ZnGround* ground, float x, float y, float r, float zoneHeight,
                            uint32_t flags, Vec3* normal);

// The population of the zone map's cells from a Zones object: the zones
// under a cell (through the zone set's partition), their coverage of it,
// one work item per layer of the cell's level, the sample loop with the
// zone, coarser-level and ground tests, and the instances' height and
// orientation. Instances carry no model (the models are made by the view).
// Levels 1-4 get their models made (unless in export mode); in export mode
// each cell's instances are listed once.
struct ZnExportRecord;
struct ZnPopulation : ZnCellSource {
    Zones* zones = nullptr;
    ZnMap* map = nullptr;
    ZnGround* ground = nullptr;
    // Export mode: the list (null otherwise), the filter and the cells
    // listed already (level, x, y).
    TArray<ZnExportRecord>* exportOut = nullptr;
    uint32_t exportFilter = 0;
    std::set<std::tuple<uint32_t, int32_t, int32_t>> exported;
    uint32_t Populate(uint32_t level, int32_t x, int32_t y, ZnInstance out[5], uint32_t* taken) override;
    void Release(ZnInstance* instances, uint32_t count) override;
    void ExportDone() override;
};

// ---- Draw pass ----------------------------------------------------------------------

// Advances an instance's models by a time step (flags 2 in pass 1).
struct ZnAnimator {
    virtual ~ZnAnimator() = default;
    virtual void Animate(ZnInstance* instance, float step, uint32_t flags) = 0;
};

// The instance step of the draw pass over a visibility list: in pass 0 an
// instance at or beyond its level's fade end is skipped; an instance whose
// stamp differs from the frame stamp is advanced by step times the k-th
// speed factor of {1.0, 1.01, 0.99, 1.005} from (stamp + k) mod 4, else by
// 0; the stamp is stored.
// The opacity of a visible instance of levels 1-4 in pass 0: the distance
// fade beyond its visible distance; within it opaque on level 1, and on
// levels 2-4 the see-through fade while it hides the focus
// (hiding). A changed opacity is given to its model.
void ZnInstanceUpdate(const ZnMap& map, ZnInstance* instance, float step, bool hiding);

void ZnAnimateInstances(ZnInstance* const* list, uint32_t count, uint32_t pass, const Vec3& focus, float step,
                        int32_t stamp, ZnAnimator* animator);
