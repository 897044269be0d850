// GrCloth: simulated cloth, the soft parts of models.
//
// A cloth (HGrCloth, key 'grgm') is a dynamic geometry source whose
// vertices are the particles of a cloth simulated in world space at a fixed
// 30 steps a second: Verlet integration, square-root-free distance
// constraints, half-cylinder, plane and sphere colliders on the model's
// transforms, and pinned particles that follow the model's bones. Drawing
// interpolates between the last two steps and glues the cloth to the
// model's transform of the current frame. A cloth has one level of detail,
// or two after GrClothAddLod (level 1 holds the first k particles; the
// others are rebuilt from blends when the cloth returns to level 0).
//
// A global switch (GrClothEnable) turns every cloth off: updates do nothing
// and cloth parts draw nothing.
//
// Main thread only; misuse is an assertion ("GrCloth").
#pragma once

#include <cstdint>

#include "Base/rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTypes.h"

// Creation flags.
constexpr uint32_t GR_CLOTH_TWO_SIDED = 0x1;
constexpr uint32_t GR_CLOTH_NORMALIZE = 0x2;  // normals scaled to about unit length
constexpr uint32_t GR_CLOTH_SKINNED = 0x4;    // free particles blend towards the skin
// Collider shapes.
enum : uint32_t { GR_CLOTH_CYLINDER = 0, GR_CLOTH_PLANE = 1, GR_CLOTH_SPHERE = 2 };

// texSets 1-4; n particle records {x, y, z, texSets x (u, v)}; indices a
// triangle list; the first pinnedCount particles are pinned to the bones
// boneIndices names (null: all 0; n entries with GR_CLOTH_SKINNED); the
// last four arguments build the sub-parts and palettes.
HGrCloth GrClothCreate(uint32_t texSets, uint32_t n, const float* records, uint32_t indexCount,
                       const uint16_t* indices, uint32_t pinnedCount, const uint32_t* boneIndices,
                       uint32_t subPartCount, const uint32_t* paletteSizes, uint32_t transformIndexCount,
                       const uint32_t* transformIndices, uint32_t flags);
// Replaces a level's constraints: pairs of particle numbers and rest lengths.
void GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths);
void GrClothAddCollider(HGrCloth cloth, uint32_t shape, uint32_t transformIndex, const Vec3& point, const Vec3& axis,
                        float radius);
// Level 1 from the first k particles; per particle k..n-1 three blend
// weights and three level-1 particles.
void GrClothAddLod(HGrCloth cloth, uint32_t k, uint32_t indexCount, const uint16_t* indices,
                   const float* blendWeights, const uint16_t* blendParticles);
// One weight per free particle (0 simulated, 1 skinned); sets GR_CLOTH_SKINNED.
void GrClothSetSkinWeights(HGrCloth cloth, uint32_t count, const float* weights);
void GrClothSetLod(HGrCloth cloth, uint32_t level);
// Steps the cloth with the model's sub-part transforms (at most one step
// of 1/30 s per call).
void GrClothUpdate(HGrCloth cloth, uint32_t iterations, float dt, HGrModel model, uint32_t subPart,
                   const Vec3& force, float inertia);
// The global cloth switch (initially on).
void GrClothEnable(uint32_t on);

// Engine-internal -------------------------------------------------------------

// The update on explicit transforms: the model's tag, the sub-part's
// transforms and the whole model's transforms (the colliders').
void GrClothStep(HGrCloth cloth, uint32_t iterations, float dt, uint32_t tag, const GrMatrix* partTransforms,
                 uint32_t partCount, const GrMatrix* modelTransforms, uint32_t modelCount, const Vec3& force,
                 float inertia);
// The normals' approximate reciprocal length from the squared length.
float GrClothRecipLength(float lengthSq);
