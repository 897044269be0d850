// Recording fakes for the ghost, projectile and streak tests: model file
// loading, effect life times, texture lookups, the terrain line profile and
// the graphics engine's vertex sets, textures, materials and models. Each
// answer is scripted through g_fx; each call is recorded. Reset with
// AvFxFakesReset.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"

// A fake vertex set: its vertices, index count and the bounds of the last
// unlock.
struct AvFxDynaset : CRefCounted {
    uint32_t format = 0;
    std::vector<uint8_t> bytes;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    bool locked = false;
    uint32_t locks = 0;
    Vec3 minimum{}, maximum{};
};

struct AvFxObject : CRefCounted {
    std::string what;
};

struct AvFxFakes {
    std::set<std::u16string> loading;           // ModelPreload answers 0 for these
    float effectsLife = 0;                      // ModelFinishEffects
    HHandle texture = nullptr;                  // ModelGetTexture's blit 0 (the test's; a copy is handed out)
    // The terrain under a line: z at horizontal distance s from the start;
    // samples every step units (the last at the end). Empty: no terrain.
    std::function<float(float s)> terrain;
    float step = 32.0f;
    std::vector<std::string> calls;
    std::vector<AvFxDynaset*> dynasets;         // every vertex set made (not owned)
    uint32_t openObjects = 0;                   // textures, materials and models alive
};
extern AvFxFakes g_fx;

void AvFxFakesReset();
std::vector<std::string> AvFxCallsOf(const std::string& prefix);
