// Zones: the ground cover of a map (grass, flowers, pebbles) from its
// "Zones" chunk. A zone is a polygon on the ground plane that names a zone
// definition; a definition lists layers of ground-cover models. One Zones
// object per loaded map, held by the map context; main thread only.
//
// The chunk comes in two forms. The stored form (u32 magic, a version byte,
// named definitions, zones with u16 quantised heights, compact-then-skipped
// sub-chunk sizes) is what a download carries; ZnBloat turns it into the
// imported form (u32 magic and version, sized sub-chunks, definitions
// without names, zones with their coverage range and offset, and the
// coverage bytes of every zone), which ZnImport reads.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"

struct Zones;
struct ITerrain;

enum : uint32_t {
    ZONES_MAGIC = 0x59220320,
    ZONES_VERSION = 10,
    ZONES_MAX_VERTICES = 100,
    ZONES_MAX_DEF_ID = 65535,   // the definition table is indexed by id
};

// The farthest a corner of the map rectangle may lie from the origin: the
// coverage grid's cell numbers (units / 192) stay far inside 32 bits.
constexpr float ZONES_MAX_COORDINATE = 16777216.0f;

// An empty Zones object over the map rectangle (x0, y0, x1, y1); param is
// the map's parameter word. Null, logged, when the rectangle cannot hold the
// zones' partition.
Zones* ZnCreate(const float rect[4], uint32_t param);
// Imports the imported form. names is the map's double-zero-terminated list
// of ground-cover model names (null for none). Null, with a log line, on any
// bad, short or inconsistent part; nothing is left allocated then.
Zones* ZnImport(const float rect[4], uint32_t param, const uint8_t* data, uint32_t size, const char16_t* names);
// Frees everything the object holds. Null is accepted.
void ZnDestroy(Zones* zones);
// Reads the stored form and appends the imported form to out; false, with a
// log line, on bad data (out may then hold a partial result).
bool ZnBloat(const float rect[4], uint32_t param, const uint8_t* data, uint32_t size, Array* out);
// The map's terrain and path data, handed over once they exist (the
// population reads altitudes and obstacles from them).
void ZnSetTerrain(Zones* zones, ITerrain* terrain);
void ZnSetPathData(Zones* zones, const void* pathData);
// A ground-cover instance as the export lists it for the path and sight
// builders: its model, placement, footprint radius (scale x the model's
// footprint) and scale.
struct ZnExportRecord {
    const char16_t* model;
    float position[3];
    float forward[3];
    float up[3];
    float radius;
    float scale;
};
// Lists the ground-cover instances of level firstLevel (at most 4) and the
// coarser ones into out; with filter set, instances without a footprint are
// left out.
void ZnExportInstances(Zones* zones, uint32_t firstLevel, uint32_t filter, TArray<ZnExportRecord>* out);
// The map's hold (0) and resume (1).
void ZnSetHold(Zones* zones, uint32_t flag);
// The ground cover around the viewer: moves the detail levels' windows with
// the focus point (x, y, z) and stores the camera position; the cells that
// enter a window are populated from the zones over the terrain. Returns
// whether the view changed.
bool ZnUpdateView(Zones* zones, const float focus[3], const float camera[3]);
// After import: releases and repopulates every level's current window.
void ZnMapPostImport(Zones* zones);

// The draw pass of pass 0 (the view) or 1 (the reflection): animates the
// visible instances by step (flag 2 in pass 1), fades those of pass 0 and
// appends their graphics models to out; advances the sway phase by step x
// rate. stamp is the frame's: an instance animated already this frame
// advances by 0.
void ZnCollectModels(Zones* zones, uint32_t pass, float step, float rate, int32_t stamp, Array* out);
