// GrCloud: particle clouds fed by emitters.
//
// A cloud (HGrCloud, key 'grgm') is a dynamic geometry source whose
// particles live in the space of its model part. Emitters (ring, line,
// model surface, rectangle, ball) are placed every frame from transform
// stack 2 and move along cubic Hermite curves between updates, so fast
// emitters leave even trails; particles integrate force, gravity and drag,
// collide with planes (bounce, slide, stop, kill) and take their colour and
// size by age from tables. They are drawn as camera-facing quads or
// triangles, or as flat rotating quads, in world space (format 265); a
// texture atlas may animate the quads.
//
// Particles removed during an update (dead, or killed by a plane) are
// replaced by the last particle; the update walks from the last particle to
// the first so the moved one is still advanced.
//
// Random numbers come from the module's own generator (15-bit integers).
// Main thread only; argument errors are assertions with "GrCloud".
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrTypes.h"

// Cloud flags.
constexpr uint32_t GR_CLOUD_QUADS = 0x1;       // quads (else triangles)
constexpr uint32_t GR_CLOUD_FLAT = 0x2;        // flat rotating quads (sets GR_CLOUD_QUADS)
// Emitter shapes.
enum : uint32_t { GR_CLOUD_RING = 0, GR_CLOUD_LINE = 1, GR_CLOUD_SURFACE = 2, GR_CLOUD_RECT = 3, GR_CLOUD_BALL = 4 };
// Plane kinds.
enum : uint32_t { GR_CLOUD_BOUNCE = 0, GR_CLOUD_SLIDE = 1, GR_CLOUD_STOP = 2, GR_CLOUD_KILL = 3 };
// Draw flags that sort the particles back to front.
constexpr uint32_t GR_CLOUD_SORT_FLAGS = 0x20000 | 0x40000 | 0x80000;

// Ranges are {min, max}. A given geometry (a dynamic source) is only kept
// for the cloud's life; without one the chance must be 0. The lifetime
// minimum must be above 0. Null on failure.
HGrCloud GrCloudCreate(uint32_t transformIndex, const Vec3& force, float size, const Vec3& gravity, float drag,
                       const float* lifetime, float chance, HHandle geometry, uint32_t flags);
// An emitter (identity transform, emitting at once); its number, or -1 when
// the interval or the mass minimum is not above 0.
int32_t GrCloudAddEmitter(HGrCloud cloud, uint32_t shape, float interval, const float* extent, const Vec3& velocity,
                          const float* follow, const float* outward, const float* scatter, const float* mass);
// The emitter's transform from the top of transform stack 2.
void GrCloudSetEmitterTransform(HGrCloud cloud, int32_t emitter);
// The model whose sub-parts' surfaces a shape-2 emitter emits from.
void GrCloudSetEmitterModel(HGrCloud cloud, int32_t emitter, HGrModel model, uint32_t count,
                            const uint32_t* subParts);
// The colour (ARGB) and size curves by age, as keys.
void GrCloudSetColors(HGrCloud cloud, uint32_t count, const float* times, const uint32_t* colours);
void GrCloudSetSizes(HGrCloud cloud, uint32_t count, const float* times, const float* sizes);
// A texture atlas of columns x rows cells; frameCount frames from
// firstCell, frameRate frames per second of age. Makes the cloud draw quads.
void GrCloudSetFrames(HGrCloud cloud, uint32_t columns, uint32_t rows, uint32_t firstCell, uint32_t frameCount,
                      float frameRate);
// Replaces the collision planes: per plane {normal x, y, z, distance}, a
// kind and a friction.
void GrCloudSetPlanes(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* kinds,
                      const float* frictions);
// Advances the particles and lets the first emitterCount emitters whose
// enable flag is set emit; 1 when particles exist afterwards.
uint32_t GrCloudUpdate(HGrCloud cloud, const Vec3& force, float dt, uint32_t emitterCount, const uint32_t* enable);
// Removes every emitter; the longest remaining life among the particles.
float GrCloudStop(HGrCloud cloud);

// Restarts the module's random numbers (tests).
void GrCloudSeedRandom(uint32_t seed);
