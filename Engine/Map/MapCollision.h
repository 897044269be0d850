// MapCollision: the map's collision polygons. They serve only while a map
// is unpacked, as input to the building of its path maps.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct MapCollVertex {
    float x;
    float y;
    uint32_t flags;   // bit 0 / bit 1: the vertex starts a blocking segment
};

struct MapCollPolygon {
    uint32_t index;
    uint32_t count;
    uint32_t first;   // index of the first vertex in the vertex array
    uint32_t one;     // always 1
};

struct MapCollision {
    TArray<MapCollPolygon> polygons{64};
    TArray<MapCollVertex> vertices{21};
};

// A vertex of the path build's input.
struct PathingVertex {
    float x;
    float y;
    uint32_t zero[2];
    uint32_t flags;      // 0x0C / 0x14 start a segment, 0x02 ends a polygon
    uint16_t segment;    // segment number from 0x8000, 0 when none starts here
    uint16_t unused;
};
static_assert(sizeof(PathingVertex) == 24, "path vertex record");

enum : uint32_t {
    MAP_COLL_MAGIC = 0xFA9A8550,
    MAP_LOC_MAGIC = 0x090923F8,
};

// Parses the stored Collision chunk; null when it runs past its data or its
// declared vertex count.
MapCollision* MapCollisionParse(uint32_t size, const uint8_t* data);
void MapCollisionDestroy(MapCollision* collision);
// The path build's inputs: one path vertex per collision vertex and the
// blocking segments as consecutive (x, y) pairs. Nothing without collision.
void CollGetPathInputs(const MapCollision* collision, TArray<PathingVertex>* vertices, TArray<float>* segments);
