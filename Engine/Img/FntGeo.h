// FntGeo: the quads of a line of text, one per strip of its band, with the
// texture coordinates of the strip in its page. Consecutive quads share the
// strips' common column, so they meet exactly.
#pragma once

#include <cstdint>

#include "Base/rtl/Array.h"
#include "Base/rtl/Math.h"
#include "Engine/Img/FntBand.h"

struct FntVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(FntVertex) == 20);

// Builds the quads of the first stripCount strips of band (the strips of a
// text of textSize pixels, scale world units high, bottom-left corner at
// position, clipped below-left at clipMin): 4 vertices and 6 16-bit indices
// per strip, indices counted from the first vertex of the strip's page, and
// pageStarts[p] .. pageStarts[p + 1] - 1 the vertices of page p. Sizes the
// three arrays itself.
void FntGeoBuildQuads(const Vec3* position, const Vec2* clipMin, float scale, const ImgSize* textSize,
                      const FntBand* band, uint32_t stripCount, TArray<FntVertex>* vertices,
                      TArray<uint16_t>* indices, TArray<uint32_t>* pageStarts);
