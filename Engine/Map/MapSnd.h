// MapSnd: the map's ambient sound sources (the "Sound" chunk). Each source
// is a point on the ground plane with an inner, middle and outer radius and
// up to two sound names: a first-layer sound blended with every other
// source in reach, and a second-layer sound of which only the best source
// plays. The map's default sounds fill in where the sources do not. Every
// listener update weighs the sounds in reach, keeps at most four per layer
// playing and sets their volumes to their share of the total weight.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Sound/Snd.h"

struct Array;

// A source (or, for the defaults, only the two names). Names are interned:
// equal names (ignoring case) are the same pointer.
struct MapSndRecord {
    const char16_t* names[2] = {nullptr, nullptr};
    float x = 0.0f, y = 0.0f;
    float inner2 = 0.0f, middle2 = 0.0f, outer2 = 0.0f;   // squared radii
};

struct MapSndEntry {
    uint32_t failed = 0;        // starting its sound failed; never retried
    uint32_t generation = 0;    // the layer generation of its last weight
    int32_t key = -1;           // source index, or -1 for the map's default
    const char16_t* name = nullptr;
    HSound sound = nullptr;
    float weight = 0.0f;
};

struct MapSndLayer {
    uint32_t enabled = 1;
    uint32_t generation = 0;
    std::vector<MapSndEntry> entries;
};

struct MapSndData {
    MapSndRecord defaults;
    std::vector<MapSndRecord> sources;
    MapSndLayer layers[2];     // 0 first layer, 1 second layer
};

// An empty object: no default names, no sources.
MapSndData* MapSndCreate();
// Reads a version-2 chunk; names is the map's sound-name list (zero-ended
// wide strings ended by an empty one; null for none). Null, with nothing
// left behind, when the chunk is short or malformed.
MapSndData* MapSndImport(const uint8_t* data, uint32_t size, const char16_t* names);
// Releases the names, closes the sound handles without a fade and frees.
void MapSndDestroy(MapSndData* sounds);
// Weighs the sources for a listening point and starts, stops and re-weighs
// the layers' sounds; a point that is not finite changes nothing.
void MapSndUpdate(MapSndData* sounds, float x, float y);
// Switches the layers; a layer switched off fades its sounds out in 500 ms.
void MapSndEnable(MapSndData* sounds, bool secondLayer, bool firstLayer);
// Converts a version-1 chunk (sized sub-chunk headers, 20-byte sources) into
// an importable version-2 chunk appended to out. False when the input runs
// out or is malformed.
bool MapSndUpgrade(const uint8_t* data, uint32_t size, Array* out);

// The interned names: a null name stays null; otherwise the shared copy,
// its count raised. Release lowers the count and frees the copy at 0.
const char16_t* MapSndNameAdd(const char16_t* name);
void MapSndNameRelease(const char16_t* name);
// The count of an interned name (0 when it is not interned); for checks.
uint32_t MapSndNameCount(const char16_t* name);
