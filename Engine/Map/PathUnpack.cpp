// PathUnpack: the Path chunk's unpacking (PathBloat), the gathering of the
// build inputs and the build of every map index.
#include "Engine/Map/PathUnpack.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Crc.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapCollision.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/PathData.h"
#include "Engine/Map/PathFlood.h"
#include "Engine/Map/PathObstacle.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/Zones.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Terrain/TrnCreate.h"
#include "Engine/Terrain/TrnMaps.h"

namespace {

// The stored chunk is read in compact mode and the unpacked one written in sized mode. A sized
// section is opened with size 0, and MsChunkPatchSize fills the size in once the body has been
// appended.
constexpr uint32_t kCompact = MS_CHUNK_MODE_COMPACT;
constexpr uint32_t kSized = MS_CHUNK_MODE_SIZED;

// Appends the value's raw bytes. Call sites that spell out T fix the written width, whatever type
// the argument has.
template <typename T>
void Put(Array* out, const T& value)
{
    ArrayAppend(out, 1, &value, sizeof(T));
}

// Copies one value out and steps the cursor past it. When too few bytes are left, both the cursor
// and the value stay as they were. The cursor must not be beyond end, because the difference is
// taken as unsigned.
template <typename T>
bool Take(const uint8_t** cursor, const uint8_t* end, T* value)
{
    if (uint32_t(end - *cursor) < sizeof(T))
        return false;
    // The stream packs its fields without padding, so the cursor may be unaligned for T; memcpy is
    // valid there, a cast pointer would not be.
    std::memcpy(value, *cursor, sizeof(T));
    *cursor += sizeof(T);
    return true;
}

// The CRC of what out gained since position start.
uint32_t CrcSince(const Array* out, uint32_t start)
{
    return CrcCompute(0, static_cast<const uint8_t*>(out->data) + start, out->count - start);
}

// Returns false so that a caller can log and fail in one statement.
bool Refuse(const char* what)
{
    LogMsg(LOG_LEVEL_ERROR, "Path: corrupt stored chunk: %s", what);
    return false;
}

// Whether the records' map indices fit a path map index and ascend.
bool RecordsOrdered(const std::vector<PathPointRecord>& records)
{
    // Starting at 0 also refuses negative indices. Equal neighbours and gaps pass: 0, 0, 2 is in
    // order here, and it is PathDataBuildMaps that stops at an index without segments.
    int32_t previous = 0;
    for (const PathPointRecord& r : records) {
        // The upper bound keeps the later narrowing to int16_t in PathConvertRecords lossless.
        if (r.mapIndex < previous || r.mapIndex > 0x7FFF) {
            LogMsg(LOG_LEVEL_ERROR, "Path: pathing records out of map index order (%d after %d)", int(r.mapIndex), int(previous));
            return false;
        }
        previous = r.mapIndex;
    }
    return true;
}

} // namespace

// Flattens the height map into one row-major array: the sample at column x, row y ends up at y * w
// + x. Each query covers a single row, so the iterator's runs arrive in column order.
void PathReadTerrainSamples(const ITerrain* terrain, uint32_t* w, uint32_t* h, std::vector<float>* samples)
{
    ED_ASSERT(terrain && w && h && samples);
    *w = terrain->width;
    *h = terrain->height;
    samples->clear();
    samples->reserve(size_t(*w) * *h);
    for (uint32_t row = 0; row < *h; ++row) {
        TrnFloatIter it;
        TrnQueryHeightMap(&it, terrain, 0, row, *w, row + 1);
        for (uint32_t i = 0; i < *w; ++i) {
            samples->push_back(*it.current);
            if (it.current == it.last)
                TrnGridIterAdvance(&it);
            else
                ++it.current;
        }
    }
}

// Turns chains of points into segments by pairing each record with the one after it. Output is
// appended, so the caller's earlier entries stay in front. Records of one map index must be
// adjacent, because portal numbering restarts whenever the index changes.
void PathConvertRecords(const PathPointRecord* records, uint32_t count, std::vector<PathingSegment>* segments,
                        std::vector<PathPortalDesc>* portals, std::vector<PathSeedPoint>* seeds)
{
    size_t portalBase = portals->size();
    for (uint32_t i = 0; i < count; ++i) {
        const PathPointRecord& r = records[i];
        if (i == 0 || r.mapIndex != records[i - 1].mapIndex)
            portalBase = portals->size();
        const int16_t mapIndex = int16_t(r.mapIndex);
        // A seed record is a lone point, so it starts no segment.
        if (r.flags & PATH_POINT_SEED) {
            seeds->push_back(PathSeedPoint{r.x, r.y, mapIndex});
            continue;
        }
        // The last record ends its chain whatever its flags say.
        if ((r.flags & PATH_POINT_CHAIN_END) || i + 1 == count)
            continue;
        const PathPointRecord& n = records[i + 1];
        // Segments are stored with the larger y first, and with the larger x first when y is
        // equal. From (0, 0) to (0, 10) is reversed: upper is (0, 10), lower (0, 0), and the y
        // difference is -10.
        const bool reversed = n.y > r.y || (n.y == r.y && n.x > r.x);
        const PathPointRecord& upper = reversed ? n : r;
        const PathPointRecord& lower = reversed ? r : n;
        // This test comes before the portal is added, so a dropped segment leaves no portal entry
        // behind it.
        if (upper.x == lower.x && upper.y == lower.y) {
            LogMsg(LOG_LEVEL_INFO, "Degenerate pathing segment at (%g, %g)", double(upper.x), double(upper.y));
            continue;
        }
        int16_t portal = -1;
        if (r.flags & PATH_POINT_PORTAL) {
            // The index counts from the first portal of this map, not from the start of the
            // vector; -1 marks a segment without a portal.
            portal = int16_t(portals->size() - portalBase);
            uint8_t flags = 0;
            // The side bits follow the stored direction, so turning the segment round swaps them:
            // side A alone gives 1, or 2 when reversed. Both sides give 3 either way.
            if (r.flags & PATH_POINT_SIDE_A)
                flags |= reversed ? 2 : 1;
            if (r.flags & PATH_POINT_SIDE_B)
                flags |= reversed ? 1 : 2;
            portals->push_back(PathPortalDesc{mapIndex, r.otherMapIndex, r.portalId, flags, {0.0f, 0.0f}});
        }
        segments->push_back(
            PathingSegment{upper.x, upper.y, lower.x, lower.y, double(lower.x) - double(upper.x),
                           double(lower.y) - double(upper.y), mapIndex, portal});
    }
}

// Collects the build inputs into the context. The flood's outline and the ground seeds go in
// before the converted records, which keeps the lists in the ascending map order that
// PathDataBuildMaps walks. On false the context may be partly filled.
bool PathDataGather(PathUnpackContext* c)
{
    ED_ASSERT(c && c->terrain && c->props);
    // Seed coordinates become 16-bit multiples of 4 below; one outside their
    // range cannot be kept.
    for (const Vec2& s : c->seeds)
        if (!(s.x > -PATH_SEED_LIMIT && s.x < PATH_SEED_LIMIT && s.y > -PATH_SEED_LIMIT && s.y < PATH_SEED_LIMIT)) {
            // The range test is written negated, so a NaN coordinate ends up here too.
            LogMsg(LOG_LEVEL_ERROR, "Path: seed point (%g, %g) lies outside the seed range", double(s.x), double(s.y));
            return false;
        }

    uint32_t w = 0, h = 0;
    std::vector<float> samples;
    PathReadTerrainSamples(c->terrain, &w, &h, &samples);

    std::vector<PathPointRecord> records;
    std::vector<Vec2> lines;
    {
        TArray<PathingVertex> vertices(10);
        TArray<float> points(32);
        CollGetPathInputs(c->collision, &vertices, &points);
        for (const PathingVertex& v : vertices) {
            PathPointRecord r;
            // The vertex is taken over byte for byte, so PathingVertex and PathPointRecord must
            // keep the same layout.
            std::memcpy(&r, &v, sizeof r);
            records.push_back(r);
        }
        // Written as i + 1 < Count, the test copes with an empty array and ignores an unpaired
        // last float.
        for (uint32_t i = 0; i + 1 < points.Count(); i += 2)
            lines.push_back(Vec2{points[i], points[i + 1]});
    }
    {
        Array vertices{};
        vertices.hint = 10;
        TArray<Vec2> points(32);
        PrExportCollisionData(c->props, &vertices, &points);
        // This raw Array counts bytes, not records.
        const uint32_t n = vertices.count / uint32_t(sizeof(PathPointRecord));
        const size_t first = records.size();
        records.resize(first + n);
        if (n)
            std::memcpy(&records[first], vertices.data, size_t(n) * sizeof(PathPointRecord));
        ArrayFree(&vertices);
        lines.insert(lines.end(), points.begin(), points.end());
    }
    // The points are used in pairs, so an odd one at the end is dropped: 5 points leave 4.
    if (lines.size() & 1)
        lines.pop_back();
    // The check runs over the joined list, so it also covers the seam: if the collision records
    // end at index 3, the prop records must begin at 3 or higher.
    if (!RecordsOrdered(records))
        return false;

    c->segments.clear();
    PathFloodRun(c->level, w, h, samples.data(), c->rect[0], c->rect[3], c->flags, uint32_t(c->seeds.size()),
                 c->seeds.data(), uint32_t(lines.size()), lines.data(), &c->segments);
    if (c->segments.empty()) {
        LogMsg(LOG_LEVEL_ERROR, "Path: no seed point lies on walkable ground; the ground has no outline");
        return false;
    }

    for (const Vec2& s : c->seeds) {
        // Rounds to an integer, then cuts to a multiple of 4 towards zero: 10 becomes 8 and -10
        // becomes -8. The flood above was given the unsnapped seeds.
        const auto snap = [](float v) { return double(int16_t(MathRoundToInt(v) / 4) * 4); };
        c->seedPoints.push_back(PathSeedPoint{snap(s.x), snap(s.y), 0});
    }
    PathConvertRecords(records.data(), uint32_t(records.size()), &c->segments, &c->portals, &c->seedPoints);

    uint32_t count = 0;
    const uint16_t* ids = PrGetCollisionData(c->props, &count);
    c->propIds.assign(ids, ids + count);
    return true;
}

// Builds maps 0, 1, 2 and so on by walking three lists sorted by map index, each with its own
// cursor. Every map takes the run of entries carrying its index. On failure, whatever was already
// appended stays in out.
bool PathDataBuildMaps(const std::vector<PathingSegment>& segments, const std::vector<PathPortalDesc>& portals,
                       const std::vector<PathSeedPoint>& seeds, uint32_t expected, MsProgress* progress, Array* out)
{
    ED_ASSERT(out);
    // Kept as an offset rather than a pointer, since out grows before the count is filled in.
    const uint32_t countPos = out->count;
    Put<uint32_t>(out, 0);
    // One table serves all the maps of this build, so it lives outside the loop; failures break
    // out rather than return, so that it is still destroyed.
    PathPortalLinkTable* links = PathBuildLinkTableCreate();
    MsProgress local;
    MsProgress* p = progress ? progress : &local;
    uint32_t built = 0;
    bool ok = true;
    size_t s = 0, pd = 0, sp = 0;
    for (int32_t i = 0; s < segments.size(); ++i) {
        // Indices must be contiguous from 0. With segments of maps 0 and 2 only, i = 1 meets index
        // 2 and the build stops.
        if (segments[s].mapIndex != i) {
            LogMsg(LOG_LEVEL_ERROR, "Path: map index %d has no pathing segments", int(i));
            ok = false;
            break;
        }
        const size_t s0 = s;
        while (s < segments.size() && segments[s].mapIndex == i)
            ++s;
        while (pd < portals.size() && portals[pd].mapIndex < i)
            ++pd;
        const size_t pd0 = pd;
        while (pd < portals.size() && portals[pd].mapIndex == i)
            ++pd;
        while (sp < seeds.size() && seeds[sp].mapIndex < i)
            ++sp;
        const size_t sp0 = sp;
        while (sp < seeds.size() && seeds[sp].mapIndex == i)
            ++sp;
        // Map 0 gets the whole progress share; the others add nothing to it.
        MsProgressPush(p, i == 0 ? 1.0f : 0.0f);
        const bool one = PathBuildMap(kSized, i, uint32_t(s - s0), &segments[s0], uint32_t(pd - pd0),
                                      pd > pd0 ? &portals[pd0] : nullptr, uint32_t(sp - sp0),
                                      sp > sp0 ? &seeds[sp0] : nullptr, p, links, out);
        MsProgressPop(p);
        if (!one) {
            LogMsg(LOG_LEVEL_ERROR, "Failed to build path map for map index %d", int(i));
            ok = false;
            break;
        }
        ++built;
    }
    if (ok) {
        std::memcpy(static_cast<uint8_t*>(out->data) + countPos, &built, sizeof built);
        // The loop ends with the last segment, so maps missing after it leave no gap to notice;
        // this comparison can reveal them.
        if (built < expected) {
            LogMsg(LOG_LEVEL_ERROR,
                   "This map has %u pathable props but only %u pathing maps were built. This can happen when there "
                   "are props that have nothing but degenerate pathing segments. Check for props that have been "
                   "placed in ways that would invalidate their pathing.  For example a horizontal walkable plane "
                   "that has been rotated making it vertical would cause this error.Check RurArir.log for the "
                   "locations of the degenerate pathing data.",
                   expected, built);
            ok = false;
        }
    }
    PathBuildLinkTableDestroy(links);
    return ok;
}

// Reads the stored sections in their fixed order and writes the unpacked chunk alongside. Seeds
// are copied through, while path maps, prop index and obstacles are made anew from the map's
// objects. On false, out may hold a partial chunk that the caller must not use.
bool PathBloat(uint32_t level, uint32_t flags, const float rect[4], uint32_t size, const uint8_t* data,
               const ITerrain* terrain, const Props* props, Zones* zones, const MapCollision* collision,
               MsProgress* progress, Array* out)
{
    ED_ASSERT((data || !size) && out && rect);
    if (!terrain || !props) {
        LogMsg(LOG_LEVEL_ERROR, "Path: the map's terrain and props are needed to build its path maps");
        return false;
    }
    MsProgress local;
    MsProgress* p = progress ? progress : &local;
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;

    // 1. Header.
    uint32_t magic = 0, value = 0;
    uint8_t version = 0;
    if (!Take(&cursor, end, &magic) || !Take(&cursor, end, &version) || !Take(&cursor, end, &value) ||
        magic != PATH_MAGIC || version != PATH_VERSION)
        return Refuse("header");
    Put<uint32_t>(out, PATH_MAGIC);
    // The version grows from one stored byte to four, so the header goes from 9 bytes to 12.
    Put<uint32_t>(out, PATH_VERSION);
    Put<uint32_t>(out, value);

    // 2. Seeds.
    PathUnpackContext c;
    uint16_t n = 0;
    if (!MsChunkRead(kCompact, &cursor, end, 7, nullptr) || !Take(&cursor, end, &n) ||
        uint32_t(end - cursor) < 8u * n)
        return Refuse("seed points");
    c.seeds.resize(n);
    if (n)
        std::memcpy(c.seeds.data(), cursor, 8u * n);
    uint32_t sizePos = 0;
    MsChunkWrite(kSized, 7, 0, &sizePos, out);
    // The cursor stands just past the 2-byte count, so stepping back 2 copies count and seeds in
    // one piece: 3 seeds make 26 bytes.
    ArrayAppend(out, 1, cursor - 2, 2 + 8u * n);
    MsChunkPatchSize(kSized, sizePos, out);
    cursor += 8u * n;

    // 3. Path maps.
    c.level = level;
    std::memcpy(c.rect, rect, sizeof c.rect);
    c.flags = flags;
    c.terrain = terrain;
    c.props = props;
    c.zones = zones;
    c.collision = collision;
    c.progress = p;
    MsProgressPush(p, 0.2f);
    const bool gathered = PathDataGather(&c);
    MsProgressPop(p);
    if (!gathered)
        return false;
    MsChunkWrite(kSized, 8, 0, &sizePos, out);
    // Taken after the section header, so the checksum covers the body alone and does not depend on
    // the size patched in later.
    uint32_t start = out->count;
    MsProgressPush(p, 0.8f);
    const bool built = PathDataBuildMaps(c.segments, c.portals, c.seedPoints, uint32_t(c.propIds.size()), p, out);
    MsProgressPop(p);
    if (!built)
        return false;
    c.checksum ^= CrcSince(out, start);
    MsChunkPatchSize(kSized, sizePos, out);

    // 4. Prop index.
    MsChunkWrite(kSized, 12, 0, &sizePos, out);
    Put<uint16_t>(out, uint16_t(c.propIds.size()));
    if (!c.propIds.empty())
        ArrayAppend(out, 1, c.propIds.data(), uint32_t(2 * c.propIds.size()));
    MsChunkPatchSize(kSized, sizePos, out);

    // 5. Obstacles.
    TArray<ZnExportRecord> objects;
    // Without zones the list stays empty, and the obstacle section is still written.
    if (zones)
        ZnExportInstances(zones, 2, 1, &objects);
    std::vector<PathZoneObject> obstacles;
    for (const ZnExportRecord& o : objects)
        obstacles.push_back(PathZoneObject{o.position[0], o.position[1], o.radius});
    PathObstacleGrid grid;
    if (!PathObstacleBuild(rect, uint32_t(obstacles.size()), obstacles.data(), &grid))
        return false;
    MsChunkWrite(kSized, 13, 0, &sizePos, out);
    start = out->count;
    PathObstacleWrite(&grid, out);
    c.checksum ^= CrcSince(out, start);
    MsChunkPatchSize(kSized, sizePos, out);

    // 6. Checksum.
    uint32_t authored = 0;
    uint8_t ignored = 0;
    // The stored flag byte is read only to move past it; a fresh one is written below.
    if (!MsChunkRead(kCompact, &cursor, end, 14, nullptr) || !Take(&cursor, end, &authored) ||
        !Take(&cursor, end, &ignored))
        return Refuse("checksum");
    MsChunkWrite(kSized, 14, 0, &sizePos, out);
    Put<uint32_t>(out, authored);
    // A mismatch is recorded as 1 and does not fail the unpacking.
    Put<uint8_t>(out, c.checksum != authored ? 1 : 0);
    MsChunkPatchSize(kSized, sizePos, out);

    // 7. End.
    if (!MsChunkRead(kCompact, &cursor, end, 255, nullptr))
        return Refuse("end mark");
    // The end mark has no body, so no size position is asked for.
    MsChunkWrite(kSized, 255, 0, nullptr, out);
    return true;
}
