// Dx9Light: opcode 29 for Direct3D 9. The engine's light becomes a shader
// light entry of the device record, read by the draw code for the shader
// light constants; no Direct3D light is set.
#pragma once

#include <cstdint>

struct DdiSetLight;

constexpr uint32_t DX9_LIGHT_COUNT = 32;

// One shader light entry: 14 words.
struct Dx9LightEntry {
    uint32_t kind;        // 0 directional, 1 point
    float vector[3];      // direction or position
    float diffuse[4];     // red, green, blue, 0
    float ambient[4];     // red, green, blue, 0
    float attenuation;    // 32 / far
    float range;          // min(far, 1e19)
};
static_assert(sizeof(Dx9LightEntry) == 14 * 4, "14-word light entries");

// Writes the record's light into entry n (0..31, asserted) of the table.
// Returns 0.
uint32_t Dx9LightSet(Dx9LightEntry lights[DX9_LIGHT_COUNT], const DdiSetLight* record);
