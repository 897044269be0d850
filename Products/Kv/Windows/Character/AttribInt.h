// AttribInt: what the attributes window's pages share inside the folder.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The page's scrolling view (child 0) over a frame list with the panel
// background; returns the list.
HFrame AttribMakeListView(HFrame page, uint32_t viewStyle);
// The list inside a page's view (0 when there is none).
HFrame AttribPageList(HFrame page);
// Sends each row of the list its position word (ATTRIB_ROW_FIRST on the
// first shown row, ATTRIB_ROW_LAST on the last; 0 to hidden rows).
void AttribSendRowPositions(HFrame list);
// A row's divider (a separator line at half opacity) made while the row is
// not the last one and destroyed when it becomes the last.
void AttribUpdateDivider(HFrame row, int32_t dividerId, uint32_t position);
