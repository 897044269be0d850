// Env: the map's environment. A map-wide default record and any number of
// environment volumes (circles with a soft rim, or polygons with a soft
// edge) each carry a full set of outdoor settings (clouds, post-processing,
// fog, sun light, sky, water, wind); a volume overrides the default only in
// the groups of its group mask. Every frame EnvUpdate weighs the volumes that
// reach the view target, blends their numeric settings into the effective
// settings, lets the strongest volume of each kind decide what cannot be
// blended (cloud layer, sun texture, water kind and textures), and hands the
// result to the cloud layer, the sky, the sun light set, the device's fog,
// the post-processing, the models' wind and the water.
//
// Invariants: every name a record holds is interned (EnvNameAddRef) and the
// record holds its own reference to it; the default record's group mask is
// all ones and its index -1; volumes are numbered by their place in the
// volume array and are placed in the partition at their outer radius around
// their centre; a tag's record index is a volume index or all ones (the
// default record).
//
// The environment is the map component of chunk type 9 (EnvImport reads its
// chunk) and lives on the map's thread; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/EnvSun.h"
#include "Engine/Services/Partition.h"

struct ITerrain;
struct EnvWater;
struct EnvShow;
struct EnvContext;

// Group mask bits of a record.
enum : uint32_t {
    ENV_GROUP_CLOUDS = 1u << 0,
    ENV_GROUP_POST = 1u << 1,
    ENV_GROUP_FOG = 1u << 2,
    ENV_GROUP_SUN = 1u << 3,
    ENV_GROUP_NAME = 1u << 5,
    ENV_GROUP_SKY = 1u << 6,
    ENV_GROUP_WATER = 1u << 7,
    ENV_GROUP_WIND = 1u << 8,
};

constexpr uint32_t ENV_TAG_DEFAULT = 0xFFFFFFFFu;   // a tag's record index naming the default record
constexpr float ENV_SKY_DOME_RADIUS = 33941.0f;

struct EnvClouds {
    float opacity;
    float fadeBand;
    float altitude;
    float textureScale;
    float drift;
    const char16_t* texture;
};

struct EnvPost {
    float values[3];
    uint8_t colour[3];   // R, G, B
};

struct EnvFog {
    uint8_t colour[3];   // R, G, B
    float start;
    float end;
    float fadeNear;
    float fadeFar;
};

struct EnvSkyParams {
    float domeScale;
    float hazeOffset;
    float hazeHeight;
    const char16_t* textures[3];
    float scroll[2];
    float sunSize;
    const char16_t* sunTexture;
};

// Water values: wave height, pattern scale, bump scale, bump scroll speed,
// surface scale, surface scroll speed, pattern strength, specular strength,
// glint scale.
struct EnvWaterParams {
    uint32_t kind;
    uint32_t flags;
    float level;
    float values[9];
    uint32_t colours[2];   // absorption, surface (ARGB)
    const char16_t* textures[2];   // surface, bump
};

struct EnvWind {
    float yaw;
    float pitch;
    float gustiness;
    float strength;
};

// The settings of a record: what EnvFade copies and EnvUpdate blends.
struct EnvSettings {
    EnvClouds clouds;
    EnvPost post;
    EnvFog fog;
    EnvSunLight sun;
    const char16_t* name;
    EnvSkyParams sky;
    EnvWaterParams water;
    EnvWind wind;
};

struct EnvTag;

// A record: the default record or one volume. The partition entry comes
// first so the partition finds it at offset 0 of the record.
struct EnvRecord {
    PartitionEntry entry;
    float x, y;
    float inner2;   // circle: full weight inside; polygon: squared edge width (0 = hard edge)
    float outer2;   // circle: no weight beyond; polygon: largest squared distance of a point
    uint32_t mask;
    EnvSettings s;
    int32_t index;
    EnvTag* tag;
    TArray<Vec2> polygon;

    EnvRecord();
};

struct EnvTag {
    uint32_t id;       // first word: the tag table's key
    uint32_t record;   // volume index, or ENV_TAG_DEFAULT
    uint32_t disabled;
    HashEntry entry;
};

// (record index or -1, weight) pairs telling the sky and the cloud layer
// which records to blend.
struct EnvWeight {
    int32_t index;
    float weight;
};
typedef TArray<EnvWeight> EnvWeightList;

// Adds weight to the pair of index, or appends a pair.
void EnvWeightListAdd(EnvWeightList* list, int32_t index, float weight);
// Multiplies every weight by 1 / total.
void EnvWeightListDivide(EnvWeightList* list, float total);

// The cloud layer's and the sky's state as the environment drives it; their
// own modules keep the rest behind these pointers.
struct EnvCloudLayer {
    EnvWeightList weights{8};
    int32_t key = -2;         // remembered blend key; -2 forces a rebuild
    EnvContext* env = nullptr;
    void* impl = nullptr;
};

struct EnvSky {
    EnvWeightList weights{8};
    int32_t key = -2;
    EnvContext* env = nullptr;
    float domeRadius = 0.0f;
    void* impl = nullptr;
};

struct EnvContext {
    EnvCloudLayer clouds;
    EnvShow* show = nullptr;
    EnvSunSet sun;
    EnvSky sky;
    EnvSettings effective{};
    uint32_t reflection = 0;
    Vec3 windDirection{1.0f, 0.0f, 0.0f};
    float windClock = 0.0f;
    EnvRecord def;
    TArray<EnvRecord*> volumes{64};
    EnvSettings* saved = nullptr;   // the default settings while fireworks run
    Partition partition;
    Hash tags;
    TArray<void*> gathered{64};   // the per-frame scratch of gathered volumes
    float rect[4] = {};           // the map rectangle (x0, y0, x1, y1)

    EnvContext();
};

// Names ---------------------------------------------------------------------------

// Looks name up case-insensitively, interning a copy when missing, and adds
// one reference; the interned text. Null stays null.
const char16_t* EnvNameAddRef(const char16_t* name);
// Drops one reference of an interned name (asserting that it is interned and
// referenced); the entry goes at zero. Null is skipped.
void EnvNameRelease(const char16_t* name);
// The references of an interned name (0 when not interned): for tests.
uint32_t EnvNameRefCount(const char16_t* name);
void EnvSettingsAddRefNames(EnvSettings* s);
void EnvSettingsReleaseNames(EnvSettings* s);

// The built-in default settings (all names null).
void EnvDefaultSettings(EnvSettings* s);

// Lifecycle -------------------------------------------------------------------------

// A new environment with the built-in default record and no volumes,
// finished by EnvInit without terrain or water. Null for an unusable rectangle.
EnvContext* EnvCreateDefault(const float rect[4]);
// The environment of an Environment chunk (deps: the double-zero-terminated
// dependency names or null); null, logged, when the chunk is refused.
EnvContext* EnvImport(const float rect[4], uint32_t size, const uint8_t* data, const char16_t* deps,
                      ITerrain* terrain, EnvWater* water);
// Finishes a built environment: effective settings, wind, sun light set,
// partition of volumes, water textures, device fog. False for an unusable
// rectangle.
bool EnvInit(EnvContext* env, const float rect[4], ITerrain* terrain, EnvWater* water);
// Frees everything and resets the device's fog, fade range and post-processing.
void EnvDestroy(EnvContext* env);

// The volume's weight at point p; false when p is outside it.
bool EnvVolumeWeight(const EnvRecord* volume, float px, float py, float* weight);

// The per-frame blend (view target and unit view direction).
void EnvUpdate(EnvContext* env, EnvWater* water, float elapsed, const Vec3& target, const Vec3& direction);
// Copies the settings of the tagged source into the tagged destination (the
// default record when the destination is unknown); the third value is unused.
void EnvFade(EnvContext* env, uint32_t destination, uint32_t source, float unused);
// Makes light zone kind 0 (default), 1 (fill) or 2 (sun) of the current
// map's environment current; another kind asserts.
void EnvSelectLightZone(uint32_t kind);

// Accessors of the last EnvUpdate's effective settings.
float EnvGetWaterLevel(const EnvContext* env);
float EnvGetFogEnd(const EnvContext* env);
void EnvGetFogColor(const EnvContext* env, uint8_t colour[3]);
// Kind 0: effective; kind 1: the default record's.
void EnvGetSunLight(const EnvContext* env, uint32_t kind, EnvSunLight* out);
Vec3 EnvGetSunDirection(const EnvContext* env);
uint32_t EnvGetWaterReflection(const EnvContext* env);
float EnvGetWindStrength(const EnvContext* env);

// Calls into the cloud layer, the sky, the fireworks and the water, whose
// modules are built elsewhere ------------------------------------------------------

void EnvCloudsBuildAlpha(EnvCloudLayer* clouds, ITerrain* terrain);
void EnvCloudsUpdate(EnvCloudLayer* clouds, float elapsed, const Vec3& windDirection);
void EnvCloudsDestroy(EnvCloudLayer* clouds);
void EnvSkyUpdate(EnvSky* sky, float elapsed, EnvContext* env, const EnvSettings* settings);
void EnvSkyDestroy(EnvSky* sky);
void EnvShowUpdate(EnvShow* show, float elapsed, const Vec3& target, const Vec3& direction);
void EnvShowDestroy(EnvShow* show);
// The cloud layer's models for the camera; the sky's with the effective sky
// group; the sky's texture cache.
void EnvCloudsAddDrawModels(EnvCloudLayer* clouds, const Vec3& camera, TArray<HHandle>* list);
void EnvSkyAddDrawModels(EnvSky* sky, const EnvSkyParams* params, TArray<HHandle>* list);
void EnvSkyCacheTexture(EnvSky* sky, const char16_t* name);

// The fireworks (EnvFireworks.cpp) ------------------------------------------------------

// Appends the cloud layer's models, then the sky's, then the show's when one
// runs.
void EnvAddDrawModels(EnvContext* env, const Vec3& camera, TArray<HHandle>* list);
// Starts a show (nothing when one runs): the show of the four particle
// textures, the sound and the palette value; the default record's settings
// saved (with their own name references) and replaced by the night values;
// the sky rebuilt on its next step with the sky texture in its cache.
void EnvStartFireworks(EnvContext* env, const char16_t* const particles[4], const char16_t* sky,
                       const char16_t* sound, uint32_t value);
// Ends the show and restores the saved default settings (nothing when no
// show runs).
void EnvStopFireworks(EnvContext* env);
// The night values a show writes into the default settings.
void EnvNightSettings(EnvSettings* s);
void EnvWaterSetSurfaceTexture(EnvWater* water, const char16_t* name);
void EnvWaterSetBumpTexture(EnvWater* water, const char16_t* name);
// The water's per-frame update with the horizontal unit wind direction
// (x, y); the reflection flag.
uint32_t EnvWaterUpdate(EnvWater* water, const Vec3& target, float elapsed, const Vec3& sunDirection,
                        const uint8_t specular[3], const EnvWaterParams* block, const float wind[2]);
