// Margins: placement of child frames in a rectangle (see Margins.h).

#include "Engine/Controls/Margins.h"

#include <algorithm>

#include "Base/rtl/Ed.h"

namespace {

// Fits one child frame into the caller's rectangle and, when asked, cuts off the space it used.
// Placing and measuring share one routine, which settles the size, then the near edges, then moves
// the frame, and cuts the rectangle last, so both passes of a layout step through the same space.
// The rectangle is the only thing carried from one call to the next, so the order of calls decides
// where each child lands.
constexpr uint32_t kInsetSides = MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP;

// One dimension: filled, given exactly, at most or at least the given size
// (the desired size when they are equal), or the desired size.
float Dimension(bool filled, uint32_t descFlags, uint32_t exact, uint32_t atMost, uint32_t atLeast, float full,
                float given, float desired)
{
    // The order of the tests is the precedence: fill beats every size flag, exact beats the
    // bounds, and at-most beats at-least when both are set. With 50 given and 80 desired, at-most
    // yields 50 and at-least 80.
    if (filled) return full;
    if ((descFlags & exact) != 0) return given;
    if ((descFlags & atMost) != 0) return std::min(given, desired);
    if ((descFlags & atLeast) != 0) return std::max(given, desired);
    return desired;
}

// The near edge along one axis: at the near edge lo, at the far edge hi, or
// centred; without a placement bit for the axis an assertion.
float Along(uint32_t flags, uint32_t nearBits, uint32_t farBit, float lo, float hi, float size, const char* missing)
{
    // The near edge wins when both edges are named. The callers pass the fill bit among nearBits,
    // so a filled dimension starts at lo.
    if ((flags & nearBits) != 0) return lo;
    if ((flags & farBit) != 0) return hi - size;
    // A size of 30 between 0 and 100 starts at 35. A size of 120 starts at -10 and overhangs both
    // edges equally.
    if ((flags & MARGINS_CENTRE) != 0) return lo + (hi - lo - size) / 2.0f;
    ED_FAIL(missing);
}

// The placement shared by MarginsPlace and MarginsMeasure; out is {x, y, width, height}.
void Place(HFrame frame, uint32_t flags, float* rect, MarginsSpec* desc, bool move, float* out)
{
    ED_ASSERT(frame != 0 && rect != nullptr);
    ED_ASSERT(rect[0] <= rect[2] && rect[1] <= rect[3]);
    flags &= 0xFFFF;
    const uint32_t descFlags = desc != nullptr ? desc->flags : 0;
    ED_ASSERT(descFlags < 64);
    const float W = rect[2] - rect[0];
    const float H = rect[3] - rect[1];
    const bool fillW = (flags & MARGINS_FILL_WIDTH) != 0;
    const bool fillH = (flags & MARGINS_FILL_HEIGHT) != 0;
    const float given[2] = {desc != nullptr ? desc->width : 0.0f, desc != nullptr ? desc->height : 0.0f};
    float desired[2] = {0.0f, 0.0f};
    // The frame is asked unless both axes are filled or exact. When it is not asked, desired stays
    // 0 but is not read, because Dimension returns earlier. The at-most and at-least flags still
    // need the answer to compare with.
    if ((!fillW && (descFlags & MARGINS_SPEC_WIDTH) == 0) || (!fillH && (descFlags & MARGINS_SPEC_HEIGHT) == 0)) {
        // Bounds are not applied to the request: an at-most width of 50 in a rectangle 200 wide
        // still offers 200, and Dimension limits the answer.
        const float requested[2] = {(descFlags & MARGINS_SPEC_WIDTH) != 0 ? given[0] : W,
                                    (descFlags & MARGINS_SPEC_HEIGHT) != 0 ? given[1] : H};
        FrMeasure(frame, requested, desired);
    }
    const float width = Dimension(fillW, descFlags, MARGINS_SPEC_WIDTH, MARGINS_SPEC_WIDTH_AT_MOST,
                                  MARGINS_SPEC_WIDTH_AT_LEAST, W, given[0], desired[0]);
    const float height = Dimension(fillH, descFlags, MARGINS_SPEC_HEIGHT, MARGINS_SPEC_HEIGHT_AT_MOST,
                                   MARGINS_SPEC_HEIGHT_AT_LEAST, H, given[1], desired[1]);
    const float x = Along(flags, MARGINS_LEFT | MARGINS_FILL_WIDTH, MARGINS_RIGHT, rect[0], rect[2], width,
                          "No horizontal placement flags were specified.");
    const float y = Along(flags, MARGINS_BOTTOM | MARGINS_FILL_HEIGHT, MARGINS_TOP, rect[1], rect[3], height,
                          "No vertical placement flags were specified.");
    // A frame its own measure handler destroyed is not placed.
    if (move && FrIsValid(frame) != 0) {
        const float pos[2] = {x, y};
        const float size[2] = {width, height};
        FrSetPos(frame, pos, size);
    }
    // The cut must follow the computation of x and y, which start from the uncut edges. A filled
    // axis collapses to its middle, 0 to 100 becoming 50 to 50. A frame that is only centred names
    // no side, so taking its width asserts in MarginsInset.
    if ((flags & MARGINS_TAKE_WIDTH) != 0) {
        if (fillW)
            rect[0] = rect[2] = (rect[0] + rect[2]) / 2.0f;
        else
            MarginsInset(flags & (MARGINS_LEFT | MARGINS_RIGHT), rect, width);
    }
    if ((flags & MARGINS_TAKE_HEIGHT) != 0) {
        if (fillH)
            rect[1] = rect[3] = (rect[1] + rect[3]) / 2.0f;
        else
            MarginsInset(flags & (MARGINS_BOTTOM | MARGINS_TOP), rect, height);
    }
    if (desc != nullptr) {
        desc->x = x;
        desc->y = y;
        desc->resultWidth = width;
        desc->resultHeight = height;
    }
    out[0] = x;
    out[1] = y;
    out[2] = width;
    out[3] = height;
}

} // namespace

void MarginsPlace(HFrame frame, uint32_t flags, float* rect, MarginsSpec* desc)
{
    float placed[4];
    Place(frame, flags, rect, desc, true, placed);
}

void MarginsMeasure(HFrame frame, uint32_t flags, float* rect, float* total, MarginsSpec* desc)
{
    ED_ASSERT(total != nullptr);
    float placed[4];
    Place(frame, flags, rect, desc, false, placed);
    // The size counted is the placed one, even where the rectangle had less to give. Two children
    // 30 and 40 wide with the take flag add 70; without it they raise the total to 40. The caller
    // sets the starting total.
    total[0] = (flags & MARGINS_TAKE_WIDTH) != 0 ? total[0] + placed[2] : std::max(total[0], placed[2]);
    total[1] = (flags & MARGINS_TAKE_HEIGHT) != 0 ? total[1] + placed[3] : std::max(total[1], placed[3]);
}

void MarginsInset(uint32_t flags, float* rect, float amount)
{
    ED_ASSERT(rect != nullptr);
    ED_ASSERT_MSG((flags & kInsetSides) != 0, "MarginsInset: no side");
    // Each side stops at the opposite edge as it stands by then. Taking 8 from left and right of 0
    // to 10 moves x0 to 8, and x1 then stops at 8 instead of 2.
    if ((flags & MARGINS_BOTTOM) != 0) rect[1] = std::min(rect[1] + amount, rect[3]);
    if ((flags & MARGINS_LEFT) != 0) rect[0] = std::min(rect[0] + amount, rect[2]);
    if ((flags & MARGINS_RIGHT) != 0) rect[2] = std::max(rect[2] - amount, rect[0]);
    if ((flags & MARGINS_TOP) != 0) rect[3] = std::max(rect[3] - amount, rect[1]);
}

void MarginsInsetAndAccumulate(uint32_t flags, float* rect, float amount, float* total)
{
    ED_ASSERT(rect != nullptr && total != nullptr);
    // The old size is kept because clamping can remove less than was asked: 8 from both sides of a
    // width of 10 adds 10 to the total, not 16.
    const float width = rect[2] - rect[0];
    const float height = rect[3] - rect[1];
    MarginsInset(flags, rect, amount);
    total[0] += width - (rect[2] - rect[0]);
    total[1] += height - (rect[3] - rect[1]);
}

void MarginsLay(HFrame frame, uint32_t flags, float* rect, float* total, MarginsSpec* desc)
{
    // A skipped frame leaves the rectangle, the total and desc untouched, so the next child gets
    // its space.
    if (frame == 0) return;
    if (total != nullptr) MarginsMeasure(frame, flags, rect, total, desc);
    else MarginsPlace(frame, flags, rect, desc);
}

void MarginsLayInset(uint32_t flags, float* rect, float amount, float* total)
{
    if (total != nullptr) MarginsInsetAndAccumulate(flags, rect, amount, total);
    else MarginsInset(flags, rect, amount);
}
