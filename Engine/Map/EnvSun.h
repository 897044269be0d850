// EnvSun: the sun light set of the environment and the map's own lights.
// The sun light set is three directional lights driven by the sun light
// group of the effective settings: the sun in the default light zone, a
// copy of the sun alone in a zone of its own (exclusive), and a fill light
// in a third zone that shines from near the view direction. The map lights
// are the point lights of the map's Light chunk, in the default zone.
//
// Lights are created only where the graphics engine is linked and the
// context may create graphics objects; elsewhere the handles stay null and
// the records are still kept.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

// The sun light group of an environment record.
struct EnvSunLight {
    uint8_t colour[3];    // R, G, B
    float intensity;
    uint8_t colour2[3];   // the second colour
    float intensity2;
    float angle;          // radians
};

struct EnvSunSet {
    HHandle fill = nullptr;
    HHandle fillZone = nullptr;
    HHandle sun = nullptr;
    Vec3 direction{};
    HHandle sunCopy = nullptr;
    HHandle sunZone = nullptr;
};

// (cos angle, 0, sin angle).
Vec3 EnvSunDirection(float angle);
// The ARGB word of three colour bytes R, G, B.
uint32_t EnvColourWord(const uint8_t rgb[3]);
// The fill light's direction: -c rotated by -pi/3 about normalise(c.y, -c.x, 0).
Vec3 EnvFillDirection(const Vec3& view);

// Creates the three lights and two zones from the default sun light group and
// bounds the default zone's point lights by the map rectangle.
void EnvSunCreate(EnvSunSet* set, const float rect[4], const EnvSunLight& group);
// Applies the changes between the previous and the new group; re-aims the
// fill light from the view direction every frame.
void EnvSunUpdate(EnvSunSet* set, const Vec3& view, const EnvSunLight& previous, const EnvSunLight& next);
void EnvSunDestroy(EnvSunSet* set);
// The zone of kind 1 (fill) or 2 (sun), null otherwise.
HHandle EnvSunZone(const EnvSunSet* set, uint32_t kind);

// One map light as decoded from the Light chunk.
struct MapLightRec {
    float x, y, z;
    uint8_t colour[3];
    float intensity;
    float rangeNear;
    float rangeFar;
};

struct MapLights {
    TArray<MapLightRec> records{16};
    TArray<HHandle> lights{16};
};

constexpr uint32_t MAP_LIGHT_MAGIC = 0x4554494C;   // "LITE"
constexpr uint32_t MAP_LIGHT_VERSION = 2;

// An empty light set.
MapLights* MapLightsCreate();
// The lights of a Light chunk body; null, logged, on a bad header or size.
MapLights* MapLightsImport(uint32_t size, const uint8_t* data);
void MapLightsDestroy(MapLights* lights);
