// EnvClouds: the cloud layer. A flat textured disc at each of the two
// heaviest cloud records' altitudes (the world's up is -z), fading towards
// its rim and as the camera nears its altitude, drifting with the wind, and
// made transparent where the terrain reaches into it by an alpha texture
// per distinct altitude (at most 5) built once from the terrain's heights.
//
// Invariants: a slot's alpha texture exists exactly when its altitude is
// set; the remembered key is the packed record indices the models were
// built for (-2 forces a rebuild); the disc geoset is shared by both
// models.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Engine/Map/Env.h"

constexpr uint32_t ENV_CLOUD_SLOTS = 5;
constexpr uint32_t ENV_CLOUD_DISC_VERTICES = 1 + 7 * 24;
constexpr uint32_t ENV_CLOUD_DISC_INDICES = 24 * 3 + 6 * 23 * 6;
constexpr float ENV_CLOUD_DISC_RADIUS = 28072.0f;
constexpr float ENV_CLOUD_SPAN = 56144.0f;

struct EnvCloudState {
    HHandle alpha[ENV_CLOUD_SLOTS] = {};
    float altitudes[ENV_CLOUD_SLOTS] = {};
    bool used[ENV_CLOUD_SLOTS] = {};
    float scroll[2] = {};
    HHandle disc = nullptr;
    HHandle models[2] = {};
    bool alphaFlag[2] = {};
    uint32_t rebuilds = 0;   // for tests
};

// The state behind EnvCloudLayer::impl (created on first use).
EnvCloudState* EnvCloudStateOf(EnvCloudLayer* clouds);
// The disc's vertices (format 265, 24 bytes each) and indices.
void EnvCloudsDisc(float vertices[ENV_CLOUD_DISC_VERTICES * 6], uint16_t indices[ENV_CLOUD_DISC_INDICES]);
// The alpha byte of a terrain height h (up positive) under a layer at
// altitude a with fade band b.
uint8_t EnvCloudAlpha(float h, float a, float b);
// The alpha image (ARGB, white) of half the rounded-up size of a w x h
// height grid, row by row; its width and height.
void EnvCloudAlphaImage(const float* heights, uint32_t w, uint32_t h, float a, float b, TArray<uint32_t>* out,
                        uint32_t* outW, uint32_t* outH);
// The alpha textures from a w x h height grid (row by row; stored values,
// up negative): EnvCloudsBuildAlpha's work on the terrain's heights.
void EnvCloudsBuildAlphaFrom(EnvCloudLayer* clouds, const float* heights, uint32_t w, uint32_t h);
// The layer's alpha at a camera height (-z) for a record and its weight.
uint32_t EnvCloudLayerAlpha(float cameraZ, const EnvClouds& c, float weight);
