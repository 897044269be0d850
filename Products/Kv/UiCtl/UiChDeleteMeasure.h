// UiChDeleteMeasure: the measure of the character delete prompt's layout,
// shared by the prompts that copy it (the delete prompt of the selection
// screen, the game's mercenary dismiss dialog): a text over an edit box over
// two buttons in one row. Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The children the layout measures.
enum : int32_t {
    UI_CHDELETE_TEXT = 0,
    UI_CHDELETE_EDIT = 1,
    UI_CHDELETE_DELETE = 2,
    UI_CHDELETE_CANCEL = 3,
};

// Children 0 and 1 measured at a width of 300, 2 and 3 at 120; size[0] =
// the wider of 0 and 1 (at least 240), size[1] = their heights and the
// taller button's with a font height between each. A missing child counts
// as 0 x 0.
void UiChDeleteMeasure(HFrame frame, float* size);
