// Occluders: the "Occluders" chunk, the occluder set with its two-centre
// search tree and the query near the camera, and the chunk-type table's
// row. The tree: each node holds up to two items with, per side, the
// largest distance from the item's centroid to any centroid stored below
// that side; an occluder goes to the side of the nearer item (ties to the
// right), so a query prunes a side whose radius cannot reach the position.
#include "Engine/Map/Occluders.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"

namespace {

// Reads a map's occluders from a binary chunk, keeps them in a set and finds those whose centroid
// lies within 20000 units of a position. Importing and adding only append to the set's list and
// mark the tree stale; the next query rebuilds the tree from the whole list before it searches.
// The tree holds plain pointers into the list, so both live and die with the set. The row
// functions at the end tie the set to the map context, which holds at most one at a time.
constexpr float kReach = 20000.0f;

struct Occluder {
    uint32_t value = 0;
    std::vector<Vec3> vertices;
    Vec3 centroid{};
};

struct Node {
    // Filled in order: an item left empty means that neither child exists, and the query relies on
    // this when it returns at the first empty item.
    const Occluder* item[2] = {nullptr, nullptr};
    float radius[2] = {0.0f, 0.0f};
    std::unique_ptr<Node> child[2];
};

float DistSq(const Vec3& a, const Vec3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void Insert(Node* node, const Occluder* p)
{
    for (;;) {
        if (node->item[0] == nullptr) {
            node->item[0] = p;
            return;
        }
        if (node->item[1] == nullptr) {
            node->item[1] = p;
            return;
        }
        const float d0 = DistSq(p->centroid, node->item[0]->centroid);
        const float d1 = DistSq(p->centroid, node->item[1]->centroid);
        // Equal distances, such as d0 = d1 = 9, choose side 1.
        const int side = d0 >= d1 ? 1 : 0;
        const float d = side ? d1 : d0;
        if (!node->child[side])
            node->child[side] = std::make_unique<Node>();
        // The radius grows before the walk goes down, so it covers this centroid wherever below
        // that side it ends up. Without this the query would prune occluders that are in reach.
        if (d > node->radius[side] * node->radius[side])
            node->radius[side] = std::sqrt(d);
        node = node->child[side].get();
    }
}

void Query(const Node* node, const Vec3& q, std::vector<const Occluder*>* out)
{
    for (int side = 0; side < 2; ++side) {
        const Occluder* item = node->item[side];
        if (item == nullptr)
            return;
        const float d2 = DistSq(item->centroid, q);
        if (kReach * kReach >= d2)
            out->push_back(item);
        // By the triangle inequality no centroid below this side is closer than the item's
        // distance minus the radius. With the item 50000 away and a radius of 25000 the nearest
        // possible is 25000, beyond the reach of 20000, so the side is skipped.
        if (node->child[side] && kReach + node->radius[side] >= std::sqrt(d2))
            Query(node->child[side].get(), q, out);
    }
}

// A cursor over the chunk's bytes. Get checks nothing, so a Has for the same bytes must come
// first; it copies byte by byte because fields need not be aligned.
struct Reader {
    const uint8_t* cur;
    const uint8_t* end;
    bool Has(size_t n) const { return size_t(end - cur) >= n; }
    template <typename T> T Get()
    {
        T v;
        std::memcpy(&v, cur, sizeof v);
        cur += sizeof v;
        return v;
    }
};

} // namespace

struct OccluderSet {
    // Each occluder has its own allocation, so the tree's pointers stay valid when this list
    // grows.
    std::vector<std::unique_ptr<Occluder>> items;
    std::unique_ptr<Node> root = std::make_unique<Node>();
    bool stale = true;
    uint32_t rebuilds = 0;
};

OccluderSet* OccludersCreate()
{
    return new OccluderSet;
}

void OccludersDestroy(OccluderSet* set)
{
    delete set;
}

void OccludersAdd(OccluderSet* set, uint32_t value, uint32_t count, const Vec3* vertices)
{
    // The count divides the vertex sum below, so zero is not allowed.
    ED_ASSERT(set != nullptr && count > 0);
    auto o = std::make_unique<Occluder>();
    o->value = value;
    o->vertices.assign(vertices, vertices + count);
    Vec3 c{};
    for (const Vec3& v : o->vertices) {
        c.x += v.x;
        c.y += v.y;
        c.z += v.z;
    }
    o->centroid = Vec3{c.x / float(count), c.y / float(count), c.z / float(count)};
    set->items.push_back(std::move(o));
    set->stale = true;
}

OccluderSet* OccludersImport(uint32_t size, const uint8_t* data)
{
    if (data == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "Occluders: no chunk");
        return nullptr;
    }
    Reader r{data, data + size};
    if (!r.Has(8) || r.Get<uint32_t>() != OCCLUDERS_MAGIC || r.Get<uint32_t>() != OCCLUDERS_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Occluders: not an occluders chunk of version 1");
        return nullptr;
    }
    // Three bytes: the sub-chunk's number, which must be 0, and the 16-bit number of records.
    if (!r.Has(3) || r.Get<uint8_t>() != 0) {
        LogMsg(LOG_LEVEL_ERROR, "Occluders: the occluder list is missing");
        return nullptr;
    }
    const uint32_t n = r.Get<uint16_t>();
    OccluderSet* set = OccludersCreate();
    std::vector<Vec3> points;
    for (uint32_t i = 0; i < n; ++i) {
        if (!r.Has(5)) {
            LogMsg(LOG_LEVEL_ERROR, "Occluders: occluder %u is cut short", i);
            OccludersDestroy(set);
            return nullptr;
        }
        const uint32_t c = r.Get<uint8_t>();
        const uint32_t value = r.Get<uint32_t>();
        // Twelve bytes a vertex: four vertices need 48 after the record's five leading bytes.
        if (!r.Has(size_t(c) * 12)) {
            LogMsg(LOG_LEVEL_ERROR, "Occluders: occluder %u is cut short", i);
            OccludersDestroy(set);
            return nullptr;
        }
        points.resize(c);
        bool finite = true;
        for (Vec3& p : points) {
            p.x = r.Get<float>();
            p.y = r.Get<float>();
            p.z = r.Get<float>();
            finite &= std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        }
        // The culling reads four vertices an occluder.
        if (c != 4 || !finite) {
            // The record's points are already consumed, so the next turn starts at the following
            // record.
            LogMsg(LOG_LEVEL_ERROR, "Occluders: occluder %u has %u vertices or a point that is not a number; it is left out", i, c);
            continue;
        }
        OccludersAdd(set, value, c, points.data());
    }
    return set;
}

// The output vector is not cleared, and the count is of occluders, not vertices: two imported
// occluders found append eight vertices and give a count of 2.
void OccludersQueryNear(OccluderSet* set, const Vec3& position, std::vector<Vec3>* vertices, uint32_t* count)
{
    ED_ASSERT(set != nullptr && vertices != nullptr && count != nullptr);
    *count = 0;
    if (set->stale) {
        // Any number of additions since the last query cost one rebuild. Items go in by list
        // order, which shapes the tree and so the order of the results.
        set->root = std::make_unique<Node>();
        for (const auto& o : set->items) Insert(set->root.get(), o.get());
        set->stale = false;
        ++set->rebuilds;
    }
    std::vector<const Occluder*> found;
    Query(set->root.get(), position, &found);
    for (const Occluder* o : found) vertices->insert(vertices->end(), o->vertices.begin(), o->vertices.end());
    *count = uint32_t(found.size());
}

void OccludersShowPlanes(OccluderSet*)
{
    LogMsg(LOG_LEVEL_INFO, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

uint32_t OccludersCount(const OccluderSet* set) { return uint32_t(set->items.size()); }
uint32_t OccludersRebuildCount(const OccluderSet* set) { return set->rebuilds; }

namespace {

bool OccludersRowCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    OccludersDestroy(static_cast<OccluderSet*>(map->occluders));
    map->occluders = OccludersCreate();
    return true;
}

void OccludersRowDestroy(MapContext* map, uint32_t)
{
    OccludersDestroy(static_cast<OccluderSet*>(map->occluders));
    map->occluders = nullptr;
}

bool OccludersRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                        const char16_t*, MsProgress*)
{
    // The old set goes first, so a failed import leaves the context with a null pointer and not
    // with the earlier set.
    OccludersDestroy(static_cast<OccluderSet*>(map->occluders));
    map->occluders = OccludersImport(size, data);
    return map->occluders != nullptr;
}

} // namespace

const MapChunkOps kMapOpsOccluders = {OccludersRowCreate, OccludersRowDestroy, OccludersRowImport, nullptr};
