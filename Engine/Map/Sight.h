// Sight: the map's line-of-sight geometry from its "Sight" chunk: convex
// hulls of the prop and ground-cover models, grouped per model as meshes,
// placed as instances with a world-to-local transform and indexed by a 2-D
// k-d tree. One set per loaded map, held by the map context; main thread
// only. The segment query and the instance states are StTestSegment and
// StSetState (MapParts.h).
//
// The chunk's client form (sized sub-chunks, little-endian):
//   header        u32 magic 0x53474854, u32 version 2
//   sub-chunk 0   tree: nodes {u32 lower, u32 upper, float split, u32 n,
//                 n u32 instance indices}, the root at offset 0, children
//                 after their parent; the root splits on x, then y, ...
//   sub-chunk 1   instances, 56 bytes each: u32 mesh offset, the
//                 world-to-local transform as three rows of four floats,
//                 i32 key (-1: none)
//   sub-chunk 2   meshes {u32 hull count H, H u32 hull offsets} and hulls
//                 {u32 flags, u32 plane count P, P planes {nx, ny, nz, d}}
//   end           id 255, size 0
// The stored form is the header and a compact end marker; StBloat builds
// the client form from the map's props and ground cover.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Map/MsProgress.h"

struct Sight;
struct Props;
struct Zones;

enum : uint32_t {
    SIGHT_MAGIC = 0x53474854,
    SIGHT_VERSION = 2,
    SIGHT_INSTANCE_SIZE = 56,
    // Hull flags.
    SIGHT_HULL_STATE1 = 0x01,   // solid only while the instance's state is 1
    SIGHT_HULL_STATE2 = 0x02,   // solid only while the instance's state is 2
    SIGHT_HULL_CLASS_A = 0x04,  // tested when the query mask has 0x04
    SIGHT_HULL_CLASS_B = 0x08,  // tested when the query mask has 0x08 (the default mask)
};

// An empty set over the map's two rectangles: every query reports no hit.
Sight* StCreate(const float mapRect[4], const float sizeRect[4]);
// The client form; null, logged, on a wrong header, a cut or missing
// sub-chunk, an instance size not a multiple of 56, an offset or index
// outside its sub-chunk, a child not after its parent, or a missing end
// marker. Instance states start at 0.
Sight* StImport(uint32_t size, const uint8_t* data);
// Frees the set. Null is accepted.
void StDestroy(Sight* sight);
// The number of instances, and of instances the last query tested (tests).
uint32_t StInstanceCount(const Sight* sight);
uint32_t StLastTestCount(const Sight* sight);

// One model placement the build reads: the model file, its position,
// forward and up vectors, scale and key (-1: none).
struct StSource {
    std::u16string model;
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    int32_t key;
};
// One convex hull as a model file stores it: the flag word and its planes
// {nx, ny, nz, d} in the model's space (inside: n . p + d <= 0).
struct StHull {
    uint32_t flags;
    std::vector<float> planes;   // 4 floats a plane
};
// Reads a model's hulls; false when the model has none or cannot be read.
using StHullReader = bool (*)(const char16_t* model, std::vector<StHull>* hulls, void* user);

// What a build made (tests).
struct StBuildInfo {
    uint32_t nodes = 0, instances = 0, meshes = 0, hullReads = 0;
};
// Places the sources over rect (min x, min y, max x, max y) and appends
// sub-chunks 0, 1 and 2 of the client form to out. Each model's hulls are
// read once.
void StBuildWrite(const float rect[4], const std::vector<StSource>& sources, StHullReader reader, void* user,
                  Array* out, StBuildInfo* info);
// A model's corner points (x, y, z each): for every hull the meets of three
// of its planes (|determinant| >= 0.01) that lie within 0.01 of every plane;
// empty when any hull yields none.
void StMeshCornerPoints(const std::vector<StHull>& hulls, std::vector<float>* points);
// The inverse of a placement's rows (3 x 3 part by its adjugate, then the
// translation); the rows themselves when the determinant is not above 1e-8.
void StInvertRows(const float rows[3][4], float out[3][4]);
// The model layer's reader: the collision stream's hull chunk (false when
// the model layer is not linked or the model has no stream).
bool StReadModelHulls(const char16_t* model, std::vector<StHull>* hulls, void* user);
// The unpacking of the stored form: header, the sub-chunks built from the
// sources, end marker. False, logged, on a wrong header or a missing end
// marker.
bool StBloat(uint32_t size, const uint8_t* data, const float rect[4], const std::vector<StSource>& sources,
             StHullReader reader, void* user, Array* out);
// The sources of a map's unpacking: every prop (with its key), then the
// ground cover's instances of level 1 and coarser that have a footprint
// (forward (0, 1, 0), key -1). Either may be null.
void StCollectSources(const Props* props, Zones* zones, std::vector<StSource>* sources);
