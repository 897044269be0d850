// GrBuild: geometry builders: simple shapes as geosets and models, and
// textures and materials of one colour.
//
// Only the solid-colour builders the interface's frame framework calls are
// declared so far; until the builders are built they are placeholders
// (GrBuildPlaceholder.cpp) that log once and create nothing.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

// A 4 x 4 texture of one ARGB colour (passed by address) with the texture
// flags; null when it cannot be created.
HGrTexture GrBuildSolidTextureEx(const uint32_t* colour, uint32_t textureFlags);
// A material over such a texture (operation 0 for an opaque colour, else 7)
// with the material flags; null when it cannot be created.
HGrMaterial GrBuildSolidMaterialEx(const uint32_t* colour, uint32_t materialFlags, uint32_t textureFlags);
