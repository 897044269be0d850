// MapWater: the current map's water surface: the "Water" chunk's object
// (reflection quality and the 32 frame texture names of the animated form),
// the waves, the choice of the form the device can draw, the reflection
// target's size and the generated textures and disc of the water model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Array.h"

// The current map's water surface z (z grows downwards): the water's height
// after its last update; +infinity without a map, without water or before
// the water's first update.
float MapGetWaterLevel();
// The water kind 0-3 of the current map's effective environment (0: none).
uint32_t MapGetWaterKind();

// The water object of the map ("Water" chunk). The environment drives it
// (EnvWaterUpdate); the view passes draw it and run its reflection pass.
// The graphics objects are made on the first update the device allows and
// kept until the form, the disc's radius or a texture name changes.
struct EnvWater {
    uint32_t quality = 0;                    // reflection quality: 0 low, 1 high
    std::vector<std::u16string> frames;      // the 32 frame texture names, or none (grey frames)
    bool available[5] = {true, true, true, true, true};
    uint32_t form = 5;                       // 0-4, 5 none
    float discRadius = 28072.0f;
    float surfaceZ = 0.0f;
    uint32_t targetWidth = 0, targetHeight = 0;
    // Device side.
    bool updated = false;                    // EnvWaterUpdate ran at least once
    bool visible = false;
    uint32_t absorption = 0xC0C0C0C0u;       // the colour the absorption texture holds
    uint32_t frame = 0;                      // the animated form's current frame
    std::u16string surfaceName, bumpName;    // empty: black surface, generated bump
    HHandle model = nullptr;
    HHandle materials[32] = {};
    HHandle absorptionTexture = nullptr, falloffTexture = nullptr, surfaceTexture = nullptr, bumpTexture = nullptr,
            glintTexture = nullptr, target = nullptr;
    HHandle frameTextures[32] = {};
    float surfaceScale = 0.0f, patternScale = 0.0f;   // layers 0 and 2: texture units per map unit
    float eye[2] = {0.0f, 0.0f};                       // where the disc is drawn around (see MapWaterAddDrawModels)
};

// A water object of low quality without frame names.
EnvWater* MapWaterCreate();
// The chunk's object: an empty body is high quality, version 1 and a byte
// (non-zero high) give that quality, anything else low. names: the
// dependency list (zero-ended wide strings ended by an empty one, or null);
// fewer than 32 names give the grey frames.
EnvWater* MapWaterImport(uint32_t size, const uint8_t* data, const char16_t* names);
void MapWaterDestroy(EnvWater* water);

// Water forms: 0 plain, 1 animated frames, 2 bump, 3 shader, 4 shader with
// the sun's glint.
enum : uint32_t {
    MAP_WATER_CAP_MULTITEXTURE = 0x10000,
    MAP_WATER_CAP_SHADER_A = 0x1000,
    MAP_WATER_CAP_SHADER_B = 0x100000,
};
// The wanted form of the water values (wave height, pattern scale, bump
// scale, bump scroll, surface scale, surface scroll, pattern strength,
// specular strength, glint scale).
uint32_t MapWaterWantedForm(const float values[9]);
// Marks the forms the capability bits rule out in available[5].
void MapWaterApplyCaps(uint32_t caps, bool available[5]);
// The best form from the wanted one down that is available and whose
// material prepare accepts; a refused form is marked unavailable. Form 0
// always succeeds.
uint32_t MapWaterChooseForm(uint32_t wanted, bool available[5], bool (*prepare)(uint32_t form, void* user),
                            void* user);
// Whether a form uses the reflection target.
bool MapWaterFormReflects(uint32_t form);
// Whether the water is drawn, and the reflection flag the environment
// receives, for a form and the absorption and surface colours (ARGB).
bool MapWaterVisible(uint32_t absorption, uint32_t surface);
uint32_t MapWaterReflectionFlag(uint32_t form, uint32_t absorption, uint32_t surface);

// The reflection target's size for a quality, the device's video memory
// and the screen size (0 x 0 for a screen smaller than 2 x 2).
void MapWaterTargetSize(uint32_t quality, uint32_t videoMemory, uint32_t width, uint32_t height,
                        uint32_t* targetWidth, uint32_t* targetHeight);

// The waves: the shared phases advance by elapsed seconds; the surface z of
// a water level (up positive) and wave height.
void MapWaterWavesStep(float elapsed);
void MapWaterWavesReset();
float MapWaterSurfaceZ(float level, float waveHeight);

// Generated textures, one mip level of width x height each (levels of the
// full chain: 256 x 4 falloff alpha, 256 x 256 glint luminance, 256 x 256
// bump pairs with the amplitude factor 0.75^level).
void MapWaterFalloffLevel(uint32_t width, uint32_t height, uint8_t* out);
void MapWaterGlintLevel(uint32_t width, uint32_t height, uint8_t* out);
void MapWaterBumpLevel(uint32_t width, uint32_t height, double factor, int8_t* out);

// The disc: 1 + 16 x 24 vertices (position and normal, 6 floats each) and
// 2142 indices, for a radius.
void MapWaterDisc(float radius, std::vector<float>* vertices, std::vector<uint16_t>* indices);

// ---- The water on the device ----

// The water's surface z (its height).
float MapWaterHeight(const EnvWater* water);
// Appends the water model while the water is visible. The view passes draw
// it around the viewer: eye x, y is the map point under the disc's centre,
// so that its surface, pattern and bump layers stay on the map (0, 0: the
// disc drawn where it is, around the map's origin).
void MapWaterAddDrawModels(EnvWater* water, TArray<HHandle>* list, float eyeX = 0.0f, float eyeY = 0.0f);
// Renders the models into the reflection target below the water plane.
void MapWaterReflect(EnvWater* water, uint32_t count, const HHandle* models);
// Releases the model, the materials and every texture (names are kept).
void MapWaterRelease(EnvWater* water);
// The shared scroll offsets and frame clock back to zero (with the waves').
void MapWaterClocksReset();
