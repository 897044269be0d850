// Props: the placed models of a map (trees, rocks, buildings) from its
// "Props" chunk. One Props object per loaded map, held by the map context.
// The chunk comes in two forms: the stored form (packed 20-byte records,
// compact sub-chunks, no collision data) and the client form (48-byte
// records, sized sub-chunks, the collision outlines computed by PrBloat).
// Models are made lazily by the view pass the first time a prop is listed.
// The map's queries and prop changes (find by key or model, texture
// adjustments and callbacks, sequences, intersections) are declared in
// MapParts.h. Main thread only.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Model/Model.h"

struct MapContext;
struct Props;

enum : uint32_t {
    PROPS_MAGIC = 0x39583392,
    PROPS_VERSION = 17,
    PROPS_VERSION_ALT = 18,
    PROPS_RECORD_SIZE = 48,
    PROPS_PACKED_SIZE = 20,
    PROPS_VERTEX_SIZE = 24,
    PROPS_DISPLAY_MODES = 7,
};

// Prop flags (byte 46 of a record).
enum : uint32_t {
    PROP_NO_COLLISION = 0x01,
    PROP_GLOBAL = 0x02,
    PROP_KEY_SILENT = 0x04,
    PROP_CREATE_0X40 = 0x08,
    PROP_HAS_KEY = 0x10,
    PROP_CUBE_TEXTURE = 0x20,
    PROP_REFLECTIVE = 0x40,
    PROP_MARKED = 0x80,
};

// One prop as PrExportProps hands it out: the model file name stays valid
// while the Props object lives.
struct PropExport {
    const char16_t* modelFile;
    float x, y, z;
    float forward[3];
    float up[3];
    float scale;
    int32_t key;
    uint32_t flags;
};

// An empty Props over the map's rectangle (null when the rectangle is not
// usable): fading on, display mode 6, list stamp 1.
Props* PrCreate(MapContext* map);
// Closes every model, frees every table. Null is accepted.
void PrDestroy(Props* props);
// Imports the client form. names is the map's double-zero-terminated name
// list. keepCollision retains sub-chunks 1-3 for PrGetCollisionData. Null,
// with one log line, on any bad or truncated part.
Props* PrImport(MapContext* map, uint32_t size, const uint8_t* data, const char16_t* names, uint32_t keepCollision);
// Reads the stored form and appends the client form (with the collision
// outlines) to out; false with one log line on bad data.
bool PrBloat(uint32_t size, const uint8_t* data, const char16_t* names, MsProgress* progress, Array* out);

// The owner table (sub-chunk 2) kept by an import with keepCollision, and
// its count.
const uint16_t* PrGetCollisionData(const Props* props, uint32_t* count);
// Appends the kept 24-byte collision vertices (sub-chunk 1) to vertices and
// the segment points (sub-chunk 3, two floats each) to points.
void PrExportCollisionData(const Props* props, Array* vertices, TArray<Vec2>* points);
// Appends one record per prop, in prop order.
void PrExportProps(const Props* props, TArray<PropExport>* out);
// A new handle to prop index's model (the caller closes it), or null.
HModel PrGetModel(const Props* props, uint32_t index);

// Sets the display code of one prop's model for mode after oldMode.
void PrApplyDisplayMode(Props* props, uint32_t index, uint32_t mode, uint32_t oldMode);
// Stores the display mode (0-6) and applies it to every prop with a model.
void PrSetDisplayMode(Props* props, uint32_t mode);
uint32_t PrGetDisplayMode(const Props* props);

// The view pass: stores the camera and target, queries the partition with
// the map's level-3 visibility grids and refills the near and far lists.
void PrPrepareView(Props* props, const Vec3& camera, const Vec3& target, float farDistance);
// full 0: the near-list pass (models made, animated at staggered rates,
// faded, appended to list and, for reflective props, to reflection); full
// 1: the far-list pass (animation only, appended to list).
void PrUpdateView(Props* props, uint32_t full, float seconds, uint32_t frame, TArray<HGrModel>* list,
                  TArray<HGrModel>* reflection);
// With fading off no prop counts as occluding.
void PrEnableFading(Props* props, uint32_t on);
