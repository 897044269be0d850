// Text quads.

#include "Engine/Img/FntGeo.h"

#include "Base/rtl/Ed.h"

// Walks the strips of a laid-out band from left to right and turns each into a textured rectangle,
// taking its page and its place there from the band. The arrays get their final size first, so
// strip k writes at fixed places, vertex 4k and index 6k. Strips must come in non-decreasing page
// order, because each page owns one contiguous vertex range that is closed as the walk moves on.
void FntGeoBuildQuads(const Vec3* position, const Vec2* clipMin, float scale, const ImgSize* textSize,
                      const FntBand* band, uint32_t stripCount, TArray<FntVertex>* vertices,
                      TArray<uint16_t>* indices, TArray<uint32_t>* pageStarts)
{
    ED_ASSERT(position && clipMin && textSize && band && vertices && indices && pageStarts);
    uint32_t pages;
    ImgSize fullSize, lastSize;
    FntBandLayoutPages(band, &pages, &fullSize, &lastSize, nullptr, nullptr);
    vertices->SetCapacity(4 * stripCount, 4 * stripCount);
    indices->SetCapacity(6 * stripCount, 6 * stripCount);
    pageStarts->SetCapacity(pages + 1, pages + 1);
    // With no strips, this loop is what leaves entries 0 and 1 at zero.
    for (uint32_t p = 0; p <= pages; ++p)
        (*pageStarts)[p] = 0;

    // Clipping moves the whole line instead of cutting quads: x 3 with a minimum of 5 starts at 5,
    // and the texture coordinates stay whole.
    float x = position->x > clipMin->x ? position->x : clipMin->x;
    const float y = position->y > clipMin->y ? position->y : clipMin->y;
    const float z = position->z;
    // A text without height has an empty band; its quads have no size.
    const float f = textSize->height ? scale / static_cast<float>(textSize->height) : 0.0f;

    uint32_t page = 0;
    uint32_t base = 0;
    for (uint32_t k = 0; k < stripCount; ++k) {
        FntStripRect rect;
        const int exists = FntBandGetStrip(band, k, nullptr, &rect, nullptr);
        ED_ASSERT(exists);
        const uint32_t dx = static_cast<uint32_t>(rect.x1 - rect.x0);
        const uint32_t dy = static_cast<uint32_t>(rect.y1 - rect.y0);
        // The pen advances one column less than the strip holds, since the next strip repeats that
        // column. dx is unsigned, so a strip needs at least one column.
        const float wq = static_cast<float>(dx - 1) * f;
        const float hq = static_cast<float>(dy) * f;
        uint32_t p;
        FntPos at;
        FntBandStripPos(band, k, &p, &at);
        ED_ASSERT(p >= page);
        // Indices restart at 0 with each page, so 16 bits have to cover one page's vertices, not
        // the whole text's.
        if (p != page) {
            // Pages without strips of their own keep an empty vertex range.
            for (uint32_t q = page + 1; q <= p; ++q)
                (*pageStarts)[q] = 4 * k;
            page = p;
            base = 0;
        }
        const ImgSize pageSize = p + 1 == pages ? lastSize : fullSize;
        const float pw = static_cast<float>(pageSize.width);
        const float ph = static_cast<float>(pageSize.height);
        const float u0 = static_cast<float>(at.x) / pw;
        const float u1 = static_cast<float>(at.x + dx) / pw;
        const float v0 = static_cast<float>(at.y) / ph;
        const float v1 = static_cast<float>(at.y + dy) / ph;
        FntVertex* const quad = vertices->Data() + 4 * k;
        // World y grows upwards and v downwards, so the upper corners take v0.
        quad[0] = FntVertex{x, y + hq, z, u0, v0};
        quad[1] = FntVertex{x + wq, y + hq, z, u1, v0};
        quad[2] = FntVertex{x, y, z, u0, v1};
        quad[3] = FntVertex{x + wq, y, z, u1, v1};
        uint16_t* const index = indices->Data() + 6 * k;
        const uint16_t b = static_cast<uint16_t>(base);
        // Both triangles, 0-1-2 and 2-1-3, wind the same way.
        index[0] = b;
        index[1] = static_cast<uint16_t>(b + 1);
        index[2] = static_cast<uint16_t>(b + 2);
        index[3] = static_cast<uint16_t>(b + 2);
        index[4] = static_cast<uint16_t>(b + 1);
        index[5] = static_cast<uint16_t>(b + 3);
        ED_ASSERT(p + 1 <= pages);
        (*pageStarts)[p + 1] = 4 * (k + 1);
        x += wq;
        base += 4;
    }
    // Pages behind the last used one become empty: 5 strips on the first of 3 pages give 0, 20,
    // 20, 20.
    for (uint32_t q = page + 2; q <= pages; ++q)
        (*pageStarts)[q] = 4 * stripCount;
}
