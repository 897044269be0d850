// ZnInt: the Zones object and its parts, shared by the zone modules
// (ZnApi: the object and the map's row; ZnDataImport, ZnDataBloat: the two
// chunk forms; ZnDef: definitions; ZnModel: the ground-cover model tables;
// ZnZone, ZnZoneBsp: the zone set, its BSP trees and coverage map).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/Zones.h"
#include "Engine/Services/Partition.h"

// The lower-cased (ASCII letters) name, the key of the name tables.
std::u16string ZnFoldName(const char16_t* name);

// ---- Ground-cover models ----------------------------------------------------

// A model named by the chunk's model table, with its cluster texture size.
struct ZnModelReg {
    std::u16string name;
    uint32_t id;
    uint32_t width, height;
};

// What a model file tells about a model placed one by one.
struct ZnModelInfo {
    std::u16string name;
    float footprint = 0.0f;
    float height = 0.0f;
    float distance = 3000.0f;
    uint32_t flag = 0;   // the model file's flag bit 0x40
};

// Both tables keyed by the lower-cased name.
struct ZnModels {
    std::unordered_map<std::u16string, std::unique_ptr<ZnModelReg>> regs;
    uint32_t nextId = 1;
    std::unordered_map<std::u16string, std::unique_ptr<ZnModelInfo>> infos;
};

// Texture size of a 4-bit code: width 8 << ((k + 1) / 2), height 8 << (k / 2).
void ZnTextureSize(uint32_t code, uint32_t* width, uint32_t* height);
void ZnModelsInit(ZnModels* models);
void ZnModelsDestroy(ZnModels* models);
// Registers each name not registered yet, with the next id and its size
// (sizes: count pairs of width, height); the first registration wins.
void ZnModelRegister(ZnModels* models, uint32_t count, const char16_t* const* names, const uint32_t* sizes);
const ZnModelReg* ZnModelFindRegistration(const ZnModels* models, const char16_t* name);
// The model's information, read from its model file on first use.
ZnModelInfo* ZnModelInfoGet(ZnModels* models, const char16_t* name);
// Width and height of each named registration (0, 0 when not registered).
void ZnModelGetSizes(const ZnModels* models, uint32_t count, const char16_t* const* names, uint32_t* pairs);

// ---- Definitions -------------------------------------------------------------

// One layer of a definition as the chunk gives it.
struct ZnLayerDesc {
    uint32_t viewClass;
    float radius;
    float clearance;
    float density;
    float scaleVariation;
    uint32_t noise;
    uint32_t modelCount;
};

struct ZnLayer {
    uint32_t level;          // 0-4: cells of 96 x 2^level units
    uint32_t viewClass;
    float viewDistance;
    float radius;
    float clearance;
    float density;
    float scaleVariation;
    uint32_t noise;
    uint32_t modelCount;
    uint32_t firstModel;     // index of its first model in the definition's per-model arrays
};

struct ZnDef {
    std::u16string name;     // empty for definitions from the chunk
    bool named = false;
    uint32_t id = 0;
    uint32_t refs = 0;
    std::vector<ZnLayer> layers;
    // Per model, in layer order.
    std::vector<float> thresholds;
    std::vector<uint32_t> flags;
    std::u16string nameText;               // the names, each zero-terminated
    std::vector<const char16_t*> names;    // into nameText
    std::vector<ZnModelInfo*> infos;       // filled on first use (levels above 0)
    std::vector<const ZnModelReg*> regs;   // filled on first use (level 0)
    std::vector<float> distances;          // filled on first use
};

struct ZnDefs {
    std::vector<ZnDef*> table;             // by id; slot 0 always null
    std::vector<uint32_t> freeIds;
    uint32_t freedCount = 0;
    std::unordered_map<std::u16string, ZnDef*> byName;   // lower-cased name
};

// The layer's level for a footprint radius: the first i with
// 96 x 2^i x 0.1 above the radius, else 4.
uint32_t ZnLayerLevel(float radius);
// max(base[level] - reduction[class], base[level] / 2); classes from 3 on count as 1.
float ZnLayerViewDistance(uint32_t level, uint32_t viewClass);

void ZnDefsInit(ZnDefs* defs);
// Whether a non-zero id names a definition.
ZnDef* ZnDefGet(const ZnDefs* defs, uint32_t id);
// Creates a definition. id 0 takes the last freed id, else the next after the
// table's end; a taken id and a scale variation outside 0..0.5 assert (the
// import checks both first). names holds the models' names one after the
// other, each zero-terminated.
ZnDef* ZnDefCreate(ZnDefs* defs, uint32_t id, const char16_t* name, uint32_t layerCount, const ZnLayerDesc* layers,
                   const float* thresholds, const uint32_t* flags, const char16_t* names);
void ZnDefAddRef(ZnDef* def);
void ZnDefRelease(ZnDef* def);
// Destroys every definition no zone uses and pushes its id on the free list.
void ZnDefSweep(ZnDefs* defs);
// Sweeps, asserts that nothing is left, frees the tables.
void ZnDefDestroyAll(ZnDefs* defs);
// Appends the model names of every level-0 layer (the cluster textures'
// models), definition by definition in id order; with onlyUsed, of the
// definitions a zone references only.
void ZnDefCollectCoverTextures(const ZnDefs* defs, bool onlyUsed, std::vector<const char16_t*>* out);
// Fills in model i of a layer on its first use: level 0 the registration,
// other levels the model information and the smaller of the layer's and the
// model's distance.
void ZnLayerResolveModel(ZnDef* def, ZnModels* models, uint32_t layer, uint32_t model);

// ---- Zone set ----------------------------------------------------------------

struct ZnZone {
    uint32_t coverOffset;
    int32_t cover[4];        // first column, first row, end column, end row (192-unit squares)
    int32_t bspRoot;
    ZnDef* def;
    PartitionEntry entry;
    int32_t value;
    float height;
    uint32_t vertexCount;
    uint32_t firstVertex;
};

// A BSP node: a point and direction of the splitting edge; children of -1
// are leaves (front: inside, back: outside).
struct ZnBspNode {
    float x, y, dx, dy;
    int32_t front, back;
};

struct ZnZoneSet {
    std::vector<uint8_t> coverage;
    std::vector<ZnBspNode> nodes;
    Partition partition;
    bool partitioned = false;
    MemPool pool;
    std::vector<Vec2> vertices;
    std::vector<ZnZone*> zones;
    float rect[4] = {};
    ITerrain* terrain = nullptr;
    const void* pathData = nullptr;
};

// A zone's coverage as the imported form stores it.
struct ZnStoredCover {
    uint32_t offset;
    int32_t range[4];
};

// The bytes of one coverage row for a column range (the count rounded up to 4).
uint32_t ZnCoverageRowBytes(int32_t firstColumn, int32_t endColumn);

void ZnZoneSetInit(ZnZoneSet* set, const float rect[4], bool withPartition);
void ZnZoneSetDestroy(ZnZoneSet* set, ZnDefs* defs);
// Creates a zone (n > 2 vertices, inside to the right of its edges). A
// non-zero definition id must exist and gains a reference. Without stored
// coverage, the coverage is computed and appended.
ZnZone* ZnZoneAdd(ZnZoneSet* set, ZnDefs* defs, uint32_t defId, uint32_t n, const Vec2* vertices, int32_t value,
                  float height, const ZnStoredCover* stored);
void ZnZonePlace(ZnZoneSet* set, ZnZone* zone);
// x0, y0, x1, y1 of the vertices (n > 0).
void ZnZoneBounds(uint32_t n, const Vec2* vertices, float out[4]);
void ZnZoneSetTrim(ZnZoneSet* set);
// Sweeps the definitions, then drops every zone's reference and record.
void ZnZonesRelease(ZnZoneSet* set, ZnDefs* defs);
const uint8_t* ZnCoverageGet(const ZnZoneSet* set, uint32_t* size);
void ZnCoverageSet(ZnZoneSet* set, uint32_t size, const uint8_t* bytes);
const Vec2* ZnVerticesGet(const ZnZoneSet* set, uint32_t* count);
// The 2-bit code of column c, row r of a zone's coverage (relative to its range).
uint32_t ZnCoverageCode(const ZnZoneSet* set, const ZnZone* zone, uint32_t column, uint32_t row);

// BSP (ZnZoneBsp).
int32_t ZnBspBuild(ZnZoneSet* set, uint32_t n, const Vec2* vertices);
// Side of p against a node: above 0 in front (right of the directed edge).
float ZnBspSide(const ZnBspNode& node, float x, float y);
uint32_t ZnZoneContains(const ZnZoneSet* set, const ZnZone* zone, const Vec2& p);
uint32_t ZnZoneCircleInside(const ZnZoneSet* set, const ZnZone* zone, const Vec2& p, float radius);
// 1 when part of the segment (start p, delta d) lies inside; *whollyInside 1
// when no part lies outside.
uint32_t ZnZoneSegmentTest(const ZnZoneSet* set, const ZnZone* zone, const Vec2& p, const Vec2& d,
                           uint32_t* whollyInside);
// The same from a tree root.
uint32_t ZnBspSegmentTest(const ZnZoneSet* set, int32_t root, const Vec2& p, const Vec2& d, uint32_t* whollyInside);
uint32_t ZnBspContains(const ZnZoneSet* set, int32_t root, const Vec2& p);

// ---- The object -------------------------------------------------------------

// The zone map and its population over the terrain (ZnView), made on the
// first view update.
struct ZnView;
void ZnViewRelease(Zones* zones);
// Closes the view's block batches, the cover-texture atlas and the batch
// material (the view's teardown); a draw pass after it is an assertion.
void ZnClusterRelease(Zones* zones);
// The zone map of the view (null before the first view update).
struct ZnMap;
ZnMap* ZnViewMap(Zones* zones);

struct Zones {
    float rect[4] = {};
    uint32_t param = 0;
    uint32_t hold = 1;   // the last ZnSetHold flag: 0 held, 1 running (as created)
    ZnDefs defs;
    ZnModels models;
    ZnZoneSet set;
    ZnView* view = nullptr;
    // The visibility grids the view reads (null: the map's, MapVisGetGrid).
    const uint32_t* (*grid)(uint32_t set, uint32_t level) = nullptr;
    // The maker of the level-0 batches (null: the graphics engine's).
    struct ZnBatchMaker* batches = nullptr;
    // The light texture of the terrain chunk holding a terrain vertex, a
    // new reference (null: the map's, MapQueryTerrainTexLight).
    HHandle (*lightTexture)(const uint32_t cell[2]) = nullptr;
};

// Whether the rectangle can carry the zones' partition (finite, within
// ZONES_MAX_COORDINATE of the origin, not inverted, fewer than 256 cells of
// 1536 units a side).
bool ZnRectIsUsable(const float rect[4]);
// A new object with empty tables (ZnCreate's body, also the scratch object
// of the conversion); null when the rectangle is not usable.
Zones* ZnObjectCreate(const float rect[4], uint32_t param, bool withPartition);

// A little-endian reader over [cursor, end) that never reads past end.
struct ZnReader {
    const uint8_t* cursor;
    const uint8_t* end;
    size_t Left() const { return size_t(end - cursor); }
    template <typename T> bool Get(T* out)
    {
        if (Left() < sizeof(T))
            return false;
        std::memcpy(out, cursor, sizeof(T));
        cursor += sizeof(T);
        return true;
    }
    bool Skip(size_t n)
    {
        if (Left() < n)
            return false;
        cursor += n;
        return true;
    }
};
