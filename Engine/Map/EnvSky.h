// EnvSky: the sky dome, the blending of two sky records and the sun sprite.
// The dome is 11 rings of 24 vertices around the camera (the world's up is
// -z); the one or two heaviest sky records of the environment's weight list
// are drawn in one material, mixed by their weights; the sun sprite is a
// square at the sun direction on the dome; two scroll phases move the sky
// textures over time. The environment (Env.h) drives it every frame.
//
// Invariants: the weight list holds at least one pair at every step; the
// remembered key is the packed record indices the materials were built
// for (-2 forces a rebuild); every texture, geoset, material and model the
// sky holds carries one reference of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Map/Env.h"

constexpr uint32_t ENV_SKY_RINGS = 11;
constexpr uint32_t ENV_SKY_RING_VERTICES = 24;
constexpr uint32_t ENV_SKY_VERTICES = ENV_SKY_RINGS * ENV_SKY_RING_VERTICES;
constexpr uint32_t ENV_SKY_INDICES = (ENV_SKY_RINGS - 1) * (ENV_SKY_RING_VERTICES - 1) * 6;
constexpr float ENV_SKY_SUN_SCALE = 25000.0f;

// A vertex of format 265: position, colour (ARGB), one texture pair.
struct EnvSkyVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(EnvSkyVertex) == 24);

// The dome's vertices and indices for a radius.
void EnvSkyDome(float radius, EnvSkyVertex vertices[ENV_SKY_VERTICES], uint16_t indices[ENV_SKY_INDICES]);
// The sun sprite's four corners and their texture pairs: centre
// -direction x radius, half side size x 25000; false when there is no
// horizontal axis (a vertical sun).
bool EnvSkySprite(const Vec3& direction, float size, float radius, EnvSkyVertex corners[4]);
// Sorts the pairs heaviest first (equal weights keep their order) and,
// above n pairs, keeps the first n rescaled to sum 1.
void EnvWeightListKeepHeaviest(EnvWeightList* list, uint32_t n);
// The record indices packed into one key: each index's low byte ORed in
// after a shift of 8, the pair count in the top byte.
int32_t EnvWeightListKey(const EnvWeightList* list);
// The haze constant: (1 / height^2, or 1e8 at height 0; -offset; 0; 0).
void EnvSkyHazeConstant(const EnvSkyParams* params, float out[4]);
// A scroll constant: fmod(phase / 2 pi, 1).
float EnvSkyScroll(float phase);

// What the sky holds beyond the environment's part (EnvSky::impl).
struct EnvSkyState {
    bool built = false;
    bool shader = false;        // the device offers the shader path
    bool programs = false;      // the outer dome draws the shader materials
    bool inner = false;         // a blended record names texture 2
    float phases[2] = {0.0f, 1.5707964f};
    uint32_t rebuilds = 0;      // material rebuilds, for tests
    uint32_t domeColour = 0xFFFFFFFFu;
    HHandle fallback = nullptr;
    HHandle outer = nullptr;    // the outer dome's model
    HHandle innerDome = nullptr;
    HHandle sprite = nullptr;
    HHandle materials[2] = {};  // outer, inner
    // The shader path's constant ids: "skyHazeScale", "skyBlendWeights0",
    // "skyBlendWeights1", "skyCloudScroll1", "skyCloudScroll2" (-1 before
    // the lookup).
    int32_t constants[5] = {-1, -1, -1, -1, -1};
    // The texture cache: names (case-sensitive) and their textures.
    std::vector<std::pair<std::u16string, HHandle>> cache;
};

// The sky's state (created on first use).
EnvSkyState* EnvSkyStateOf(EnvSky* sky);
