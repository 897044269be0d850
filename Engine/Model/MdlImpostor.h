// MdlImpostor: the impostor registrations of model instances (the module
// that draws far models as pictures). Until it is built a placeholder
// answers every registration with 0: no impostor.
#pragma once

#include <cstdint>

struct ModelCachedGeometry;
struct ModelCachedSkeleton;

// Registers an instance of geometry and skeleton placed at position with
// forward and up (3 floats each), viewCount views and the creation option
// (0x40); the registration index (>= 1), or 0 when none was made.
uint32_t MdlImpostorRegister(ModelCachedGeometry* geometry, ModelCachedSkeleton* skeleton, const float* position,
                             const float* forward, const float* up, uint32_t viewCount, uint32_t option);
// Releases a registration (0 is ignored).
void MdlImpostorUnregister(uint32_t index);
// The impostors' per-frame tick, given the model clock before the frame's
// advance.
void MdlImpostorTick(int32_t clock);
// Passes a placement (3 floats each) on to the registration (0 is ignored).
void MdlImpostorPlace(uint32_t index, const float* position, const float* forward, const float* up);
