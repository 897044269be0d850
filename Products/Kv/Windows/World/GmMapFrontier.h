// GmMapFrontier: the frontier outlines of the world map: the border between
// the territories of the two sides of a world, drawn as a textured ribbon on
// the inner side of each side's territory.
//
// Every location with a side is a source of influence. A source's influence
// at distance d is 1 / (f d + 1) inside the inner radius a, falls linearly
// from k = 1 / (a f + 1) at a to 0 at the outer radius b, and is 0 beyond.
// The field of a group is S / (S + 1) - T / (T + 1) - c, S the summed
// influence of its own sources and T that of all others; its zero line is
// extracted on a grid of cellSize (a march over the grid's cells whose
// crossings are linked into chains) and drawn as a ribbon 32 units wide
// toward the falling field, opaque where the other side's influence reaches
// the alpha ramp's upper end and left out where it stays below the lower.
//
// Chains are kept in node creation order: normalising a chain list picks,
// on a closed chain, the node made first, and sorts the chains by their
// entries' creation indices, so the same sources give the same ribbons in
// every run. A group's ribbon stops at 65,535 vertices (16-bit indices),
// with one log line.
//
// Drawing space: x = map x, y = -map y. Models are rebuilt lazily: every
// change of sources, falloff, cell size or alpha ramp marks all groups
// dirty, and the next model request rebuilds. Main context only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrTypes.h"

// The ribbon's vertex format and its outer edge's distance from the outline.
constexpr uint32_t FRONTIER_VERTEX_FORMAT = 0x109;
constexpr float FRONTIER_RIBBON_WIDTH = 32.0f;
// The texture coordinate u wraps by this much, starting a fresh strip.
constexpr float FRONTIER_U_WRAP = 1000.0f;
// The most vertices a group's ribbon holds (16-bit indices).
constexpr uint32_t FRONTIER_MAX_VERTICES = 65535;
// The side that removes a location's source.
constexpr uint32_t FRONTIER_SIDE_NONE = 4;
// The world with sides; its groups; their textures' archive file ids.
constexpr uint32_t FRONTIER_WORLD = 2;
constexpr uint32_t FRONTIER_GROUP_COUNT = 2;
constexpr uint32_t FRONTIER_TEXTURE_FILES[FRONTIER_GROUP_COUNT] = {265588, 265590};
// The holder's settings: falloff (x, a, b, c), cell size, alpha ramp and
// the texture repeat x of the groups' materials.
constexpr float FRONTIER_OWNER_FALLOFF[4] = {20.0f, 500.0f, 1000.0f, 0.0f};
constexpr float FRONTIER_OWNER_CELL = 25.0f;
constexpr float FRONTIER_OWNER_ALPHA_LOW = 0.17f, FRONTIER_OWNER_ALPHA_HIGH = 0.18f;
constexpr float FRONTIER_OWNER_REPEAT = 2.0f;
// Changes at or below these do not count.
constexpr float FRONTIER_POSITION_EPSILON = 0.001f;
constexpr float FRONTIER_SETTING_EPSILON = 0.01f;
constexpr float FRONTIER_OFFSET_EPSILON = 0.0001f;

// The group material's creation flags, and those of the plain material a
// device that cannot prepare it gets instead (texture op 7, value 0x142).
constexpr uint32_t FRONTIER_MATERIAL_FLAGS = 0x10003E0;
constexpr uint32_t FRONTIER_PLAIN_FLAGS = 992;
constexpr uint32_t FRONTIER_PLAIN_OP = 7;
constexpr uint32_t FRONTIER_PLAIN_LAYER_FLAGS = 0x142;

struct GmMapFrontierSource {
    uint32_t location;     // key
    HashEntry entry;       // link in the hash and in the list of all sources
    uint32_t group;
    float x, y;
};

struct GmMapFrontierGroup {
    uint32_t group;        // key
    HashEntry entry;
    HGrMaterial material;  // may be null
    float scale;           // texture repeats per ribbon width: 1 / x
    HGrModel model;        // may be null
    uint32_t dirty;
};

// Falloff: sharpness f, radii a < b, offset c and the derived values.
struct GmMapFrontierFalloff {
    float f, a, b, c;
    float b2;              // b^2
    float k;               // 1 / (a f + 1): the influence at a
    float s;               // k / (b - a): the linear part's slope
    float sb;              // s b
};

struct GmMapFrontier {
    Hash sources;          // by location id; its list is the list of all sources
    Hash groups;           // by group id
    GmMapFrontierFalloff falloff;
    float cellSize;
    float alphaLow, alphaHigh;
};

// One point of an outline.
struct GmMapFrontierNode {
    GmMapFrontierNode* prev;
    GmMapFrontierNode* next;
    float x, y;
    float gx, gy;          // the field's gradient term
    float other;           // the other side's influence
    uint32_t index;        // creation order within its march
};

// A march's chains: the nodes (in creation order) and one entry per chain,
// its head (a closed chain: its first-made node).
struct GmMapFrontierChains {
    std::deque<GmMapFrontierNode> nodes;
    std::vector<GmMapFrontierNode*> chains;
};

// The field of a group at a point.
struct GmMapFrontierField {
    float value;
    float gx, gy;
    float other;
};

// The grid of a march: origin and cell counts.
struct GmMapFrontierBounds {
    float minX, minY, maxX, maxY;
    uint32_t nx, ny;
};

// A ribbon vertex (format 0x109): position, ARGB colour (white, the
// opacity in alpha), texture coordinates.
struct GmMapFrontierVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GmMapFrontierVertex) == 24, "the ribbon vertex's layout");

struct GmMapFrontierRibbon {
    std::vector<GmMapFrontierVertex> vertices;
    std::vector<uint16_t> indices;
    bool capped = false;   // stopped at FRONTIER_MAX_VERTICES
};

// The field object ----------------------------------------------------------------------------

// A field with no sources and no groups, falloff (1, 0, 1000, 0), cell size
// 100 and alpha ramp (0, 0).
GmMapFrontier* GmMapFrontierCreate();
// Closes every group's material and model and frees everything (null is ignored).
void GmMapFrontierDestroy(GmMapFrontier* frontier);
// Creates or moves a source; a source of the same group within 0.001 on
// both axes changes nothing. Any change marks every group dirty.
void GmMapFrontierSetSource(GmMapFrontier* frontier, uint32_t location, uint32_t group, float x, float y);
void GmMapFrontierRemoveSource(GmMapFrontier* frontier, uint32_t location);
// x (> 0) is the falloff's softness: f = 1 / x. a < b (asserted).
void GmMapFrontierSetFalloff(GmMapFrontier* frontier, float x, float a, float b, float c);
void GmMapFrontierSetCellSize(GmMapFrontier* frontier, float size);
void GmMapFrontierSetAlphaRamp(GmMapFrontier* frontier, float low, float high);
// Finds or creates the group; it keeps a duplicate of material (may be
// null), its scale becomes 1 / x and an existing model takes the material.
void GmMapFrontierSetGroupMaterial(GmMapFrontier* frontier, uint32_t group, HGrMaterial material, float x);
// Rebuilds the group's model when dirty; a new reference to it, or null
// (no sources, no outline, or an unknown group).
HGrModel GmMapFrontierGetModel(GmMapFrontier* frontier, uint32_t group);
// Whether a group is dirty (false for an unknown group).
bool GmMapFrontierIsDirty(const GmMapFrontier* frontier, uint32_t group);

// The geometry (steps of a rebuild, for the model and the tests) -------------------------------

// One source's influence at squared distance d2 and the weight of its
// gradient term; false (nothing) from d^2 >= b^2 on.
bool GmMapFrontierInfluence(const GmMapFrontierFalloff& falloff, float d2, float* value, float* weight);
GmMapFrontierField GmMapFrontierEvaluate(const GmMapFrontier* frontier, uint32_t group, float x, float y);
// The sources' rectangle grown by b (all zero without sources) and the cells over it.
GmMapFrontierBounds GmMapFrontierGetBounds(const GmMapFrontier* frontier);
// The outline chains of a group over the bounds, normalised.
void GmMapFrontierMarch(const GmMapFrontier* frontier, uint32_t group, const GmMapFrontierBounds& bounds,
                        GmMapFrontierChains* out);
// The march over any field: sample(i, j, x, y) gives the field at grid
// point (i, j), i = 1..nx, j = 1..ny, x = minX + i cellSize, y = minY + j
// cellSize, visited row by row.
using GmMapFrontierSampler = std::function<GmMapFrontierField(uint32_t i, uint32_t j, float x, float y)>;
void GmMapFrontierMarchWith(const GmMapFrontierSampler& sample, const GmMapFrontierBounds& bounds, float cellSize,
                            GmMapFrontierChains* out);
// Replaces every chain entry by its chain's head (the first-made node of a
// closed chain), sorts them by creation index and drops duplicates.
void GmMapFrontierNormalise(GmMapFrontierChains* chains);
// 0 at or below low, 255 at or above high, floor-linear between.
uint32_t GmMapFrontierOpacity(float other, float low, float high);
// The ribbon of chains, u advancing by length / width x scale.
void GmMapFrontierBuildRibbon(const GmMapFrontierChains& chains, float scale, float alphaLow, float alphaHigh,
                              GmMapFrontierRibbon* out);

// The holder the world map view keeps ------------------------------------------------------------

struct GmMapFrontierOwner {
    GmMapFrontier* frontier;
    uint32_t world;
};

// The frontier of a world: the groups' textures and materials (world 2
// only), the holder's falloff, cell size and alpha ramp, then the sources.
void GmMapFrontierOwnerCreate(GmMapFrontierOwner* owner, uint32_t world);
// Loads the sources again (after location states changed).
void GmMapFrontierOwnerUpdate(GmMapFrontierOwner* owner);
// Appends each group's model (a new reference) to out, which must be empty.
void GmMapFrontierCollectModels(GmMapFrontierOwner* owner, TArray<HGrModel>* out);
void GmMapFrontierOwnerDestroy(GmMapFrontierOwner* owner);
