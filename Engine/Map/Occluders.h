// Occluders: the large invisible quadrilaterals of a map behind which
// nothing needs drawing, from the map's "Occluders" chunk, kept in a
// two-centre search tree for the per-view query near the camera. One set
// per loaded map, held by the map context; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Base/rtl/Math.h"

enum : uint32_t { OCCLUDERS_MAGIC = 0x46554342, OCCLUDERS_VERSION = 1 };

struct OccluderSet;

// An empty set.
OccluderSet* OccludersCreate();
// The chunk (header, compact sub-chunk 0 of records); null, logged, on a
// wrong magic or version, a missing sub-chunk or a cut record. A record of
// other than four vertices is left out with a log line: the culling reads
// four a record.
OccluderSet* OccludersImport(uint32_t size, const uint8_t* data);
// Frees the set and its tree. Null is accepted.
void OccludersDestroy(OccluderSet* set);
// Appends to an occluder (tests and tools build sets this way); marks the
// tree out of date.
void OccludersAdd(OccluderSet* set, uint32_t value, uint32_t count, const Vec3* vertices);
// The occluders whose centroid lies within 20000 units of the position:
// their vertices appended in the order found, and their count. Rebuilds the
// tree first when the set changed.
void OccludersQueryNear(OccluderSet* set, const Vec3& position, std::vector<Vec3>* vertices, uint32_t* count);
// The occluder display command: logs that it is not available and changes
// nothing.
void OccludersShowPlanes(OccluderSet* set);
// The number of occluders and of tree rebuilds so far (tests).
uint32_t OccludersCount(const OccluderSet* set);
uint32_t OccludersRebuildCount(const OccluderSet* set);
