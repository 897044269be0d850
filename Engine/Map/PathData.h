// PathData: the path maps of one map as the route queries use them, and the
// Path chunk's import.
//
// Each map index has a path map: 0 the ground, 1.. the walkable surfaces of
// pathable prop instances. A path map decomposes its walkable area into
// trapezoids whose parallel edges run along x (the top edge has the larger
// y), with a location structure (a directed acyclic graph of line nodes,
// point nodes and leaves) that finds the trapezoid under a point, and
// portals that join trapezoid sides of one path map to another's.
//
// The unpacked Path chunk (sized sub-records, little-endian):
//   header: u32 0xEEFE704C, u32 12, u32 value (carried over, never ~0)
//   7 seeds (skipped), 8 path maps (u32 m, then per map the sub-records
//   0 counts, 11 seeds, 1 vertices, 2 trapezoids, 3 root kind, 4 line nodes,
//   5 point nodes, 6 leaves, 10 trapezoid references, 9 portals),
//   12 prop index, 13 obstacles (PathObstacle.h), 14 checksum, 255 end.
//
// The chunk is downloaded data: every index, count and coordinate is checked
// and a bad chunk is refused with a log line.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Engine/Map/PathObstacle.h"

struct MsProgress;

enum : uint32_t {
    PATH_MAGIC = 0xEEFE704Cu,
    PATH_VERSION = 12,
    PATH_NONE = 0xFFFFFFFFu,
    PATH_NO_PORTAL = 0xFFFF,
    PATH_REF_POINT = 0x40000000u,
    PATH_REF_LEAF = 0x80000000u,
    PATH_PORTAL_NO_SEARCH = 4,   // portal flag: searches do not cross it
};

enum PathNodeKind : uint32_t { PATH_NODE_LINE = 0, PATH_NODE_POINT = 1, PATH_NODE_LEAF = 2 };

struct PathTrapezoid {
    uint32_t serial;
    PathTrapezoid* upper[2];   // trapezoids whose bottom edge lies on this top edge
    PathTrapezoid* lower[2];   // trapezoids whose top edge lies on this bottom edge
    uint16_t leftPortal;       // index into the path map's portals, PATH_NO_PORTAL for a wall
    uint16_t rightPortal;
    float topLeftX, topRightX, topY;
    float bottomLeftX, bottomRightX, bottomY;
};

// A node of the location structure. Line node: a point and a direction; a
// point p is on side 1 when (p.y - y) dx - (p.x - x) dy > 0, on side 0 when
// < 0. Point node: a point; side 0 above it (larger y, or equal y and larger
// x), side 1 below. Leaf: its trapezoid.
struct PathLocateNode {
    uint32_t kind;
    uint32_t serial;
    float x, y;
    float dx, dy;
    PathLocateNode* child[2];
    PathTrapezoid* trapezoid;
};

struct PathPortal {
    uint16_t mapIndex;        // the path map that owns it
    uint16_t otherMapIndex;   // the path map on the far side
    uint8_t flags;
    PathPortal* peer;         // the far side's portal of the same id, or null
    uint32_t trapezoidCount;
    PathTrapezoid** trapezoids;   // its run of the path map's references
};

struct PathMap {
    uint32_t propId = PATH_NONE;       // PATH_NONE for the ground
    uint32_t propInstance = PATH_NONE;
    void* block = nullptr;             // the one allocation behind the arrays below
    uint32_t seedCount = 0, trapezoidCount = 0, lineCount = 0, pointCount = 0, leafCount = 0, refCount = 0,
             portalCount = 0;
    Vec2* seeds = nullptr;
    PathTrapezoid* trapezoids = nullptr;
    PathLocateNode* lines = nullptr;
    PathLocateNode* points = nullptr;
    PathLocateNode* leaves = nullptr;
    PathTrapezoid** refs = nullptr;
    PathPortal* portals = nullptr;
    PathLocateNode* root = nullptr;
};

struct PathPropEntry {
    uint32_t key;        // prop id << 16 | instance
    uint32_t mapIndex;
};

struct PathMapSet {
    uint32_t keys[4] = {};
    std::vector<PathMap> maps;
    std::vector<PathPropEntry> props;
    std::unordered_map<uint32_t, uint32_t> propIndex;   // key -> index into props
    uint32_t serialCount = 0;
    uint32_t differs = 0;
    PathObstacleGrid obstacles;
};

namespace IPath {
struct PathNode;   // a route search's node of one reached trapezoid (PathSearch.h)
}

// A portal segment the route trace crossed since its current apex: its
// first end, the vector to its second end, and the path map and trapezoid
// entered there.
struct PathCorridor {
    float x, y, dx, dy;
    uint32_t plane;
    PathTrapezoid* trapezoid;
};

// The map's path system: the path data and the search state of the queries.
// The search state (PathSearch.cpp) is empty between queries.
struct PathFinder {
    PathMapSet* data = nullptr;
    TArray<uint32_t> switches;          // per map index; bit 0: switched off
    TArray<void*> nodesBySerial;        // the search's node of each serial
    std::unordered_set<uint32_t> visited;
    PriQ open;                          // open nodes, largest priority (smallest f) first
    MemPool nodePool;                   // IPath::PathNode records
    TArray<IPath::PathNode*> nodes{64}; // the nodes handed out by the current search
    TArray<PathCorridor> corridor{10};  // the route trace's portal crossings
    TArray<const PathLocateNode*> locateStack{64};
    HHandle debugModel = nullptr;       // the path debug model (an HGrModel), or null
    uint32_t debugTexture = 0;          // 1 while the path texture is shown over the terrain
};

// An empty path system (no path maps) for a map without a Path chunk.
PathFinder* PathCreate(const uint32_t keys[4]);
// Imports the unpacked Path chunk; null, logged, when it is refused.
PathFinder* PathImport(const uint32_t keys[4], uint32_t size, const uint8_t* data, MsProgress* progress);
// Frees the path system; null is a programming error.
void PathDestroy(PathFinder* finder);
// True when every coordinate of the path maps is finite and inside rect
// {x0, y0, x1, y1}; otherwise logs and is false.
bool PathIsInside(const PathFinder* finder, const float rect[4]);
// The map index of a prop's walkable surface, or PATH_NONE.
uint32_t PathFindProp(const PathMapSet* set, uint32_t propId, uint32_t instance);

// A node reference of the chunk: PATH_NONE, a line node index, PATH_REF_POINT
// plus a point node index, PATH_REF_LEAF plus a leaf index. The node, or
// null for none; false when the reference is out of range.
bool PathResolveNode(const PathMap* map, uint32_t reference, PathLocateNode** node);
