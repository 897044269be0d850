// PathData: the Path chunk's import into path maps, the empty path system
// and its release, and the chunk-type table's Path row.
#include "Engine/Map/PathData.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/PathUnpack.h"
#include "Engine/Map/Zones.h"
#include "Engine/Services/MsChunk.h"

namespace {

// Turns the bytes of a Path chunk into a PathFinder that owns its path maps, and ties both into
// the map's chunk table. PathImport takes one Reader through the sub-records in stored order:
// ReadMaps fills each map through ReadMap, then ReadProps numbers the props over the finished
// maps. The Reader's cursor, serial counter and portal table carry over from map to map. A failed
// read logs, passes false up the chain and ends in PathDestroy. FinishFinder runs last, because it
// sizes the search arrays from the map and serial counts.
constexpr uint32_t kMode = MS_CHUNK_MODE_SIZED;

// The values are the ids stored in the chunk. The readers ask for them in a fixed order that this
// list does not follow: within a map, kSubMapSeeds comes right after kSubCounts.
enum : uint32_t {
    kSubSeeds = 7,
    kSubMaps = 8,
    kSubProps = 12,
    kSubObstacles = 13,
    kSubChecksum = 14,
    kSubEnd = 255,
    kSubCounts = 0,
    kSubMapSeeds = 11,
    kSubVertices = 1,
    kSubTrapezoids = 2,
    kSubRoot = 3,
    kSubLines = 4,
    kSubPoints = 5,
    kSubLeaves = 6,
    kSubRefs = 10,
    kSubPortals = 9,
};

// Sizes of the stored records.
constexpr uint32_t kTrapezoidBytes = 44, kLineBytes = 16, kPointBytes = 12, kPortalBytes = 9;

// The copy allows a value at any address, aligned or not. The bytes are taken in host order, so
// the little-endian chunk needs a little-endian host.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Built from single bytes, low one first, so host byte order does not matter: 0x34 0x12 gives
// 0x1234.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// NaN and infinity come through unchanged; trapezoid and node coordinates are tested later, in
// ReadMap and PathIsInside.
float F32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The reader of one chunk: a cursor, the end, and what the import built.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    PathMapSet* set;
    // Runs on across all maps of the set, so one array indexed by serial can serve a search that
    // passes between maps.
    uint32_t serial = 0;
    std::unordered_map<uint32_t, PathPortal*> portalIds;   // portal id | map index << 16

    // The constant false lets a reader log and leave in one statement, and lets PathImport write a
    // read followed by || r.Fail.
    bool Fail(const char* what)
    {
        LogMsg(LOG_LEVEL_ERROR, "Path: corrupt chunk: %s", what);
        return false;
    }

    // Opens sub-record id whose payload must hold at least need bytes; the
    // payload starts at the cursor.
    bool Open(uint32_t id, uint64_t need, const char* what)
    {
        // Only a lower bound is put on the payload, and its size is not handed back: the caller
        // moves the cursor by the bytes it reads. need is 64-bit so that a stored count times a
        // record size cannot wrap; 0x10000000 trapezoids of 44 bytes would shrink to 0xC0000000 in
        // 32 bits.
        uint32_t size = 0;
        if (!MsChunkRead(kMode, &p, end, id, &size))
            return Fail(what);
        if (size < need)
            return Fail(what);
        return true;
    }
};

// The arrays are slices of this block, so one release covers them all. Their pointers dangle
// afterwards. A map that ReadMap never reached has a null block, which operator delete accepts.
void FreeMap(PathMap* map)
{
    ::operator delete(map->block);
    map->block = nullptr;
}

// Lays the seven arrays out in one block.
bool AllocateMap(PathMap* map, uint64_t bytesLeft)
{
    // The order of the parts fixes the meaning of offsets[0] to offsets[6] below; a new array must
    // be added in both places.
    struct Part {
        uint32_t count;
        size_t size;
    } parts[] = {{map->seedCount, sizeof(Vec2)},          {map->trapezoidCount, sizeof(PathTrapezoid)},
                 {map->lineCount, sizeof(PathLocateNode)}, {map->pointCount, sizeof(PathLocateNode)},
                 {map->leafCount, sizeof(PathLocateNode)}, {map->refCount, sizeof(PathTrapezoid*)},
                 {map->portalCount, sizeof(PathPortal)}};
    // Every record takes at least 4 stored bytes, so counts beyond what the
    // chunk could hold are refused before anything is allocated.
    uint64_t records = 0;
    // The sum is 64-bit, so seven counts near the 32-bit limit cannot wrap to a small number that
    // passes.
    for (const Part& part : parts)
        records += part.count;
    if (records * 4 > bytesLeft)
        return false;
    size_t offsets[7];
    size_t total = 0;
    for (int i = 0; i < 7; ++i) {
        // Each array starts at a multiple of 8, as the pointers inside the records need: a part
        // that ends at byte 20 puts the next one at 24.
        total = (total + 7) & ~size_t(7);
        offsets[i] = total;
        total += size_t(parts[i].count) * parts[i].size;
    }
    auto* block = static_cast<uint8_t*>(::operator new(total ? total : 1));
    // Fields that ReadMap never writes rely on these zeros: a leaf's children stay null, and a
    // point node's dx and dy stay 0, which PathIsInside tests as it does a line node's.
    std::memset(block, 0, total ? total : 1);
    map->block = block;
    map->seeds = reinterpret_cast<Vec2*>(block + offsets[0]);
    map->trapezoids = reinterpret_cast<PathTrapezoid*>(block + offsets[1]);
    map->lines = reinterpret_cast<PathLocateNode*>(block + offsets[2]);
    map->points = reinterpret_cast<PathLocateNode*>(block + offsets[3]);
    map->leaves = reinterpret_cast<PathLocateNode*>(block + offsets[4]);
    map->refs = reinterpret_cast<PathTrapezoid**>(block + offsets[5]);
    map->portals = reinterpret_cast<PathPortal*>(block + offsets[6]);
    return true;
}

// A stored point is two floats, 8 bytes. The caller must have made room for count points at out.
bool ReadPoints(Reader& r, uint32_t id, uint32_t count, Vec2* out, const char* what)
{
    if (!r.Open(id, uint64_t(count) * 8, what))
        return false;
    for (uint32_t k = 0; k < count; ++k, r.p += 8)
        out[k] = Vec2{F32(r.p), F32(r.p + 4)};
    return true;
}

// PATH_NONE succeeds with a null pointer, so callers that require a trapezoid, the leaves and the
// references, refuse null themselves. The result may point at a trapezoid not read yet, since the
// whole array is allocated beforehand.
bool Neighbour(const PathMap* map, uint32_t index, PathTrapezoid** out)
{
    if (index == PATH_NONE) {
        *out = nullptr;
        return true;
    }
    if (index >= map->trapezoidCount)
        return false;
    *out = &map->trapezoids[index];
    return true;
}

// The counts come first because they size the block, the references come before the portals that
// take runs of them, and the nodes are linked in a second pass. On failure the half-filled map
// stays in the set, where PathDestroy finds its block.
bool ReadMap(Reader& r, uint32_t index, PathMap* map, MsProgress*)
{
    if (!r.Open(kSubCounts, 32, "path map counts"))
        return false;
    uint32_t c[8];
    for (int i = 0; i < 8; ++i, r.p += 4)
        c[i] = U32(r.p);
    map->seedCount = c[0];
    map->trapezoidCount = c[2];
    map->lineCount = c[3];
    map->pointCount = c[4];
    map->leafCount = c[5];
    map->portalCount = c[6];
    map->refCount = c[7];
    // Vertices serve only this function, as the nodes copy their coordinates, so the count is not
    // kept in the map. AllocateMap does not see it either, hence its separate test before the
    // table is sized.
    const uint32_t vertexCount = c[1];
    const uint64_t left = uint64_t(r.end - r.p);
    if (uint64_t(vertexCount) * 8 > left || !AllocateMap(map, left))
        return r.Fail("path map counts beyond the chunk");
    TArray<Vec2> vertices;
    vertices.SetCapacity(vertexCount, vertexCount);
    if (!ReadPoints(r, kSubMapSeeds, map->seedCount, map->seeds, "seed points") ||
        !ReadPoints(r, kSubVertices, vertexCount, vertices.Data(), "vertices"))
        return false;

    if (!r.Open(kSubTrapezoids, uint64_t(map->trapezoidCount) * kTrapezoidBytes, "trapezoids"))
        return false;
    for (uint32_t k = 0; k < map->trapezoidCount; ++k, r.p += kTrapezoidBytes) {
        PathTrapezoid& t = map->trapezoids[k];
        // Trapezoids take the counter before it is raised, so their serials differ across all maps
        // and stay below the final serialCount.
        t.serial = r.serial++;
        // The first two words are the upper neighbours and the next two the lower: n = 3 reads
        // bytes 12 to 15 into lower[1].
        for (int n = 0; n < 4; ++n)
            if (!Neighbour(map, U32(r.p + 4 * n), n < 2 ? &t.upper[n] : &t.lower[n - 2]))
                return r.Fail("a trapezoid's neighbour out of range");
        // The portals are read last, so these indices can only be held against the portal count
        // here.
        t.leftPortal = U16(r.p + 16);
        t.rightPortal = U16(r.p + 18);
        if ((t.leftPortal != PATH_NO_PORTAL && t.leftPortal >= map->portalCount) ||
            (t.rightPortal != PATH_NO_PORTAL && t.rightPortal >= map->portalCount))
            return r.Fail("a trapezoid's portal out of range");
        // The shape tests below are negated comparisons because every ordered comparison with NaN
        // is false: a plain topY < bottomY would let NaN pass. Infinity can still get through them
        // and is left to PathIsInside.
        t.topY = F32(r.p + 20);
        t.bottomY = F32(r.p + 24);
        t.topLeftX = F32(r.p + 28);
        t.topRightX = F32(r.p + 32);
        t.bottomLeftX = F32(r.p + 36);
        t.bottomRightX = F32(r.p + 40);
        // A trapezoid of no height is one the builder keeps to join its
        // neighbours (two on a side, or a portal side): it holds no point.
        if (!(t.topY >= t.bottomY) || !(t.topLeftX <= t.topRightX) || !(t.bottomLeftX <= t.bottomRightX))
            return r.Fail("a trapezoid is not one");
    }

    if (!r.Open(kSubRoot, 1, "root kind"))
        return false;
    // The kind indexes the three-entry tables rootCount and roots below, so anything above the
    // leaf kind must be refused first.
    const uint8_t rootKind = *r.p++;
    if (rootKind > PATH_NODE_LEAF)
        return r.Fail("unknown root kind");

    auto vertex = [&](uint32_t v, Vec2* out) {
        if (v >= vertexCount)
            return false;
        *out = vertices[v];
        return true;
    };
    if (!r.Open(kSubLines, uint64_t(map->lineCount) * kLineBytes, "line nodes"))
        return false;
    // A child may be a node of an array that is not read yet. The start of the records is kept so
    // that the second pass can go back for the child words at offset 8.
    const uint8_t* lineData = r.p;
    for (uint32_t k = 0; k < map->lineCount; ++k, r.p += kLineBytes) {
        PathLocateNode& n = map->lines[k];
        n.kind = PATH_NODE_LINE;
        n.serial = ++r.serial;
        Vec2 a, b;
        if (!vertex(U32(r.p), &a) || !vertex(U32(r.p + 4), &b))
            return r.Fail("a line node's vertex out of range");
        n.x = a.x;
        n.y = a.y;
        // The direction runs from the first vertex to the second; swapping the two would swap
        // sides 0 and 1 of the node.
        n.dx = b.x - a.x;
        n.dy = b.y - a.y;
    }
    if (!r.Open(kSubPoints, uint64_t(map->pointCount) * kPointBytes, "point nodes"))
        return false;
    // Kept for the same second pass; here the child words start at offset 4.
    const uint8_t* pointData = r.p;
    for (uint32_t k = 0; k < map->pointCount; ++k, r.p += kPointBytes) {
        PathLocateNode& n = map->points[k];
        n.kind = PATH_NODE_POINT;
        n.serial = ++r.serial;
        Vec2 a;
        if (!vertex(U32(r.p), &a))
            return r.Fail("a point node's vertex out of range");
        n.x = a.x;
        n.y = a.y;
    }
    if (!r.Open(kSubLeaves, uint64_t(map->leafCount) * 4, "leaves"))
        return false;
    for (uint32_t k = 0; k < map->leafCount; ++k, r.p += 4) {
        PathLocateNode& n = map->leaves[k];
        n.kind = PATH_NODE_LEAF;
        n.serial = ++r.serial;
        if (!Neighbour(map, U32(r.p), &n.trapezoid) || !n.trapezoid)
            return r.Fail("a leaf's trapezoid out of range");
    }
    // The children, now that every node exists.
    for (uint32_t k = 0; k < map->lineCount; ++k)
        for (int c = 0; c < 2; ++c)
            if (!PathResolveNode(map, U32(lineData + k * kLineBytes + 8 + 4 * c), &map->lines[k].child[c]))
                return r.Fail("a line node's child out of range");
    for (uint32_t k = 0; k < map->pointCount; ++k)
        for (int c = 0; c < 2; ++c)
            if (!PathResolveNode(map, U32(pointData + k * kPointBytes + 4 + 4 * c), &map->points[k].child[c]))
                return r.Fail("a point node's child out of range");
    const uint32_t rootCount[3] = {map->lineCount, map->pointCount, map->leafCount};
    PathLocateNode* const roots[3] = {map->lines, map->points, map->leaves};
    // No root index is stored: the root is the first node of its kind, or null when the map has
    // none of that kind.
    map->root = rootCount[rootKind] ? roots[rootKind] : nullptr;

    if (!r.Open(kSubRefs, uint64_t(map->refCount) * 4, "trapezoid references"))
        return false;
    for (uint32_t k = 0; k < map->refCount; ++k, r.p += 4)
        if (!Neighbour(map, U32(r.p), &map->refs[k]) || !map->refs[k])
            return r.Fail("a trapezoid reference out of range");

    if (!r.Open(kSubPortals, uint64_t(map->portalCount) * kPortalBytes, "portals"))
        return false;
    for (uint32_t k = 0; k < map->portalCount; ++k, r.p += kPortalBytes) {
        PathPortal& portal = map->portals[k];
        // The 16-bit fields are widened before use, so first + count cannot wrap: 65535 + 65535 is
        // compared as 131070.
        const uint32_t count = U16(r.p), first = U16(r.p + 2), id = U16(r.p + 6);
        if (first + count > map->refCount)
            return r.Fail("a portal's references run past their array");
        portal.mapIndex = uint16_t(index);
        portal.otherMapIndex = U16(r.p + 4);
        portal.flags = r.p[8];
        portal.trapezoidCount = count;
        portal.trapezoids = map->refs + first;
        portal.peer = nullptr;
        // Portals pair up by id when the second one is read. Portal 5 of map 0 leading to map 2
        // looks for key 0x20005, finds nothing and registers as 0x00005; portal 5 of map 2 leading
        // to map 0 then finds 0x00005, and each becomes the other's peer. A portal whose partner
        // never comes keeps a null peer.
        const auto found = r.portalIds.find(id | uint32_t(portal.otherMapIndex) << 16);
        if (found != r.portalIds.end()) {
            if (found->second->peer)
                return r.Fail("a third portal claims a portal id");
            found->second->peer = &portal;
            portal.peer = found->second;
        }
        // Registered only after the lookup, so a portal that names its own map as the far side
        // cannot find itself.
        if (!r.portalIds.emplace(id | index << 16, &portal).second)
            return r.Fail("a portal id is used twice in one path map");
    }
    return true;
}

bool ReadMaps(Reader& r, MsProgress* progress)
{
    if (!r.Open(kSubMaps, 4, "path maps"))
        return false;
    const uint32_t m = U32(r.p);
    r.p += 4;
    // Each path map takes at least its ten sub-record headers.
    if (uint64_t(m) * 50 > uint64_t(r.end - r.p) || m > 0x10000)
        return r.Fail("more path maps than the chunk holds");
    // The limit of 0x10000 maps keeps each index within the 16 bits that mapIndex and the upper
    // half of a portal key have.
    r.set->maps.resize(m);
    r.serial = 0;
    for (uint32_t i = 0; i < m; ++i) {
        MsProgressPush(progress, m ? 1.0f / float(m) : 1.0f);
        const bool ok = ReadMap(r, i, &r.set->maps[i], progress);
        // Popped before the result is looked at, so that pushes and pops stay balanced on failure
        // too.
        MsProgressPop(progress);
        if (!ok)
            return false;
    }
    r.set->serialCount = r.serial;
    return true;
}

bool ReadProps(Reader& r)
{
    if (!r.Open(kSubProps, 2, "prop index"))
        return false;
    const uint32_t k = U16(r.p);
    r.p += 2;
    if (uint64_t(r.end - r.p) < uint64_t(k) * 2)
        return r.Fail("prop index past the end");
    std::vector<PathMap>& maps = r.set->maps;
    // This also refuses a chunk with no path maps at all, so an imported set has at least the
    // ground. An index shorter than the map list is accepted.
    if (maps.empty() || k > maps.size())
        return r.Fail("the prop index does not fit the path maps");
    maps[0].propId = maps[0].propInstance = PATH_NONE;
    for (size_t i = 1; i < maps.size(); ++i)
        maps[i].propId = maps[i].propInstance = 0;
    // Entry 0 stands for the ground and is not used. Maps from k on keep id 0 and instance 0 and
    // get no propIndex entry.
    for (uint32_t i = 1; i < k; ++i) {
        const uint32_t id = U16(r.p + 2 * i);
        // Instances count up along a run of equal ids and restart when the id changes: ids 7, 7, 9
        // for maps 1 to 3 give instances 0, 1, 0 and keys 0x70000, 0x70001, 0x90000.
        const uint32_t instance = i > 1 && maps[i - 1].propId == id ? maps[i - 1].propInstance + 1 : 0;
        maps[i].propId = id;
        maps[i].propInstance = instance;
        const uint32_t key = id << 16 | (instance & 0xFFFF);
        r.set->propIndex[key] = uint32_t(r.set->props.size());
        r.set->props.push_back(PathPropEntry{key, i});
    }
    r.p += 2 * k;
    return true;
}

// The finder owns the new set. It is not ready for queries until FinishFinder has run.
PathFinder* MakeFinder(const uint32_t keys[4])
{
    auto* finder = new PathFinder;
    finder->data = new PathMapSet;
    std::memcpy(finder->data->keys, keys, sizeof(finder->data->keys));
    return finder;
}

// Needs the final map list and serialCount. The zeroed entries mean that no map is switched off
// and no serial has a search node; an empty set simply gives empty arrays.
void FinishFinder(PathFinder* finder)
{
    const PathMapSet* set = finder->data;
    finder->switches.Shrink(0);
    finder->switches.GrowZero(uint32_t(set->maps.size()));
    finder->nodesBySerial.Shrink(0);
    finder->nodesBySerial.GrowZero(set->serialCount);
    finder->visited.reserve(512);
}

} // namespace

bool PathResolveNode(const PathMap* map, uint32_t reference, PathLocateNode** node)
{
    *node = nullptr;
    // Must come before the range tests, because PATH_NONE is also above PATH_REF_LEAF and would be
    // taken for a leaf index.
    if (reference == PATH_NONE)
        return true;
    // The ranges are tested from the highest base down, and the base is then subtracted:
    // 0x40000003 is below the leaf base, so it means points[3].
    if (reference >= PATH_REF_LEAF) {
        if (reference - PATH_REF_LEAF >= map->leafCount)
            return false;
        *node = &map->leaves[reference - PATH_REF_LEAF];
    } else if (reference >= PATH_REF_POINT) {
        if (reference - PATH_REF_POINT >= map->pointCount)
            return false;
        *node = &map->points[reference - PATH_REF_POINT];
    } else {
        if (reference >= map->lineCount)
            return false;
        *node = &map->lines[reference];
    }
    return true;
}

PathFinder* PathCreate(const uint32_t keys[4])
{
    PathFinder* finder = MakeFinder(keys);
    FinishFinder(finder);
    return finder;
}

PathFinder* PathImport(const uint32_t keys[4], uint32_t size, const uint8_t* data, MsProgress* progress)
{
    ED_ASSERT(data || !size);
    if (!data)
        return nullptr;
    // A stand-by tracker for callers that pass none, so the steps need no null test.
    MsProgress local;
    MsProgress* tracker = progress ? progress : &local;
    PathFinder* finder = MakeFinder(keys);
    Reader r{data, data + size, finder->data, 0, {}};
    bool ok = true;
    // After the first failure the remaining steps do nothing, so each body may rely on the cursor
    // being where the step before it left it.
    auto step = [&](float share, auto&& body) {
        if (!ok)
            return;
        MsProgressPush(tracker, share);
        ok = body();
        MsProgressPop(tracker);
    };
    step(0.0f, [&] {
        // The size test stands first so that the header words are read only when all 12 bytes are
        // there.
        if (size < 12 || U32(data) != PATH_MAGIC || U32(data + 4) != PATH_VERSION) {
            LogMsg(LOG_LEVEL_ERROR, "Path: the chunk's header is not a path header of version %u", uint32_t(PATH_VERSION));
            return false;
        }
        if (U32(data + 8) == PATH_NONE)
            return r.Fail("header value ~0");
        r.p += 12;
        return true;
    });
    step(0.0f, [&] { return MsChunkSkip(kMode, &r.p, r.end) || r.Fail("seeds"); });
    step(0.9f, [&] { return ReadMaps(r, tracker); });
    step(0.1f, [&] { return ReadProps(r); });
    step(0.0f, [&] {
        uint32_t sub = 0;
        if (!MsChunkRead(kMode, &r.p, r.end, kSubObstacles, &sub))
            return r.Fail("obstacles");
        // The obstacle reader is bounded by the end of its own record, not by the end of the
        // chunk.
        const uint8_t* subEnd = r.p + sub;
        return PathObstacleRead(&finder->data->obstacles, &r.p, subEnd) || r.Fail("obstacles past their record");
    });
    step(0.0f, [&] {
        if (!r.Open(kSubChecksum, 5, "checksum"))
            return false;
        // Only the fifth byte is used; the four before it are stepped over unread.
        finder->data->differs = r.p[4] != 0;
        r.p += 5;
        return true;
    });
    step(0.0f, [&] {
        uint32_t sub = 0;
        return MsChunkRead(kMode, &r.p, r.end, kSubEnd, &sub) || r.Fail("end");
    });
    if (!ok) {
        // Frees whatever the steps built up to the failure, including the block of a map that was
        // refused halfway.
        PathDestroy(finder);
        return nullptr;
    }
    FinishFinder(finder);
    return finder;
}

void PathDestroy(PathFinder* finder)
{
    ED_ASSERT(finder);
    if (!finder)
        return;
    if (finder->data) {
        // PathMap has no destructor, so deleting the set alone would leak the blocks; they must go
        // first.
        for (PathMap& map : finder->data->maps)
            FreeMap(&map);
        delete finder->data;
    }
    HandleCloseSafe(finder->debugModel);
    PriQDestroy(&finder->open);
    MemPoolDestroy(&finder->nodePool);
    delete finder;
}

// The rectangle includes its edges, so a corner exactly on x1 or y1 passes. The first bad value
// ends the check.
bool PathIsInside(const PathFinder* finder, const float rect[4])
{
    auto inside = [&](float x, float y) {
        return std::isfinite(x) && std::isfinite(y) && x >= rect[0] && x <= rect[2] && y >= rect[1] && y <= rect[3];
    };
    for (const PathMap& map : finder->data->maps) {
        for (uint32_t k = 0; k < map.trapezoidCount; ++k) {
            const PathTrapezoid& t = map.trapezoids[k];
            if (!inside(t.topLeftX, t.topY) || !inside(t.topRightX, t.topY) || !inside(t.bottomLeftX, t.bottomY) ||
                !inside(t.bottomRightX, t.bottomY)) {
                LogMsg(LOG_LEVEL_ERROR, "Path: a trapezoid lies outside the map rectangle");
                return false;
            }
        }
        // One index runs over the line nodes and then the point nodes. They need only be finite,
        // not inside the rectangle; leaves carry no coordinates and are left out.
        for (uint32_t k = 0; k < map.lineCount + map.pointCount; ++k) {
            const PathLocateNode& n = k < map.lineCount ? map.lines[k] : map.points[k - map.lineCount];
            if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.dx) || !std::isfinite(n.dy)) {
                LogMsg(LOG_LEVEL_ERROR, "Path: a location node is not a number");
                return false;
            }
        }
    }
    return true;
}

// The key is built as in ReadProps, and propIndex gives a position in props, which in turn holds
// the map index.
uint32_t PathFindProp(const PathMapSet* set, uint32_t propId, uint32_t instance)
{
    const auto found = set->propIndex.find(propId << 16 | (instance & 0xFFFF));
    return found == set->propIndex.end() ? PATH_NONE : set->props[found->second].mapIndex;
}

namespace {

// The zones keep the path data for their placement (loaded before the
// path chunk); they let go of it before it is freed.
void HandToZones(MapContext* map)
{
    if (map->zones)
        ZnSetPathData(static_cast<Zones*>(map->zones), map->pathMaps);
}

bool PathRowCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    // An existing path system must be destroyed first, as the assignment below would lose the only
    // pointer held here.
    ED_ASSERT(!map->pathMaps);
    map->pathMaps = PathCreate(map->params.keys);
    HandToZones(map);
    return true;
}

void PathRowDestroy(MapContext* map, uint32_t)
{
    if (map->pathMaps)
        PathDestroy(map->pathMaps);
    map->pathMaps = nullptr;
    HandToZones(map);
}

bool PathRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                   const char16_t*, MsProgress* progress)
{
    ED_ASSERT(!map->pathMaps);
    PathFinder* finder = PathImport(map->params.keys, size, data, progress);
    if (!finder)
        return false;
    // Routes are handed to the agents, which accept only points inside the
    // map's rectangle.
    if (!PathIsInside(finder, map->params.rect)) {
        // The finder is not yet attached to the map, so a refusal leaves pathMaps as it was.
        PathDestroy(finder);
        return false;
    }
    map->pathMaps = finder;
    HandToZones(map);
    return true;
}

// The path maps are built for the client's unpacked form; other stages
// carry the chunk unchanged.
bool PathRowBloat(uint32_t stage, uint32_t profile, uint32_t size, const uint8_t* data, const char16_t*,
                  MapBloatState* state, MsProgress* progress, Array* out)
{
    // Returning true without touching out counts as success, not as an error.
    if (stage != 2 || profile != 0)
        return true;
    return PathBloat(state->params.flags >> 24, state->params.flags, state->params.rect, size, data,
                     state->terrain, static_cast<const Props*>(state->props), static_cast<Zones*>(state->zones),
                     state->collision, progress, out);
}

} // namespace

// The entries are matched by position, so their order must follow the members of MapChunkOps.
const MapChunkOps kMapOpsPath = {PathRowCreate, PathRowDestroy, PathRowImport, PathRowBloat};
