// MapCubeMap: the map's cube-map samples (chunk type 19 "CubeMap"): points
// placed by the map's author, each with a cube texture; the nearest sample
// gives the cube texture of a point.
//
// Chunk body (little-endian, packed): u32 magic 0x45425543 ("CUBE"), u32
// version 2, u8 sub-chunk id 0, u16 sample count n, then per sample a
// 20-byte header {u32 image size, f32 x, f32 y, f32 z, u32 flags} and the
// image (a DDS cube map), then the end marker u8 255. Downloaded data: every
// size is checked against the chunk's end, and a bad chunk is refused.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapChunk.h"

constexpr uint32_t MAP_CUBE_MAGIC = 0x45425543u;
constexpr uint32_t MAP_CUBE_VERSION = 2;

struct MapCubeSample {
    float x, y, z;
    HGrTextureCube texture;
    uint32_t flags;   // bit 0: also the kind-1 answer
};

struct MapCubeMapSet {
    TArray<MapCubeSample> samples{12};
    HGrTextureCube fallback = nullptr;   // grey, made on first need
};

// An empty set.
MapCubeMapSet* MapCubeMapCreate();
// Reads the chunk; null (logged) when it is refused.
MapCubeMapSet* MapCubeMapImport(uint32_t size, const uint8_t* data);
// Releases every texture and the set (null is allowed).
void MapCubeMapDestroy(MapCubeMapSet* set);
// The sample nearest to point (the first on ties), or null for an empty set.
const MapCubeSample* MapCubeMapNearest(const MapCubeMapSet* set, const float point[3]);
// Kind 1: a new reference to the first sample's texture when its flag bit 0
// is set; null otherwise and for every other kind.
HGrTextureCube MapCubeMapQueryKind(const MapCubeMapSet* set, uint32_t kind);

// The current map's cube texture at point (no new reference): the nearest
// sample's, or for a map without samples the grey (128, 128, 128, 255)
// cube made once; null without a map.
HGrTextureCube MapGetCubeMap(const float point[3]);
// The current map's kind query (a new reference, or null).
HGrTextureCube MapGetCubeMapByIndex(uint32_t kind);

extern const MapChunkOps kMapOpsCubeMap;
