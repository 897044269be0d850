// AvFootprint: footprints left by the characters' footsteps. Footprints are
// batched into cells of 3072 x 3072 units, each one vertex set and model of
// at most 512 vertices that overwrites its oldest footprints once full; at
// most 256 cells exist, the least recently drawn one giving way. Main game
// thread only.
#include <algorithm>
#include <cmath>
#include <deque>
#include <list>
#include <unordered_map>

#include "Engine/Agent/AvWeak.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvFootprintCore.h"
#include "Engine/Agent/AvFootprintMatData.h"
#include "Engine/Agent/AvFootprintPlace.h"
#include "Engine/Agent/AvModules.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapSurface.h"

// The graphics engine is bound weakly: this library does not list it, and
// the avatar tests run without it (no footprint is left then).
AV_WEAK(GrDeviceExists);
AV_WEAK(GrDeviceGetState);
AV_WEAK(GrTextureLoad);
AV_WEAK(GrMaterialCreate);
AV_WEAK(GrMaterialCreateFromData);
// One null test stands for a whole group: CreateCell tests GrDynasetCreate and GrModelCreate, then
// also calls GrModelSetLayer, GrTransIdentity and GrModelSetTransform, so these have to be bound
// together.
AV_WEAK(GrDynasetCreate);
AV_WEAK(GrDynasetLockVertices);
AV_WEAK(GrDynasetUnlockVertices);
AV_WEAK(GrDynasetLockIndices);
AV_WEAK(GrDynasetUnlockIndices);
AV_WEAK(GrModelCreate);
AV_WEAK(GrModelSetLayer);
AV_WEAK(GrModelSetTransform);
AV_WEAK(GrTransIdentity);

namespace {

// WriteVertex packs 5 floats per vertex for the simple format and 14 for the detailed one; format
// and stride have to change together.
constexpr uint32_t kSimpleFormat = 257;
constexpr uint32_t kDetailedFormat = 309;
constexpr uint32_t kSimpleTexture = 87548;
constexpr uint32_t kDetailedTexture = 191423;

// What one stored footprint added to its cell, kept so that Store can take back exactly that much
// when it drops the footprint.
struct Footprint {
    uint32_t indices;
    uint32_t vertices;
};

// queue and indices run in the same order, oldest footprint first, so the indices of footprints
// popped from the queue's front are the first ones in indices.
struct Cell {
    int32_t cx = 0;
    int32_t cy = 0;
    HHandle vertexSet = nullptr;
    HHandle model = nullptr;
    std::deque<Footprint> queue;
    // Vertex slots given up by dropped footprints and not yet rewritten: dropping 8 vertices to
    // store 6 leaves 2 here for the next footprint.
    uint32_t freed = 0;
    // The height range starts at 0 and only widens, so the bounds handed over with the vertices
    // cover z = 0 too.
    float lowZ = 0;
    float highZ = 0;
    uint32_t indexCount = 0;
    uint32_t vertexCount = 0;
    // The next slot to overwrite; it stays 0 until the first footprint that no longer fits.
    uint32_t cursor = 0;
    // The cell's own place in g_fp.order. List iterators survive splices and the removal of other
    // cells, so it needs no refresh.
    std::list<Cell*>::iterator order;
    // Our own copy of the indices in use (the set's buffer is written whole).
    std::vector<uint16_t> indices;
};

struct FootModule {
    bool detailed = false;
    HHandle material = nullptr;
    // Position of the last accepted footfall, one for all characters. The huge start value puts
    // the first footfall far beyond the 3-unit minimum distance.
    Vec3 last{1e30f, 1e30f, 1e30f};
    // Least x, least y, greatest x, greatest y. All zeros admit no footprint of positive scale,
    // since x - m >= 0 and x + m <= 0 cannot both hold.
    float rect[4] = {0, 0, 0, 0};
    std::unordered_map<uint64_t, Cell*> cells;
    std::list<Cell*> order;  // least recently used first
    // Scratch for the one footprint being made: FootprintPlace has it filled and Store reads it,
    // so it is valid only between the two.
    std::vector<FootprintVertex> vertices;
    std::vector<uint16_t> indices;
};

FootModule g_fp;

// The casts to 32 bits keep a negative cy from spilling into cx's half: (1, -1) gives
// 0x00000001FFFFFFFF.
uint64_t KeyOf(int32_t cx, int32_t cy) { return uint64_t(uint32_t(cx)) << 32 | uint32_t(cy); }

Cell* FindCell(int32_t cx, int32_t cy)
{
    auto it = g_fp.cells.find(KeyOf(cx, cy));
    return it == g_fp.cells.end() ? nullptr : it->second;
}

// The key and the list position are read from the cell itself, so both containers are updated
// before the delete.
void DestroyCell(Cell* c)
{
    HandleCloseSafe(c->model);
    HandleCloseSafe(c->vertexSet);
    g_fp.cells.erase(KeyOf(c->cx, c->cy));
    g_fp.order.erase(c->order);
    delete c;
}

// The cell is registered even when its vertex set or model could not be made; Store then still
// keeps the counts and FootprintDrawAround adds no model for it.
Cell* CreateCell(int32_t cx, int32_t cy)
{
    auto* c = new Cell;
    c->cx = cx;
    c->cy = cy;
    if (GrDynasetCreate && GrModelCreate) {
        c->vertexSet = GrDynasetCreate(g_fp.detailed ? kDetailedFormat : kSimpleFormat, 0);
        HHandle geometry = c->vertexSet;
        HHandle material = g_fp.material;
        c->model = c->vertexSet ? GrModelCreate(1, &geometry, &material, nullptr, nullptr) : nullptr;
        if (c->model) {
            GrModelSetLayer(c->model, 2);
            // The vertices are stored in world coordinates, so the model needs no transform of its
            // own.
            GrTransIdentity(GR_STACK_MODEL);
            GrModelSetTransform(c->model, 0);
        }
    }
    // Room is made before the new cell enters the list, so the front is an older cell. Only
    // drawing moves a cell to the back; a new footprint in an existing cell does not.
    if (g_fp.cells.size() >= FOOTPRINT_MAX_CELLS) DestroyCell(g_fp.order.front());
    g_fp.cells[KeyOf(cx, cy)] = c;
    c->order = g_fp.order.insert(g_fp.order.end(), c);
    return c;
}

// Writes the vertices at their slots: detailed ones with the footprint's
// normal, side and back vectors.
void WriteVertex(void* base, uint32_t slot, const FootprintVertex& v, const Vec3& n, const Vec3& side, const Vec3& back)
{
    if (!base) return;
    if (g_fp.detailed) {
        float* o = static_cast<float*>(base) + size_t(slot) * 14;
        const float values[14] = {v.x, v.y, v.z, n.x, n.y, n.z, side.x, side.y, side.z, back.x, back.y, back.z, v.u, v.v};
        std::copy(values, values + 14, o);
    } else {
        float* o = static_cast<float*>(base) + size_t(slot) * 5;
        const float values[5] = {v.x, v.y, v.z, v.u, v.v};
        std::copy(values, values + 5, o);
    }
}

// Adds the scratch footprint to the cell: appended while it fits within FOOTPRINT_RING, otherwise
// written over the oldest ones. The scratch indices must have been built with the cell's current
// vertexCount as base.
void Store(Cell* c, const Vec3& n, const Vec3& side, const Vec3& back)
{
    const uint32_t count = uint32_t(g_fp.vertices.size());
    const uint32_t newIndices = uint32_t(g_fp.indices.size());
    const uint32_t v = c->vertexCount;
    const Vec3 lo{float(c->cx) * FOOTPRINT_CELL, float(c->cy) * FOOTPRINT_CELL, c->lowZ};
    const Vec3 hi{lo.x + FOOTPRINT_CELL, lo.y + FOOTPRINT_CELL, c->highZ};
    const bool device = c->vertexSet && GrDynasetLockVertices;
    if (v + count <= FOOTPRINT_RING) {
        c->vertexCount = v + count;
        void* out = device ? GrDynasetLockVertices(c->vertexSet, c->vertexCount) : nullptr;
        // Only the new slots are written, which relies on the lock keeping the vertices already
        // there.
        for (uint32_t i = 0; i < count; ++i) WriteVertex(out, v + i, g_fp.vertices[i], n, side, back);
        if (device) GrDynasetUnlockVertices(c->vertexSet, &lo, &hi);
        c->indices.insert(c->indices.end(), g_fp.indices.begin(), g_fp.indices.end());
    } else {
        // The ring is full at its current size v: the oldest whole
        // footprints give their vertex slots and indices.
        ED_ASSERT(c->cursor < v);
        // A footprint larger than the ring would wrap onto its own first slots.
        ED_ASSERT(count < v);
        uint32_t dropped = 0;
        // Whole footprints are dropped, never parts, so no remaining triangle refers to an
        // overwritten vertex; slots left over from the last call count first.
        while (c->freed < count) {
            ED_ASSERT(!c->queue.empty());
            c->freed += c->queue.front().vertices;
            dropped += c->queue.front().indices;
            c->queue.pop_front();
        }
        std::vector<uint16_t> slots(count);
        void* out = device ? GrDynasetLockVertices(c->vertexSet, v) : nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            // With v = 512 and the cursor at 510, six vertices go to slots 510, 511, 0, 1, 2 and
            // 3, and the cursor ends at 4.
            slots[i] = uint16_t(c->cursor);
            WriteVertex(out, c->cursor, g_fp.vertices[i], n, side, back);
            c->cursor = (c->cursor + 1) % v;
        }
        if (device) GrDynasetUnlockVertices(c->vertexSet, &lo, &hi);
        c->freed -= count;
        c->indices.erase(c->indices.begin(), c->indices.begin() + dropped);
        const uint32_t base = v;  // the new indices were made from base = the vertex count
        // Continuing that example, new index 515 means local vertex 3, which went to slot 1.
        for (uint16_t i : g_fp.indices) c->indices.push_back(slots[i - base]);
    }
    c->indexCount = uint32_t(c->indices.size());
    // Dropping from the front shifts the remaining indices, so the whole list is copied again.
    if (c->vertexSet && GrDynasetLockIndices) {
        uint16_t* out = GrDynasetLockIndices(c->vertexSet, c->indexCount);
        if (out) std::copy(c->indices.begin(), c->indices.end(), out);
        GrDynasetUnlockIndices(c->vertexSet);
    }
    c->queue.push_back(Footprint{newIndices, count});
}

void CloseAll()
{
    while (!g_fp.order.empty()) DestroyCell(g_fp.order.front());
    HandleCloseSafe(g_fp.material);
    g_fp.material = nullptr;
    g_fp.vertices.clear();
    g_fp.indices.clear();
}

} // namespace

void FootprintStartWith(const float rect[4], uint32_t caps)
{
    // Cells go before the mode changes: WriteVertex takes its stride from the current mode, so a
    // vertex set of the other format must not survive.
    CloseAll();
    g_fp.detailed = (caps & 4096) && (caps & 1048576) && !(caps & 128);
    HGrTexture texture = nullptr;
    if (GrDeviceExists && GrDeviceExists() && GrTextureLoad) {
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdEncode(g_fp.detailed ? kDetailedTexture : kSimpleTexture, 0, name);
        texture = GrTextureLoad(name, 16);
        if (!texture) LogMsg(LOG_LEVEL_ERROR, "AvFootprint: the footprint texture is missing; no footprint is left");
    }
    if (texture && g_fp.detailed && GrMaterialCreateFromData) {
        g_fp.material = GrMaterialCreateFromData(g_avFootprintMaterial.size, g_avFootprintMaterial.bytes, 1, &texture, 0,
                                                 nullptr, 0);
        if (!g_fp.material) LogMsg(LOG_LEVEL_ERROR, "AvFootprint: the detailed footprint material was refused; no footprint is left");
    } else if (texture && GrMaterialCreate) {
        const uint32_t op = 14;
        const uint32_t layerFlags = 384;
        g_fp.material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 64, 4);
    }
    HandleCloseSafe(texture);
    g_fp.last = Vec3{1e30f, 1e30f, 1e30f};
    std::copy(rect, rect + 4, g_fp.rect);
    FootprintTrailReset(rect);
}

void FootprintStartup()
{
    float rect[4] = {0, 0, 0, 0};
    MapGetRect(rect);
    // Without a device the capability word is 0, which selects the simple mode.
    const uint32_t caps = GrDeviceExists && GrDeviceExists() && GrDeviceGetState ? GrDeviceGetState(nullptr, GR_STATE_CAPS) : 0;
    FootprintStartWith(rect, caps);
}

void FootprintShutdown()
{
    FootprintTrailFree();
    CloseAll();
    g_fp.vertices.shrink_to_fit();
    g_fp.indices.shrink_to_fit();
}

bool FootprintIsDetailed() { return g_fp.detailed; }

// The surface and its normal are read at (x, y), while the distance test, the cell and the print
// use foot. Without a material nothing is placed.
void FootprintPlace(float x, float y, uint32_t plane, const Vec3& foot, const Vec2& facing, float scale, uint32_t code)
{
    const float m = 7.0f * scale;
    if (foot.x - m < g_fp.rect[0] || foot.x + m > g_fp.rect[2] || foot.y - m < g_fp.rect[1] ||
        foot.y + m > g_fp.rect[3] || !g_fp.material)
        return;
    const float dx = foot.x - g_fp.last.x, dy = foot.y - g_fp.last.y, dz = foot.z - g_fp.last.z;
    // Compares squares: a move of (2, 2, 0) gives 8 and is dropped, (3, 0, 0) gives 9 and passes.
    if (dx * dx + dy * dy + dz * dz < 9.0f) return;
    // Set before the plane and surface tests, so a footfall that leaves no print still counts for
    // the next distance test.
    g_fp.last = foot;
    if (plane != 0) return;
    const uint32_t surface = MapGetSurfaceType(x, y, plane);
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40) return;
    uint32_t row = 0;
    float tangentScale = 1.0f;
    FootprintSurfaceLook(surface, g_fp.detailed, &row, &tangentScale);
    // floor, not a plain cast: x = -1 belongs to cell -1, where truncation would put it in cell 0
    // with x = 1.
    const auto cx = int32_t(std::floor(foot.x / FOOTPRINT_CELL));
    const auto cy = int32_t(std::floor(foot.y / FOOTPRINT_CELL));
    Cell* c = FindCell(cx, cy);
    if (!c) c = CreateCell(cx, cy);
    Vec3 n{0, 0, -1};
    MapGetSurfaceNormal(x, y, plane, &n, 0);
    // The facing projected onto the ground: n x ((fx, fy, 0) x n).
    const Vec3 a{facing.x, facing.y, 0};
    const Vec3 axn{a.y * n.z - a.z * n.y, a.z * n.x - a.x * n.z, a.x * n.y - a.y * n.x};
    Vec3 f{n.y * axn.z - n.z * axn.y, n.z * axn.x - n.x * axn.z, n.x * axn.y - n.y * axn.x};
    const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // Zero when the facing is parallel to the normal, which leaves no direction on the ground; the
    // negated test also catches NaN.
    if (!(len > 0)) return;
    f = Vec3{f.x / len, f.y / len, f.z / len};
    g_fp.vertices.clear();
    g_fp.indices.clear();
    FootprintBuildQuad(foot, n, f, scale, code, row, FootprintVariant(foot, code), c->vertexCount, &g_fp.vertices,
                       &g_fp.indices);
    if (g_fp.vertices.empty()) return;
    const Vec3 nf{n.y * f.z - n.z * f.y, n.z * f.x - n.x * f.z, n.x * f.y - n.y * f.x};
    // The stored vectors follow growing texture coordinates: u runs the other way on the mirrored
    // codes 1 and 3, hence the sign, and v grows towards the heel end, hence the negative b.
    const float sideSign = code == 1 || code == 3 ? -1.0f : 1.0f;
    const float s = 3.5f * scale * sideSign * tangentScale;
    const float b = -7.0f * scale * tangentScale;
    const Vec3 side{nf.x * s, nf.y * s, nf.z * s};
    const Vec3 back{f.x * b, f.y * b, f.z * b};
    c->lowZ = std::min(c->lowZ, foot.z - 7.0f);
    c->highZ = std::max(c->highZ, foot.z + 7.0f);
    Store(c, n, side, back);
}

uint32_t FootprintCellCount() { return uint32_t(g_fp.cells.size()); }

// When the cell does not exist, *out is left unwritten.
bool FootprintCellInspect(int32_t cx, int32_t cy, FootprintCellState* out)
{
    const Cell* c = FindCell(cx, cy);
    if (!c) return false;
    *out = FootprintCellState{c->vertexCount, c->indexCount, c->cursor, uint32_t(c->queue.size())};
    return true;
}

// The handle remains the cell's own: DestroyCell closes it, so the caller must not.
HHandle FootprintCellModel(int32_t cx, int32_t cy)
{
    const Cell* c = FindCell(cx, cy);
    return c ? c->model : nullptr;
}

HHandle FootprintCellVertexSet(int32_t cx, int32_t cy)
{
    const Cell* c = FindCell(cx, cy);
    return c ? c->vertexSet : nullptr;
}

void FootprintDrawAround(const Vec3& eye, TArray<HHandle>* list)
{
    const auto cx = int32_t(std::floor(eye.x / FOOTPRINT_CELL));
    const auto cy = int32_t(std::floor(eye.y / FOOTPRINT_CELL));
    for (int32_t y = cy - 1; y <= cy + 1; ++y) {
        for (int32_t x = cx - 1; x <= cx + 1; ++x) {
            Cell* c = FindCell(x, y);
            if (!c) continue;
            if (c->model) list->Add(c->model);
            // Marks the cell as most recently drawn, which keeps it from being the next one
            // evicted; a cell without a model is moved too.
            g_fp.order.splice(g_fp.order.end(), g_fp.order, c->order);
        }
    }
}
