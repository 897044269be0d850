// MdlFx: the per-frame effects of model instances that exist so far: the
// attached sounds that follow the model, the cloth force, and finishing.
// Particle clouds, cloth pieces, lightning and streaks are not built yet
// (MdlInstance logs a model that has them).
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "Engine/Model/MdlInstance.h"

// Moves the attached sounds to the model's placement (stack 2 restored
// afterwards); a sound whose voice is gone is closed and dropped (the last
// entry takes its place). Flag MDL_INST_SOUNDS stays set while a sound is
// left (always while there are ambient sounds).
void MdlFxMoveSounds(CModelInstance* model);
// The force on a cloth piece of weight m in the wind: (wind / m) with 980 m
// added along +z (world z points down).
void MdlClothForce(const float wind[3], float weight, float force[3]);
// Sets the finishing flag when flag is non-zero; the longest remaining
// particle life over the model's clouds and its linked models (0 while
// clouds are not built).
float ModelFinishEffects(HModel model, uint32_t flag);
