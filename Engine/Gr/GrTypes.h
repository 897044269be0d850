// GrTypes: the graphics engine's handle types, resource kinds and the small
// records its public calls share.
//
// Every engine object a caller holds is reached through a handle of the
// handle table (Base/rtl/Handle.h). Each handle type is its own name over
// HHandle; a null handle stands for "none", and where a call takes a device,
// for the default device. The handle type names and access keys below are
// the ones the objects are created with and resolved by.
#pragma once

#include <cstdint>

#include "Base/rtl/Handle.h"

typedef HHandle HGrDevice;            // "HGrDevice" 'grdv'
typedef HHandle HGrModel;             // "HGrModel" 'grmd'
typedef HHandle HGrGeoset;            // "HGrGeoset" 'grgm'
typedef HHandle HGrDynaset;           // "HGrDynaset" 'grgm'
typedef HHandle HGrCloth;             // "HGrCloth" 'grgm'
typedef HHandle HGrCloud;             // "HGrCloud" 'grgm'
typedef HHandle HGrLightning;         // "HGrLightning" 'grgm'
typedef HHandle HGrStreak;            // "HGrStreak" 'grgm'
typedef HHandle HGrMaterial;          // "HGrMaterial" 'grmt'
typedef HHandle HGrMaterialProgram;   // "HGrMaterialProgram" 'grmp'
typedef HHandle HGrTexture;           // "HGrTexture" 'grtx'
typedef HHandle HGrTextureCube;       // "HGrTextureCube" 'grtx'
typedef HHandle HGrTextureSheet;      // "HGrTextureSheet" 'grts'
typedef HHandle HGrLight;             // "HGrLight" 'grlt'
typedef HHandle HGrLightZone;         // "HGrLightZone" 'grlz'
typedef HHandle HGrFont;              // "HGrFont" 'grfo'
typedef HHandle HGrPerfGraph;         // "HGrPerfGraph" 'grpg'

// Access keys of the engine's handles.
constexpr uint32_t GR_KEY_DEVICE = HandleKey("grdv");
constexpr uint32_t GR_KEY_MODEL = HandleKey("grmd");
constexpr uint32_t GR_KEY_GEOMETRY = HandleKey("grgm");
constexpr uint32_t GR_KEY_MATERIAL = HandleKey("grmt");
constexpr uint32_t GR_KEY_PROGRAM = HandleKey("grmp");
constexpr uint32_t GR_KEY_TEXTURE = HandleKey("grtx");
constexpr uint32_t GR_KEY_SHEET = HandleKey("grts");
constexpr uint32_t GR_KEY_LIGHT = HandleKey("grlt");
constexpr uint32_t GR_KEY_LIGHT_ZONE = HandleKey("grlz");
constexpr uint32_t GR_KEY_FONT = HandleKey("grfo");
constexpr uint32_t GR_KEY_PERF_GRAPH = HandleKey("grpg");

// Resource kinds: every engine object a back end may mirror carries an id
// unique within its kind, and the back ends know such objects only by
// (kind, id). A device's id is its slot.
enum GrKind : uint32_t {
    GR_KIND_COLLAGE = 0,           // texture set of a material
    GR_KIND_DEVICE = 1,            // graphics device (id = device slot)
    GR_KIND_DYNASET = 2,           // dynamic geometry source
    GR_KIND_VIEW = 3,              // view snapshot
    GR_KIND_GEOSET = 4,            // geoset (its index set)
    GR_KIND_GEOSET_VERTICES = 5,   // geoset vertex set
    GR_KIND_MODEL = 6,             // model
    GR_KIND_PERF_GRAPH = 7,        // performance graph
    GR_KIND_MATERIAL_DEF = 8,      // material definition
    GR_KIND_PIXEL_PROGRAM = 9,     // pixel program
    GR_KIND_VERTEX_PROGRAM = 10,   // vertex program
    GR_KIND_TEXTURE = 11,          // texture
    GR_KIND_COUNT = 12,
    GR_KIND_NONE = 12,             // an object without an id
};

// The id of an object that has none (and "no texture" in device records).
constexpr uint32_t GR_ID_NONE = 0xFFFFFFFF;

// Back ends of a device.
enum : uint32_t {
    GR_BACK_END_CHOOSE = 0,   // GrDeviceCreate and the queries: choose one
    GR_BACK_END_DX8 = 2,
    GR_BACK_END_DX9 = 3,
    GR_BACK_END_NONE = 4,     // what GrDeviceGetBackEnd reports without a device
};

// A rectangle {x0, y0, x1, y1}. As a viewport: fractions 0..1 of the render
// target, y counting from the target's bottom edge (x0 left, y0 bottom, x1
// right, y1 top); the transform stacks take view windows in it.
struct GrRectF {
    float x0;
    float y0;
    float x1;
    float y1;
};

// A rectangle of texels of a texture's level 0; right and bottom exclusive.
struct GrTexelRect {
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
};

// A texel position in a texture's level 0.
struct GrTexelPos {
    uint32_t x;
    uint32_t y;
};
