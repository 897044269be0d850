// The layout pen.

#include "Engine/Img/FntPen.h"

#include "Base/rtl/Ed.h"

namespace {

uint32_t Max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// The right ink edge reached in any band: where a glyph laid out as a plain
// box may start without covering the ink before it.
uint32_t RightmostEdge(const FntPen* pen)
{
    uint32_t right = pen->edge[0];
    for (const uint32_t edge : pen->edge)
        right = Max(right, edge);
    return right;
}

}  // namespace

void FntPenClear(FntPen* pen)
{
    FntPenSet(pen, 0);
}

void FntPenSet(FntPen* pen, uint32_t v)
{
    ED_ASSERT(pen);
    pen->position = v;
    for (uint32_t& edge : pen->edge)
        edge = v;
}

uint32_t FntPenSkip(FntPen* pen, uint32_t gap)
{
    ED_ASSERT(pen);
    uint32_t start = pen->position;
    for (const uint32_t edge : pen->edge)
        start = Max(start, edge);
    FntPenSet(pen, start + gap);
    return start;
}

uint32_t FntPenPlace(FntPen* pen, const FntProfile* profile, uint32_t gap, uint32_t force)
{
    ED_ASSERT(pen && profile);
    if (!profile->profiled && !force) {
        // A box has ink in every band: it starts right of the ink of all of
        // them (after a lower-case letter, band 0 holds no ink at all).
        pen->position = Max(pen->position, RightmostEdge(pen)) + gap;
        return pen->position;
    }
    uint32_t extent = 0;
    for (int k = 0; k < 4; ++k) {
        if (profile->width[k] == 0)
            continue;
        const uint32_t need = profile->left[k] <= pen->edge[k] ? pen->edge[k] - profile->left[k] : pen->edge[k];
        pen->position = Max(pen->position, need);
        extent = Max(extent, profile->left[k] + profile->width[k]);
    }
    pen->position += gap;
    const uint32_t third = extent / 3;
    for (const uint32_t edge : pen->edge) {
        if (edge >= third)
            pen->position = Max(pen->position, edge - third);
    }
    return pen->position;
}

uint32_t FntPenAdvance(FntPen* pen, const FntProfile* profile, uint32_t gap)
{
    ED_ASSERT(pen && profile);
    pen->position += gap;
    if (!profile->profiled) {
        const uint32_t right = Max(pen->position + profile->width[0], RightmostEdge(pen) + gap);
        for (uint32_t& edge : pen->edge)
            edge = right;
        return right;
    }
    uint32_t right = pen->position;
    for (int k = 0; k < 4; ++k) {
        const uint32_t ink = profile->width[k] ? profile->left[k] + profile->width[k] : 0;
        pen->edge[k] = Max(pen->position + ink, pen->edge[k] + gap);
        right = Max(right, pen->edge[k]);
    }
    return right;
}
