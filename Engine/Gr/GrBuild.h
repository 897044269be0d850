// GrBuild: geometry builders: simple shapes as geosets and models (a box,
// a cylinder, a disc, a quad), and textures and materials of one colour.
// Every shape uses vertex format 0x105 (position, normal, one texture set),
// 32 bytes a vertex. Colours are ARGB values passed by address.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

// A builder vertex (format 0x105).
struct GrBuildVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(GrBuildVertex) == 32);

// A box of 26 vertices and 48 indices (caps fanned from their centres, the
// sides wrapping the band v = 0.25 .. 0.75); null when max < min on an axis.
HGrGeoset GrBuildBoxGeoset(const float* minCorner, const float* maxCorner);
// A closed cylinder of n >= 3 segments around centre {x, y} between heights
// z0 and z1: 4n + 6 vertices, 12n indices; null for fewer segments.
HGrGeoset GrBuildCylinderGeoset(const float* centre, float z0, float z1, float radius, uint32_t segments);
HGrModel GrBuildCylinderModel(const float* centre, float z0, float z1, float radius, uint32_t segments,
                              HGrMaterial material);
// A disc of n >= 3 segments facing down at centre {x, y, z}; texture mode 1
// maps it into 0..1, any other mode gives the unit circle's cos and sin.
HGrModel GrBuildDiscModel(const float* centre, uint32_t segments, float radius, uint32_t textureMode,
                          HGrMaterial material);
// A flat polygon of n >= 3 corners at radius around centre {x, y, z} in the
// plane z = centre z, vertex format 0x101 (position, one texture set): the
// texture coordinates are the offsets from the centre divided by
// textureSpan (> 0), plus 0.5. Null for fewer corners or a bad span.
HGrModel GrBuildPolygonModel(const float* centre, uint32_t n, float radius, float textureSpan, HGrMaterial material);
// A quad over rect {x0, y0, x1, y1} at height z: uv 0..1 in mode 1, else -1..1.
HGrGeoset GrBuildQuadGeoset(const float* rect, uint32_t textureMode, float z);
HGrModel GrBuildQuadModel(const float* rect, uint32_t textureMode, float z, HGrMaterial material);
// A one-part model of builder vertices; null when the material does not resolve.
HGrModel GrBuildModelFromVertices(uint32_t vertexCount, const GrBuildVertex* vertices, uint32_t indexCount,
                                  const uint16_t* indices, HGrMaterial material);

// The compressed 4 x 4 block of a colour: DXT1 for alpha 0 (the all-ones,
// transparent block) and 255, else DXT5 (8 alpha bytes, then the colour
// block). block receives 8 or 16 bytes.
ImgFormat GrBuildSolidBlock(const uint32_t* colour, uint8_t* block);
// A 4 x 4 texture of 3 levels of one colour with the texture flags; null
// when it cannot be created.
HGrTexture GrBuildSolidTexture(const uint32_t* colour);
HGrTexture GrBuildSolidTextureEx(const uint32_t* colour, uint32_t textureFlags);
// The same as a cube texture (every level of all six faces).
HGrTextureCube GrBuildSolidTextureCube(const uint32_t* colour, uint32_t textureFlags);
// A material over such a texture (operation 0 for an opaque colour, else 7)
// with the material flags; null when it cannot be created.
HGrMaterial GrBuildSolidMaterial(const uint32_t* colour);
HGrMaterial GrBuildSolidMaterialEx(const uint32_t* colour, uint32_t materialFlags, uint32_t textureFlags);
