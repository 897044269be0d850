// PathBuild: builds the path map of one map index from the segments that
// bound its walkable area, seed points known to be walkable and the
// descriptors of its portal segments, and writes it as the sized
// sub-records that PathImport (PathData.h) reads.
//
// The build is a randomized incremental trapezoidal decomposition: each
// segment is cut where it meets earlier ones (SegmentBsp), its pieces are
// inserted one by one into a trapezoidal map whose location structure is a
// directed acyclic graph of line nodes, point nodes and leaves, and every
// trapezoid not reachable from a seed without crossing a segment is then
// discarded. The portal phase ties trapezoids to their portals and trims a
// prop plane's portal trapezoids to the stretch the far side covers, using a
// table of portal links shared by all map indices of one run; the writer
// numbers trapezoids, vertices and nodes and appends ten sub-records.
//
// Coordinates are doubles throughout; an input coordinate (segment end or
// seed) must be finite and within PATH_BUILD_MAX_COORDINATE of the origin
// (a vertex's key holds its hundredths in 32 bits): a build given another
// one fails with a log line. The point order: P is above Q when
// P.y > Q.y, or P.y = Q.y and P.x > Q.x (the order of the location
// structure's point nodes); only an exactly level segment is built as a
// level one.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "Engine/Map/SegmentBsp.h"

struct Array;
struct MsProgress;

// The farthest an input coordinate of a build may lie from the origin.
constexpr double PATH_BUILD_MAX_COORDINATE = 16777216.0;

struct PathSeedPoint {
    double x, y;
    int16_t mapIndex;
};

struct PathPortalDesc {
    int16_t mapIndex;
    uint16_t otherMapIndex;
    uint16_t portalId;
    uint8_t flags;
    float unused[2];
};

// The top and bottom end of the portal stretch one side's trapezoids cover.
struct PathPortalLink {
    uint32_t key;   // map index << 16 | portal id
    double topX, topY;
    double bottomX, bottomY;
};

struct PathPortalLinkTable {
    std::unordered_map<uint32_t, PathPortalLink> links;
};

namespace IPath {
namespace IBuild {
struct QueryNodeContainer;

struct Trapezoid {
    int32_t serial;
    int32_t outputIndex;
    Trapezoid* upper[2];
    Trapezoid* lower[2];
    int16_t leftPortal, rightPortal;
    const PathingSegment* left;    // null: unbounded on that side
    const PathingSegment* right;
    double topLeftX, topRightX;
    double topX, topY;             // the vertex that defines the top line
    double bottomLeftX, bottomRightX;
    double bottomX, bottomY;
    QueryNodeContainer* leaf;
    bool live;                     // still in the builder's trapezoid list
    // The side (left, right) lost its boundary's portal in the trimming;
    // the boundary stays, so the side's x is still known after a split.
    bool portalDropped[2];
};

enum : uint8_t { NODE_LINE = 0, NODE_POINT = 1, NODE_LEAF = 2 };
enum : uint8_t {
    NODE_REACHED = 1,
    NODE_DEAD = 2,
    NODE_SWEPT = 4,
    NODE_NUMBERED = 8,
    NODE_PRUNE_VISITED = 16,
    NODE_DEAD_DONE = 32,   // the dead marking has decided this node
};

// A node of the location structure. Point node: child[0] above, child[1]
// below. Line node: child[0] left, child[1] right.
struct QueryNodeContainer {
    uint8_t kind;
    uint8_t flags;
    int32_t number;
    Trapezoid* trapezoid;
    double x, y;
    PathingSegment segment;
    QueryNodeContainer* child[2];
    bool live;
};
} // namespace IBuild

struct CVertex {
    double x, y;   // rounded
    int32_t outputIndex;
};
} // namespace IPath

struct PathPortalEntry {
    uint16_t otherMapIndex;
    uint16_t portalId;
    uint8_t flags;
    // Before finishing: the trapezoids of each side (registration order).
    // After: the count of kept trapezoids and their first index in the
    // portal trapezoid list.
    std::vector<IPath::IBuild::Trapezoid*> leftList, rightList;
    int32_t leftCount, leftFirst, rightCount, rightFirst;
};

struct PathMapBuilder {
    SegmentBsp* bsp = nullptr;
    int32_t failed = 0;
    std::vector<PathSeedPoint> seeds;
    int32_t mapIndex = 0;
    int32_t liveNodes = 0, nodeSerial = 0;
    std::vector<PathPortalEntry> portals;
    std::vector<IPath::IBuild::Trapezoid*> portalTrapezoids;
    IPath::IBuild::QueryNodeContainer* root = nullptr;
    std::vector<SplitPoint> splits;
    std::vector<double> splitPoints;   // x, y pairs
    std::deque<IPath::IBuild::QueryNodeContainer> nodes;   // every node made, freed ones not live
    std::deque<IPath::IBuild::Trapezoid> trapezoids;       // creation order; the list is the live ones
    PathPortalLinkTable* links = nullptr;
    std::vector<PathingSegment> store;   // sub-segments, sized once to twice the input
    uint32_t storeUsed = 0;
    int32_t liveTrapezoids = 0, trapezoidSerial = 0;
    std::vector<IPath::CVertex> vertices;   // insertion order
    std::unordered_map<uint64_t, uint32_t> vertexIndex;
};

PathPortalLinkTable* PathBuildLinkTableCreate();
void PathBuildLinkTableDestroy(PathPortalLinkTable* table);

PathMapBuilder* PathMapBuilderCreate(int32_t mapIndex, uint32_t segmentCount, PathPortalLinkTable* links);
// Inserts the segments, sweeps, prunes and runs the portal phase. False when
// the build failed (logged).
bool PathBuilderBuild(PathMapBuilder* b, uint32_t segmentCount, const PathingSegment* segments,
                      uint32_t seedCount, const PathSeedPoint* seeds, uint32_t portalCount,
                      const PathPortalDesc* portals, MsProgress* progress);
IPath::IBuild::Trapezoid* PathBuilderLocate(const PathMapBuilder* b, double x, double y);
// Appends the ten sub-records; false when the map cannot be written (logged).
bool PathBuilderWrite(PathMapBuilder* b, Array* out, uint32_t streamMode);
void PathBuilderFree(PathMapBuilder* b);

// Builds and writes one path map; false on failure (the caller logs
// "Failed to build path map for map index %d").
bool PathBuildMap(uint32_t streamMode, int32_t mapIndex, uint32_t segmentCount, const PathingSegment* segments,
                  uint32_t portalCount, const PathPortalDesc* portals, uint32_t seedCount,
                  const PathSeedPoint* seeds, MsProgress* progress, PathPortalLinkTable* links, Array* out);

// A segment record from two ends, ordered upper end first.
PathingSegment PathMakeSegment(double x0, double y0, double x1, double y1, int16_t mapIndex, int16_t portal);
