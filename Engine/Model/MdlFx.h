// MdlFx: the simulated and audible effects of model instances: the
// particle clouds of the emitters, the cloth pieces, the lightning bolts
// and the streaks (made by the build, fed once per model update) and the
// attached sounds that follow the model.
//
// Invariants:
// - An instance's effect objects are made together, in the geometry's
//   order, and their graphics-model parts follow the static parts in the
//   order clouds, cloth, bolts, streaks; they live as long as the instance.
// - The effect records come from the model file and the engine asserts on
//   what it is handed, so the build checks them first (MdlFxCheck); a model
//   whose records the engine would refuse is built as the placeholder.
// - Clouds are stepped at most once per 500 units of model time; the time
//   below that is carried to the next update, never dropped.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Model/MdlInstance.h"

// Model time the clouds accumulate before they are stepped (5 ms).
constexpr int32_t MDL_CLOUD_STEP_UNITS = 500;

// What the engine would refuse in the geometry's clouds, cloth, bolts and
// streaks (link locations counted against the skeleton's); null when
// everything may be handed over.
const char* MdlFxCheck(const ModelGeometry& geometry, const ModelSkeleton& skeleton);
// Makes the instance's clouds, cloth pieces, bolts and streaks (in that
// order) and appends each one's geometry source and material index to the
// two lists. shown names the model in log lines. The instance's geometry
// must have passed MdlFxCheck and been prepared.
void MdlFxCreate(CModelInstance* model, const char16_t* shown, std::vector<HHandle>* sources,
                 std::vector<uint32_t>* materials);
// Closes the instance's clouds, cloth pieces, bolts and streaks.
void MdlFxRelease(CModelInstance* model);
// Binds the surface shapes (kind 2) of child's emitters to the static parts
// of the graphics model of the instance it is linked to.
void MdlFxBindSurfaceShapes(CModelInstance* child, const CModelInstance* parent);
// Unbinds them: they emit from no model.
void MdlFxUnbindSurfaceShapes(CModelInstance* child);

// Moves the attached sounds to the model's placement (stack 2 restored
// afterwards); a sound whose voice is gone is closed and dropped (the last
// entry takes its place). Flag MDL_INST_SOUNDS stays set while a sound is
// left (always while there are ambient sounds).
void MdlFxMoveSounds(CModelInstance* model);
// Adds units to the cloud accumulator; from 500 on steps every emitter's
// cloud with the wind and the accumulated time and empties it. 1 while
// anything is active: below 500 units, or any shape enabled or any cloud
// with particles.
uint32_t MdlFxUpdateClouds(CModelInstance* model, int32_t units, const float wind[3]);
// The force on a cloth piece of weight m in the wind: (wind / m) with 980 m
// added along +z (world z points down).
void MdlClothForce(const float wind[3], float weight, float force[3]);
// Simulates every cloth piece by units; with allowChanges the pieces first
// take the detail state of the model's level of detail (1 at levels 2 and
// 4, 0 at level 1).
void MdlFxUpdateCloth(CModelInstance* model, int32_t units, uint32_t allowChanges, const float wind[3]);
// Moves every bolt's sources and targets to their link points (or the
// model's lightning points) and steps it by units; 1 while any bolt is
// alive.
uint32_t MdlFxUpdateLightning(CModelInstance* model, int32_t units);
// Steps every streak point with its link points and posed endpoints in its
// part's space, colours it from its colour track (at slot A's time, or its
// free-running time at clock), then updates each streak once.
void MdlFxUpdateStreaks(CModelInstance* model, int32_t units, int32_t clock);
// Sets the finishing flag when flag is non-zero; the longest remaining
// particle life over the model's clouds and, recursively, the models linked
// to it.
float ModelFinishEffects(HModel model, uint32_t flag);
