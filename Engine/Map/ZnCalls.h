// ZnCalls: the model layer and graphics engine calls of the ground cover,
// bound weakly as the props bind them: a program that does not link them
// (the map's own tests, tools) pulls nothing in through the zones, and
// there every call does nothing and answers zero or null, so the ground
// cover makes no models. Included only by the zones' own sources.
#pragma once

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelInstApi.h"

#define ZN_WEAK(f) extern decltype(f) f __attribute__((weak))
#define ZN_CALL(f, ...) ((f) ? (f)(__VA_ARGS__) : decltype((f)(__VA_ARGS__))())
ZN_WEAK(ModelUpdateAnimation);
ZN_WEAK(ModelSetPosition);
ZN_WEAK(ModelSetScale);
ZN_WEAK(ModelSetSortLayer);
ZN_WEAK(ModelSetOpacity);
ZN_WEAK(ModelSetImpostorDistance);
ZN_WEAK(GrModelIntersectRay);
ZN_WEAK(ModelSetTexture);
// Model creation: both overloads weak, called directly (taking the address
// of an overloaded name binds it strongly). Their presence is told by
// ModelSetTexture, which the model layer defines in the same unit.
HModel ModelCreate(const char16_t* name, const float* position, uint32_t flags, const HGrTexture* textures)
    __attribute__((weak));
HModel ModelCreate(const char16_t* name, const float* position) __attribute__((weak));
