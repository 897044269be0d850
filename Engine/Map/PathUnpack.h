// PathUnpack: the Path chunk's unpacking. The stored chunk carries only a
// header, the ground's seed points, the authored checksum and an end mark;
// the client builds the path maps itself from the map's terrain, collision
// polygons, props and zones (built earlier in the same unpacking run) and
// writes the unpacked chunk that PathImport (PathData.h) reads, with a
// checksum byte telling whether its own path maps match the authored ones.
//
// Stored form (tag-byte sub-records): u32 0xEEFE704C, u8 12, u32 value;
// 7 {u16 n, n x (f32 x, f32 y)}; 14 {u32 checksum, u8}; 255.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/PathBuild.h"

struct ITerrain;
struct Props;
struct Zones;
struct MapCollision;
struct MapBloatState;
struct MsProgress;

// A pathing point record as the collision and props components hand them
// out (24 bytes). flags: bit 0 a seed point, bit 1 ends a chain, bit 2 the
// segment to the next record is a portal, bits 3 and 4 the portal's sides.
struct PathPointRecord {
    float x, y, z;
    int32_t mapIndex;
    uint32_t flags;
    uint16_t portalId;
    uint16_t otherMapIndex;
};
static_assert(sizeof(PathPointRecord) == 24, "pathing point record");

enum : uint32_t {
    PATH_POINT_SEED = 1,
    PATH_POINT_CHAIN_END = 2,
    PATH_POINT_PORTAL = 4,
    PATH_POINT_SIDE_A = 8,
    PATH_POINT_SIDE_B = 0x10,
};

// Seed coordinates must lie strictly inside (-PATH_SEED_LIMIT, PATH_SEED_LIMIT).
constexpr float PATH_SEED_LIMIT = 131071.0f;

// What one unpacking gathers and builds.
struct PathUnpackContext {
    uint32_t level = 0;
    std::vector<Vec2> seeds;
    float rect[4] = {};
    uint32_t flags = 0;
    uint32_t checksum = 0;
    const ITerrain* terrain = nullptr;
    const Props* props = nullptr;
    Zones* zones = nullptr;
    const MapCollision* collision = nullptr;
    MsProgress* progress = nullptr;
    std::vector<PathingSegment> segments;
    std::vector<PathPortalDesc> portals;
    std::vector<PathSeedPoint> seedPoints;
    std::vector<uint16_t> propIds;
};

// The bloat operation of the Path row: reads the stored chunk (size bytes)
// and appends the unpacked chunk to out. False, logged, when the stored
// chunk is bad or a path map cannot be built.
bool PathBloat(uint32_t level, uint32_t flags, const float rect[4], uint32_t size, const uint8_t* data,
               const ITerrain* terrain, const Props* props, Zones* zones, const MapCollision* collision,
               MsProgress* progress, Array* out);

// Fills the build inputs: the ground's flood outline, the collision's and
// props' segments, portal descriptors, seed points and the prop id list.
// False, logged, when the inputs cannot make a ground.
bool PathDataGather(PathUnpackContext* context);

// Converts pathing point records (ordered by map index) into segments,
// portal descriptors and seed points.
void PathConvertRecords(const PathPointRecord* records, uint32_t count, std::vector<PathingSegment>* segments,
                        std::vector<PathPortalDesc>* portals, std::vector<PathSeedPoint>* seeds);

// Builds and writes every map index (sub-record 8's payload); false, logged,
// when a build fails or fewer than expected map indices were built.
bool PathDataBuildMaps(const std::vector<PathingSegment>& segments, const std::vector<PathPortalDesc>& portals,
                       const std::vector<PathSeedPoint>& seeds, uint32_t expected, MsProgress* progress, Array* out);

// The terrain's samples: width x height heights (one per 96-unit cell's
// north-west corner), row by row from the north row. The flood's grid copies
// the last column and row of cells, so its ground ends at the map
// rectangle's east and south edges.
void PathReadTerrainSamples(const ITerrain* terrain, uint32_t* w, uint32_t* h, std::vector<float>* samples);
