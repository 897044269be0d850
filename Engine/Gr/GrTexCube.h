// GrTexCube: cube textures: six square faces with one level count, made
// from face images or loaded by name from DDS cube maps (shared by name and
// single-level flag, read by their own load pump, white 4 x 4 default after
// a file problem: "Cube texture '%s' file not found" / "format
// unrecognized" / "dimensions too small" / "dimensions not a power of
// two"). They are reached by "HGrTextureCube" handles on the same reference
// object and key 'grtx' as 2-D textures (GrTex.h), have kind 2, and never
// change after their initialisation. The back ends read their faces through
// DdiTextureCubeBlt.
//
// Everything runs on the device's thread; no locks.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

// A cube texture from six face images (a table of six level tables) holding
// levelCount (> 0) levels each; sides powers of two above 3, a non-palette
// format, never GR_TEX_DYNAMIC. With GR_TEX_TAKE_OVER cube memory
// (ImgMemAllocCube) is adopted when its layout allows, else copied and freed.
HGrTextureCube GrTextureCubeCreate(uint8_t** const* faces, ImgFormat format, const ImgSize* size,
                                   uint32_t levelCount, uint32_t flags);
// Loads a DDS cube map by name with sharing; flags must not hold
// GR_TEX_TAKE_OVER, GR_TEX_CURSOR or GR_TEX_DYNAMIC.
HGrTextureCube GrTextureCubeLoad(const char16_t* name, uint32_t flags);

// Service entry 33: level args->level of face (0-5: +X, -X, +Y, -Y, +Z, -Z)
// converted into args->pixels in the back end's format and pitch; a cube
// without an image gives the white 4 x 4 block.
void DdiTextureCubeBlt(uint32_t id, uint32_t face, const DdiTextureCubeBltArgs* args);

// Live cube texture objects.
uint32_t GrTextureCubeCount();
