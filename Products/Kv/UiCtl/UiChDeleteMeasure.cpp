// UiChDeleteMeasure: the delete prompt's measure.
#include "Products/Kv/UiCtl/UiChDeleteMeasure.h"

#include <algorithm>

#include "Base/rtl/Ed.h"

namespace {

constexpr float kUnbounded = 100000;

// The child's measured width at an offered width (unbounded height); its
// height in *height. 0 x 0 for a missing child.
float MeasureAt(HFrame frame, int32_t id, float width, float* height)
{
    *height = 0;
    const HFrame child = FrGetChildById(frame, id);
    if (child == 0) return 0;
    const float available[2] = {width, kUnbounded};
    float size[2] = {0, 0};
    FrMeasure(child, available, size);
    *height = size[1];
    return size[0];
}

} // namespace

void UiChDeleteMeasure(HFrame frame, float* size)
{
    ED_ASSERT(size != nullptr);
    const float font = FrGetFontHeight(frame);
    float h0 = 0, h1 = 0, h2 = 0, h3 = 0;
    const float w0 = MeasureAt(frame, UI_CHDELETE_TEXT, 300, &h0);
    const float w1 = MeasureAt(frame, UI_CHDELETE_EDIT, 300, &h1);
    MeasureAt(frame, UI_CHDELETE_DELETE, 120, &h2);
    MeasureAt(frame, UI_CHDELETE_CANCEL, 120, &h3);
    size[0] = std::max({w0, w1, 240.0f});
    size[1] = h0 + font + h1 + font + std::max(h2, h3);
}
