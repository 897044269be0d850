// GmMapFrontier: see the header.
#include "Products/Kv/Windows/World/GmMapFrontier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Windows/World/GmMapRules.h"

namespace {

// Starting values of a new field. The bucket count sizes both hash tables, and the cell size holds
// until GmMapFrontierSetCellSize replaces it.
constexpr uint32_t kInitialBuckets = 8;
constexpr float kInitialCellSize = 100.0f;
// A group without material draws in a random solid colour at half alpha.
constexpr uint32_t kRandomAlpha = 0x80000000u;
constexpr uint32_t kRandomMaterialFlags = 0x3E0;
// The ribbon's geoset owns neither block (they are copied).
constexpr uint32_t kRibbonGeosetFlags = 0;

// The group material: one pass blended by alpha (mode 7) of two layers: the
// group's texture, then the part colour's alpha.
constexpr uint32_t kGroupBlend[1] = {7};
constexpr uint32_t kGroupLayerCounts[1] = {2};
// Entry n of this array and of the four after it belongs to layer n, as does entry n of the
// textures in GroupMaterial. All of them must keep as many entries as the layer count above gives,
// which is 2.
constexpr uint32_t kGroupArgs[2] = {35, 8};
constexpr uint32_t kGroupColourModes[2] = {0, 16};
constexpr uint32_t kGroupAlphaModes[2] = {13, 13};
constexpr uint32_t kGroupLayerFlags[2] = {256, 0};
constexpr int32_t kGroupCoordSources[2] = {0, -1};

GmMapFrontierSource* FindSource(const GmMapFrontier* frontier, uint32_t location)
{
    return static_cast<GmMapFrontierSource*>(HashFind(&frontier->sources, location));
}

GmMapFrontierGroup* FindGroup(const GmMapFrontier* frontier, uint32_t group)
{
    return static_cast<GmMapFrontierGroup*>(HashFind(&frontier->groups, group));
}

// Every group's field counts the sources of the other groups against it, so a change to one source
// can move every group's frontier. Only the flag is set here; the geometry is rebuilt when
// GmMapFrontierGetModel next asks for that group.
void MarkAllDirty(GmMapFrontier* frontier)
{
    for (auto* g = static_cast<GmMapFrontierGroup*>(HashFirst(&frontier->groups)); g != nullptr;
         g = static_cast<GmMapFrontierGroup*>(HashNext(&frontier->groups, g)))
        g->dirty = 1;
}

// Finds the group or makes it with scale 1 and the dirty flag set, so its first model request
// builds. GmMapFrontierSetGroupMaterial is the only caller, so a group exists only once a
// material, even a null one, has been set for it.
GmMapFrontierGroup* FindOrAddGroup(GmMapFrontier* frontier, uint32_t group)
{
    if (GmMapFrontierGroup* const found = FindGroup(frontier, group)) return found;
    auto* const g = new GmMapFrontierGroup{};
    g->group = group;
    g->scale = 1.0f;
    g->dirty = 1;
    HashEntryInit(&frontier->groups, g);
    HashAdd(&frontier->groups, g, HashKey32(group));
    return g;
}

// Chains -----------------------------------------------------------------------------------------

// A chain end without a next node is a tail (a single node counts as one),
// one without a previous node a head.
bool IsTail(const GmMapFrontierNode* n) { return n->next == nullptr; }

// Overwrites anchor's next and n's prev without looking at them, so anchor must be a tail and n a
// head. Called on a tail and a head of the same chain, it closes that chain into a loop.
void LinkAfter(GmMapFrontierNode* anchor, GmMapFrontierNode* n)
{
    anchor->next = n;
    n->prev = anchor;
}

// Takes the node out and leaves its neighbours as chain ends; it does not join them to each other.
// A neighbour's link is cleared only if it really points back at this node.
void Unlink(GmMapFrontierNode* n)
{
    if (n->prev != nullptr && n->prev->next == n) n->prev->next = nullptr;
    if (n->next != nullptr && n->next->prev == n) n->next->prev = nullptr;
    n->prev = n->next = nullptr;
}

// Two chain ends of one kind joined: b's chain, walked from b along back,
// hangs off l along out, reversed (each node's back link then points to the
// node before it, towards l).
using FrontierLink = GmMapFrontierNode* GmMapFrontierNode::*;
// Trace for two tails, with back = prev and out = next: b's chain is p, q, b and the walk collects
// b, q, p. Hung after l this gives l, b, q, p, with each prev pointing one step towards l.
void JoinReversed(GmMapFrontierNode* b, GmMapFrontierNode* l, FrontierLink back, FrontierLink out)
{
    std::vector<GmMapFrontierNode*> walk;
    // The walk is collected first because the loop below rewrites the back links it follows.
    for (GmMapFrontierNode* n = b; n != nullptr; n = n->*back) walk.push_back(n);
    GmMapFrontierNode* at = l;
    for (GmMapFrontierNode* n : walk) {
        n->*back = at;
        at->*out = n;
        at = n;
    }
    // The last node walked was the far end of b's chain, and its out link still points at its old
    // neighbour. Clearing it makes that node the new end; otherwise the chain would run in a
    // circle between the two.
    at->*out = nullptr;
}

// Joins the chain ends b and l of one cell.
void Join(GmMapFrontierNode* b, GmMapFrontierNode* l)
{
    // Direction matters: next must lead on through the whole chain. A tail and a head link
    // directly, while two ends of the same kind need one chain turned round first. A single node
    // counts as a tail here, so joining it to another tail takes the reversing path.
    const bool bTail = IsTail(b), lTail = IsTail(l);
    if (bTail && !lTail) {
        LinkAfter(b, l);
    } else if (!bTail && lTail) {
        LinkAfter(l, b);
    } else if (bTail) {
        // Two tails: b's chain, walked backwards from b, follows l.
        JoinReversed(b, l, &GmMapFrontierNode::prev, &GmMapFrontierNode::next);
    } else {
        // Two heads: b's chain, walked forwards from b, goes in front of l.
        JoinReversed(b, l, &GmMapFrontierNode::next, &GmMapFrontierNode::prev);
    }
}

// What the march remembers of the latest cell in one column. The cell to the right reads the
// right-edge end as its left crossing, and the cell above reads the top-edge end as its bottom
// crossing, so one row of records is enough for the whole grid.
struct ColumnRecord {
    GmMapFrontierNode* right;   // pending end on the cell's right edge
    GmMapFrontierNode* top;     // pending end on the cell's top edge
    GmMapFrontierField field;
};

// Adds a crossing at the fraction t of the way from one sample to the other, with the gradient and
// the other groups' sum interpolated to that point. Chains hold plain pointers to the nodes, so
// the node container must not move its elements as it grows.
GmMapFrontierNode* NewNode(GmMapFrontierChains* out, float x, float y, const GmMapFrontierField& from,
                           const GmMapFrontierField& to, float t)
{
    GmMapFrontierNode& n = out->nodes.emplace_back();
    n.prev = n.next = nullptr;
    n.x = x;
    n.y = y;
    n.gx = from.gx + (to.gx - from.gx) * t;
    n.gy = from.gy + (to.gy - from.gy) * t;
    n.other = from.other + (to.other - from.other) * t;
    // The index is the order of creation. GmMapFrontierNormalise relies on it to choose the start
    // of a closed chain and to sort the chains.
    n.index = uint32_t(out->nodes.size() - 1);
    return &n;
}

// Links one cell's crossings: b and l the pending ends on its bottom and
// left edges, r and t the new crossings on its right and top edges.
void LinkCell(GmMapFrontierChains* out, GmMapFrontierNode* b, GmMapFrontierNode* l, GmMapFrontierNode* r,
              GmMapFrontierNode* t)
{
    // Both older ends meet in this cell, so two chains become one, or one chain closes on itself.
    // If the cell also has crossings on its right and top edges, those start a separate chain
    // below, so four crossings give two lines that do not touch.
    if (b != nullptr && l != nullptr) {
        Join(b, l);
    } else if ((b != nullptr || l != nullptr) && (r != nullptr || t != nullptr)) {
        GmMapFrontierNode* const end = b != nullptr ? b : l;
        // With both new crossings present, r is linked here only to be detached again below. The
        // pair then forms its own chain and the older end stays open.
        GmMapFrontierNode* const n = r != nullptr ? r : t;
        if (IsTail(end))
            LinkAfter(end, n);
        else
            LinkAfter(n, end);
    }
    // The new pair always runs from top to right, which leaves t a head and r a tail. Each is
    // therefore a free chain end when the neighbouring cell picks it up.
    if (r != nullptr && t != nullptr) {
        Unlink(r);
        LinkAfter(t, r);
    }
    // Any node of a chain will do as its entry, so a long chain is entered many times.
    // GmMapFrontierNormalise later reduces the entries to one start per chain.
    if (r != nullptr || t != nullptr) out->chains.push_back(t != nullptr ? t : r);
}

// Ribbon -----------------------------------------------------------------------------------------

struct Offset {
    float x, y;
};

// The node's gradient normalised (zero stays zero) times -32.
Offset OffsetOf(const GmMapFrontierNode* n)
{
    // For a gradient of (3, 4) the length is 5 and the factor -32 / 5 = -6.4, giving (-19.2,
    // -25.6), which is 32 long. The field's gradient terms point away from the group's own
    // sources, so the minus sign puts the ribbon's outer edge on the group's side of the frontier.
    const float len2 = n->gx * n->gx + n->gy * n->gy;
    if (len2 <= 0) return {0, 0};
    const float k = -FRONTIER_RIBBON_WIDTH / std::sqrt(len2);
    return {n->gx * k, n->gy * k};
}

// The colour is plain white, so the vertex carries only opacity. Alpha goes in the top byte and
// must not exceed 255, which GmMapFrontierOpacity guarantees; 127 gives 0x7FFFFFFF.
uint32_t White(uint32_t alpha) { return alpha << 24 | 0xFFFFFFu; }

} // namespace

// The field object ------------------------------------------------------------------------------------

GmMapFrontier* GmMapFrontierCreate()
{
    auto* const frontier = new GmMapFrontier;
    HashInit(&frontier->sources, int32_t(offsetof(GmMapFrontierSource, entry)), kInitialBuckets);
    HashInit(&frontier->groups, int32_t(offsetof(GmMapFrontierGroup, entry)), kInitialBuckets);
    frontier->falloff = {};
    frontier->cellSize = kInitialCellSize;
    frontier->alphaLow = frontier->alphaHigh = 0;
    // Stored values that no first call can match, so the first one takes.
    frontier->falloff.f = frontier->falloff.a = frontier->falloff.b = -1;
    GmMapFrontierSetFalloff(frontier, 1, 0, 1000, 0);
    return frontier;
}

void GmMapFrontierDestroy(GmMapFrontier* frontier)
{
    if (frontier == nullptr) return;
    // The hash entries are embedded in the objects, so each object leaves its table before it is
    // deleted, and the loop asks for the first one again instead of stepping on from a deleted
    // object.
    while (auto* const s = static_cast<GmMapFrontierSource*>(HashFirst(&frontier->sources))) {
        HashRemove(&frontier->sources, s);
        delete s;
    }
    while (auto* const g = static_cast<GmMapFrontierGroup*>(HashFirst(&frontier->groups))) {
        HashRemove(&frontier->groups, g);
        HandleCloseSafe(g->material);
        HandleCloseSafe(g->model);
        delete g;
    }
    HashDestroy(&frontier->sources);
    HashDestroy(&frontier->groups);
    delete frontier;
}

// Adds or moves a source. An unchanged group and position return early without marking anything,
// which lets GmMapFrontierOwnerUpdate resubmit every location cheaply. The comparison is with the
// stored position, which small moves leave alone, so slow drift still registers once it adds up to
// the epsilon.
void GmMapFrontierSetSource(GmMapFrontier* frontier, uint32_t location, uint32_t group, float x, float y)
{
    GmMapFrontierSource* s = FindSource(frontier, location);
    if (s == nullptr) {
        s = new GmMapFrontierSource{};
        s->location = location;
        HashEntryInit(&frontier->sources, s);
        HashAdd(&frontier->sources, s, HashKey32(location));
    } else if (s->group == group && std::fabs(s->x - x) < FRONTIER_POSITION_EPSILON &&
               std::fabs(s->y - y) < FRONTIER_POSITION_EPSILON) {
        return;
    }
    s->group = group;
    s->x = x;
    s->y = y;
    MarkAllDirty(frontier);
}

void GmMapFrontierRemoveSource(GmMapFrontier* frontier, uint32_t location)
{
    GmMapFrontierSource* const s = FindSource(frontier, location);
    if (s == nullptr) return;
    HashRemove(&frontier->sources, s);
    delete s;
    MarkAllDirty(frontier);
}

// Near a source the influence is 1 / (f * d + 1) with f = 1 / x; from distance a it falls in a
// straight line to zero at b. x must not be zero and a must lie below b, since both are divided
// by. The offset c is subtracted from the finished field value.
void GmMapFrontierSetFalloff(GmMapFrontier* frontier, float x, float a, float b, float c)
{
    ED_ASSERT(a < b);
    GmMapFrontierFalloff& o = frontier->falloff;
    const float f = 1.0f / x;
    if (std::fabs(o.f - f) <= FRONTIER_SETTING_EPSILON && std::fabs(o.a - a) <= FRONTIER_SETTING_EPSILON &&
        std::fabs(o.b - b) <= FRONTIER_SETTING_EPSILON && std::fabs(o.c - c) <= FRONTIER_OFFSET_EPSILON)
        return;
    o.f = f;
    o.a = a;
    o.b = b;
    o.c = c;
    // k is the near curve's value at distance a, and s the slope that takes it from there to zero
    // at b, so the two parts meet without a step. With x 1, a 0 and b 1000: k = 1, s = 0.001 and
    // sb = 1, so a source 250 away has the influence 1 - 0.25 = 0.75.
    o.k = 1.0f / (a * f + 1.0f);
    o.b2 = b * b;
    o.s = o.k / (b - a);
    o.sb = o.s * b;
    MarkAllDirty(frontier);
}

void GmMapFrontierSetCellSize(GmMapFrontier* frontier, float size)
{
    if (std::fabs(frontier->cellSize - size) <= FRONTIER_SETTING_EPSILON) return;
    frontier->cellSize = size;
    MarkAllDirty(frontier);
}

void GmMapFrontierSetAlphaRamp(GmMapFrontier* frontier, float low, float high)
{
    if (std::fabs(frontier->alphaLow - low) <= FRONTIER_SETTING_EPSILON &&
        std::fabs(frontier->alphaHigh - high) <= FRONTIER_SETTING_EPSILON)
        return;
    frontier->alphaLow = low;
    frontier->alphaHigh = high;
    MarkAllDirty(frontier);
}

// The group keeps its own duplicate of the handle, so the caller still closes the one passed in. A
// model that already exists gets the material swapped in place, without new geometry. x is the
// texture repeat and must not be zero.
void GmMapFrontierSetGroupMaterial(GmMapFrontier* frontier, uint32_t group, HGrMaterial material, float x)
{
    GmMapFrontierGroup* const g = FindOrAddGroup(frontier, group);
    HandleCloseSafe(g->material);
    g->material = material != nullptr ? static_cast<HGrMaterial>(HandleDuplicate(material)) : nullptr;
    g->scale = 1.0f / x;
    if (g->model != nullptr) GrModelSetAllMaterials(g->model, g->material);
}

bool GmMapFrontierIsDirty(const GmMapFrontier* frontier, uint32_t group)
{
    const GmMapFrontierGroup* const g = FindGroup(frontier, group);
    return g != nullptr && g->dirty != 0;
}

// Rebuilds the group's model if it is dirty, then returns a duplicate handle that the caller must
// close. The result is null for an unknown group, without sources, or when no visible frontier
// came out.
HGrModel GmMapFrontierGetModel(GmMapFrontier* frontier, uint32_t group)
{
    GmMapFrontierGroup* const g = FindGroup(frontier, group);
    if (g == nullptr) return nullptr;
    if (g->dirty != 0) {
        HandleCloseSafe(g->model);
        g->model = nullptr;
        // The random colour is drawn once and stored as the group's material, so later rebuilds
        // keep it.
        if (g->material == nullptr) {
            const uint32_t colour = (RandomGet() & 0xFFFFFFu) | kRandomAlpha;
            g->material = GrBuildSolidMaterialEx(&colour, kRandomMaterialFlags, 0);
        }
        if (HashFirst(&frontier->sources) != nullptr) {
            GmMapFrontierChains chains;
            GmMapFrontierMarch(frontier, group, GmMapFrontierGetBounds(frontier), &chains);
            GmMapFrontierRibbon ribbon;
            GmMapFrontierBuildRibbon(chains, g->scale, frontier->alphaLow, frontier->alphaHigh, &ribbon);
            if (!ribbon.indices.empty()) {
                HGrGeoset geoset = GrGeosetCreate(uint32_t(ribbon.vertices.size()), FRONTIER_VERTEX_FORMAT,
                                                  ribbon.vertices.data(), uint32_t(ribbon.indices.size()),
                                                  ribbon.indices.data(), kRibbonGeosetFlags);
                if (geoset != nullptr) {
                    g->model = GrModelCreate(1, &geoset, &g->material, nullptr, nullptr);
                    HandleClose(geoset);
                    if (g->model != nullptr) {
                        // The model takes its transform under an identity matrix because the
                        // ribbon's vertices are already in the field's own coordinates. The pop
                        // puts the caller's matrix stack back as it was.
                        GrTransPush(GR_STACK_MODEL);
                        GrTransIdentity(GR_STACK_MODEL);
                        GrModelSetTransform(g->model, 0);
                        GrTransPop(GR_STACK_MODEL, 1);
                    }
                }
            }
        }
        // Cleared even when no model came out, so an empty result is not marched again on every
        // request, only after the next change.
        g->dirty = 0;
    }
    return g->model != nullptr ? static_cast<HGrModel>(HandleDuplicate(g->model)) : nullptr;
}

// The geometry -------------------------------------------------------------------------------------------

bool GmMapFrontierInfluence(const GmMapFrontierFalloff& falloff, float d2, float* value, float* weight)
{
    // Comparing squares skips the root for sources out of reach. At exactly b the influence would
    // be zero, so that distance counts as outside. The weight returned is the steepness of the
    // curve at this distance, as a positive number.
    if (d2 >= falloff.b2) return false;
    const float d = MathFastSqrt(d2);
    if (d >= falloff.a) {
        *value = falloff.sb - falloff.s * d;
        *weight = falloff.s;
    } else {
        const float m = 1.0f / (falloff.f * d + 1.0f);
        *value = m;
        *weight = falloff.f * m * m;
    }
    return true;
}

// S sums the influence of the group's own sources and T that of all others. Each sum is squeezed
// into 0 to 1 by S / (S + 1), so many sources cannot push the value without limit. With S 0.75, T
// 0.25 and c 0 the value is 0.429 - 0.2 = 0.229: positive, so the point belongs to the group.
GmMapFrontierField GmMapFrontierEvaluate(const GmMapFrontier* frontier, uint32_t group, float x, float y)
{
    float S = 0, T = 0, Gx = 0, Gy = 0, Hx = 0, Hy = 0;
    for (auto* s = static_cast<const GmMapFrontierSource*>(HashFirst(&frontier->sources)); s != nullptr;
         s = static_cast<const GmMapFrontierSource*>(HashNext(&frontier->sources, s))) {
        const float dx = x - s->x, dy = y - s->y;
        const float d2 = dx * dx + dy * dy;
        float value, weight;
        if (!GmMapFrontierInfluence(frontier->falloff, d2, &value, &weight)) continue;
        // The gradient term's direction: zero at the source itself.
        float tx = 0, ty = 0;
        if (d2 > 0) {
            const float d = MathFastSqrt(d2);
            tx = weight * dx / d;
            ty = weight * dy / d;
        }
        if (s->group == group) {
            S += value;
            Gx += tx;
            Gy += ty;
        } else {
            T += value;
            Hx += tx;
            Hy += ty;
        }
    }
    GmMapFrontierField field;
    field.value = S / (S + 1) - T / (T + 1) - frontier->falloff.c;
    // With c 0 the frontier lies where S equals T. Both divisors are then the same, and the
    // direction is that of the plain difference of the two sums.
    field.gx = Gx / (S + 1) - Hx / (T + 1);
    field.gy = Gy / (S + 1) - Hy / (T + 1);
    field.other = T;
    return field;
}

// Beyond b no source has influence, so the box round all sources grown by b holds the whole field.
// Sources at x 0 and 1000 with b 1000 and cells of 100 give -1000 to 2000 and 30 columns. Without
// sources everything stays zero and the march has no cells to visit.
GmMapFrontierBounds GmMapFrontierGetBounds(const GmMapFrontier* frontier)
{
    GmMapFrontierBounds bounds{};
    const auto* s = static_cast<const GmMapFrontierSource*>(HashFirst(&frontier->sources));
    if (s == nullptr) return bounds;
    bounds.minX = bounds.maxX = s->x;
    bounds.minY = bounds.maxY = s->y;
    for (; s != nullptr; s = static_cast<const GmMapFrontierSource*>(HashNext(&frontier->sources, s))) {
        bounds.minX = std::min(bounds.minX, s->x);
        bounds.maxX = std::max(bounds.maxX, s->x);
        bounds.minY = std::min(bounds.minY, s->y);
        bounds.maxY = std::max(bounds.maxY, s->y);
    }
    const float b = frontier->falloff.b;
    bounds.minX -= b;
    bounds.minY -= b;
    bounds.maxX += b;
    bounds.maxY += b;
    bounds.nx = MathCeilToUInt((bounds.maxX - bounds.minX) / frontier->cellSize);
    bounds.ny = MathCeilToUInt((bounds.maxY - bounds.minY) / frontier->cellSize);
    return bounds;
}

void GmMapFrontierMarch(const GmMapFrontier* frontier, uint32_t group, const GmMapFrontierBounds& bounds,
                        GmMapFrontierChains* out)
{
    GmMapFrontierMarchWith([frontier, group](uint32_t, uint32_t, float x, float y) {
        return GmMapFrontierEvaluate(frontier, group, x, y);
    }, bounds, frontier->cellSize, out);
}

// Marches the grid row by row and finds where the field changes sign along the cell edges. Records
// start with the value 0, and a product with 0 is never negative, so the first row and the left
// column find no crossing towards the outside. A sample of exactly 0 makes no crossing either.
void GmMapFrontierMarchWith(const GmMapFrontierSampler& sample, const GmMapFrontierBounds& bounds, float cell,
                            GmMapFrontierChains* out)
{
    // Record 0 stands for the column left of the grid and is never written.
    std::vector<ColumnRecord> columns(size_t(bounds.nx) + 1, ColumnRecord{});
    for (uint32_t j = 1; j <= bounds.ny; ++j) {
        const float y = bounds.minY + float(j) * cell;
        for (uint32_t i = 1; i <= bounds.nx; ++i) {
            const float x = bounds.minX + float(i) * cell;
            const GmMapFrontierField here = sample(i, j, x, y);
            // This record still holds the row below, while the one to its left was already
            // rewritten for this row. That is why the columns must be visited from left to right.
            const ColumnRecord below = columns[i];
            const ColumnRecord& left = columns[i - 1];
            GmMapFrontierNode* r = nullptr;
            GmMapFrontierNode* t = nullptr;
            if (here.value * below.field.value < 0) {
                // u is the fraction of the edge, from the older sample, at which a straight line
                // between both values reaches zero. Values -0.2 below and 0.6 here give u = 0.2 /
                // 0.8 = 0.25, which puts the node a quarter of a cell above the lower sample.
                const float u = -below.field.value / (here.value - below.field.value);
                r = NewNode(out, x, y - (1 - u) * cell, below.field, here, u);
            }
            if (here.value * left.field.value < 0) {
                const float u = -left.field.value / (here.value - left.field.value);
                t = NewNode(out, x - (1 - u) * cell, y, left.field, here, u);
            }
            LinkCell(out, below.top, left.right, r, t);
            columns[i] = ColumnRecord{r, t, here};
        }
    }
    GmMapFrontierNormalise(out);
}

// Replaces each entry by the start of its chain by walking backwards: the head of an open chain,
// or the earliest node of a closed one. All entries of one chain then name the same node, and
// sorting by index puts them side by side for removal.
void GmMapFrontierNormalise(GmMapFrontierChains* chains)
{
    for (GmMapFrontierNode*& entry : chains->chains) {
        GmMapFrontierNode* head = entry;
        GmMapFrontierNode* first = entry;
        for (GmMapFrontierNode* n = entry->prev; n != nullptr; n = n->prev) {
            if (n == entry) {
                head = first;   // closed: its first-made node
                break;
            }
            head = n;
            if (n->index < first->index) first = n;
        }
        entry = head;
    }
    std::sort(chains->chains.begin(), chains->chains.end(),
              [](const GmMapFrontierNode* a, const GmMapFrontierNode* b) { return a->index < b->index; });
    chains->chains.erase(std::unique(chains->chains.begin(), chains->chains.end()), chains->chains.end());
}

// Both early returns come before the division, so a ramp with low equal to high never divides by
// zero and acts as a hard step. With low 0 and high 1, the value 0.5 gives 127.5, rounded down to
// 127.
uint32_t GmMapFrontierOpacity(float other, float low, float high)
{
    if (other <= low) return 0;
    if (other >= high) return 255;
    return MathFloorToUInt((other - low) / (high - low) * 255.0f);
}

// Turns each chain into a strip of quads between the frontier line (v 0) and the line offset by
// OffsetOf (v 1). Neighbouring quads share two vertices, so a run of k visible quads takes 2k + 2
// vertices and 6k indices. A chain of one node draws nothing.
void GmMapFrontierBuildRibbon(const GmMapFrontierChains& chains, float scale, float alphaLow, float alphaHigh,
                              GmMapFrontierRibbon* out)
{
    const auto add = [out](float x, float y, uint32_t alpha, float u, float v) {
        out->vertices.push_back(GmMapFrontierVertex{x, y, 0, White(alpha), u, v});
    };
    for (const GmMapFrontierNode* head : chains.chains) {
        const GmMapFrontierNode* l = head;
        const GmMapFrontierNode* o = l->next;
        float u = 0;
        bool pending = true;
        while (o != nullptr) {
            // u is pulled back to stay small on long chains. The vertices already written carry
            // the old u, so the next quad cannot share them and must start with a fresh pair.
            if (u > FRONTIER_U_WRAP) {
                u -= FRONTIER_U_WRAP;
                pending = true;
            } else if (u < -FRONTIER_U_WRAP) {
                u += FRONTIER_U_WRAP;
                pending = true;
            }
            const Offset lo = OffsetOf(l), oo = OffsetOf(o);
            // Width: from the positions' midpoint to the outer edges'
            // midpoint; length: between the centre-line points.
            const float mx = (l->x + o->x) / 2, my = (l->y + o->y) / 2;
            const float ex = mx + (lo.x + oo.x) / 2, ey = my + (lo.y + oo.y) / 2;
            const float w = std::hypot(ex - mx, ey - my);
            const float length = std::hypot((o->x + oo.x / 2) - (l->x + lo.x / 2), (o->y + oo.y / 2) - (l->y + lo.y / 2));
            // Dividing by the ribbon's width here keeps the texture's proportions where the ribbon
            // narrows. A length of 64 at width 32 with scale 0.25 advances u by 0.5. If the two
            // offsets cancel out, the width is 0 and u stays put.
            const float next = w > 0 ? u + length / w * scale : u;
            const uint32_t la = GmMapFrontierOpacity(l->other, alphaLow, alphaHigh);
            const uint32_t oa = GmMapFrontierOpacity(o->other, alphaLow, alphaHigh);
            if (la != 0 || oa != 0) {
                const size_t needed = pending ? 4 : 2;
                // Reaching the cap ends the whole ribbon, including the chains still to come, but
                // keeps the quads made so far. Indices are 16 bits wide and so is the count n
                // below, so the cap must stay at 65535 or less.
                if (out->vertices.size() + needed > FRONTIER_MAX_VERTICES) {
                    LogMsg(LOG_LEVEL_ERROR, "World map: a frontier ribbon passes %u vertices; the rest is left out",
                           FRONTIER_MAX_VERTICES);
                    out->capped = true;
                    return;
                }
                if (pending) {
                    add(l->x + lo.x, l->y + lo.y, la, u, 1);
                    add(l->x, l->y, la, u, 0);
                    pending = false;
                }
                add(o->x + oo.x, o->y + oo.y, oa, next, 1);
                add(o->x, o->y, oa, next, 0);
                const auto n = uint16_t(out->vertices.size());
                ED_ASSERT(n >= 4);
                // Counted back from the end, the four vertices are outer and inner at l, then
                // outer and inner at o. The first quad has n = 4 and yields the triangles 0, 1, 2
                // and 2, 1, 3.
                const uint16_t tri[6] = {uint16_t(n - 4), uint16_t(n - 3), uint16_t(n - 2),
                                         uint16_t(n - 2), uint16_t(n - 3), uint16_t(n - 1)};
                out->indices.insert(out->indices.end(), tri, tri + 6);
            } else {
                // An invisible stretch writes no vertices, so the next visible quad has nothing to
                // share. u still advances below, which keeps the texture in step across the gap.
                pending = true;
            }
            // In a closed chain o comes back to the head. The test comes after the quad, so the
            // closing segment is drawn once before the loop ends; an open chain ends on the null
            // next instead.
            if (o == head) break;
            l = o;
            o = o->next;
            u = next;
        }
    }
}

// The holder -------------------------------------------------------------------------------------------

namespace {

// The group material over a texture, or the plain one when the device
// cannot prepare it now.
HGrMaterial GroupMaterial(HGrTexture texture)
{
    const HGrTexture textures[2] = {texture, nullptr};
    HGrMaterial material =
        GrMaterialCreateEx(1, kGroupBlend, kGroupLayerCounts, 2, kGroupArgs, textures, kGroupColourModes,
                           kGroupAlphaModes, kGroupLayerFlags, kGroupCoordSources, nullptr, FRONTIER_MATERIAL_FLAGS, 0);
    if (material != nullptr && GrDevicePrepareMaterial(nullptr, material) != 0) return material;
    HandleCloseSafe(material);
    const uint32_t op = FRONTIER_PLAIN_OP, layerFlags = FRONTIER_PLAIN_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, FRONTIER_PLAIN_FLAGS, 0);
}

// Brings the sources in line with the current allegiance of the world's missions. Missions with a
// zero map coordinate are passed over, and those without a side lose their source. The y
// coordinate changes sign, so the map point (1200, 800) becomes the source (1200, -800).
void LoadSources(GmMapFrontierOwner* owner)
{
    if (owner->world >= CONST_MISSION_WORLD_COUNT) return;
    uint32_t count = 0;
    const uint32_t* const ids = ConstGetWorldMissions(owner->world, &count);
    for (uint32_t n = 0; n < count; ++n) {
        const ConstMissionRecord* const m = ConstGetMission(ids[n]);
        if (m->point[0] == 0 || m->point[1] == 0) continue;
        const uint32_t side = MapMissionAllegiance(ids[n]);
        if (side == FRONTIER_SIDE_NONE)
            GmMapFrontierRemoveSource(owner->frontier, ids[n]);
        else
            GmMapFrontierSetSource(owner->frontier, ids[n], side, float(m->point[0]), -float(m->point[1]));
    }
}

// Worlds other than FRONTIER_WORLD have no groups, so their sources are still loaded but no model
// is ever built from them.
uint32_t GroupCount(uint32_t world) { return world == FRONTIER_WORLD ? FRONTIER_GROUP_COUNT : 0; }

} // namespace

void GmMapFrontierOwnerCreate(GmMapFrontierOwner* owner, uint32_t world)
{
    owner->frontier = GmMapFrontierCreate();
    owner->world = world;
    for (uint32_t group = 0; group < GroupCount(world); ++group) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdName(FRONTIER_TEXTURE_FILES[group], name);
        HGrTexture texture = GrTextureLoad(name, 0);
        // A texture that fails to load leaves the material null. The group is registered all the
        // same and draws in a random solid colour from its first build.
        HGrMaterial material = texture != nullptr ? GroupMaterial(texture) : nullptr;
        GmMapFrontierSetGroupMaterial(owner->frontier, group, material, FRONTIER_OWNER_REPEAT);
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
    }
    // These settings only mark the groups dirty, so setting them one after another and then
    // loading the sources costs a single build, at the first GmMapFrontierCollectModels.
    GmMapFrontierSetFalloff(owner->frontier, FRONTIER_OWNER_FALLOFF[0], FRONTIER_OWNER_FALLOFF[1],
                            FRONTIER_OWNER_FALLOFF[2], FRONTIER_OWNER_FALLOFF[3]);
    GmMapFrontierSetCellSize(owner->frontier, FRONTIER_OWNER_CELL);
    GmMapFrontierSetAlphaRamp(owner->frontier, FRONTIER_OWNER_ALPHA_LOW, FRONTIER_OWNER_ALPHA_HIGH);
    LoadSources(owner);
}

void GmMapFrontierOwnerUpdate(GmMapFrontierOwner* owner) { LoadSources(owner); }

// Expects an empty array and fills it with handles the receiver must close. Groups without a model
// are left out, so a position in the array does not tell which group the model belongs to.
void GmMapFrontierCollectModels(GmMapFrontierOwner* owner, TArray<HGrModel>* out)
{
    ED_ASSERT(out->Empty());
    for (uint32_t group = 0; group < GroupCount(owner->world); ++group)
        if (HGrModel model = GmMapFrontierGetModel(owner->frontier, group)) out->Add(model);
}

void GmMapFrontierOwnerDestroy(GmMapFrontierOwner* owner)
{
    GmMapFrontierDestroy(owner->frontier);
    owner->frontier = nullptr;
}
