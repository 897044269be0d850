// GrMat: materials ("HGrMaterial", key 'grmt'): which textures a piece of
// geometry samples, how their layers combine, with which flags and in which
// of the device's render lists it is drawn.
//
// Only the creation the interface's frame framework calls is declared so
// far; until materials are built it is a placeholder (GrMatPlaceholder.cpp)
// that logs once and creates nothing.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

// A material of count (> 0) texture layers: textures, layer operations
// (0..15), optional per-layer flags, coordinate sources and transform
// indices (null: zeros), the creation flags and a sort order 0..16 (0: the
// default). Null when it cannot be created.
HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* layerFlags, const uint32_t* coordSources,
                             const uint32_t* transformIndices, uint32_t flags, uint32_t sortOrder);
