// AttribInt: what the attributes window's pages share inside the folder.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// The height of the pages' and the experience panel's bars (a bar has no
// height of its own: it takes what it is offered).
constexpr float ATTRIB_BAR_HEIGHT = 16;

// The page's scrolling view (child 0) over a frame list with the panel
// background; returns the list.
HFrame AttribMakeListView(HFrame page, uint32_t viewStyle);
// The page's layout: the view (child 0) over the whole page; its measure:
// the view's.
void AttribFillWithView(HFrame page, const FrClientSizeMsg* size);
void AttribMeasureView(HFrame page, const FrMeasureMsg* measure);
// The list inside a page's view (0 when there is none).
HFrame AttribPageList(HFrame page);
// Sends each row of the list its position word (ATTRIB_ROW_FIRST on the
// first shown row, ATTRIB_ROW_LAST on the last; 0 to hidden rows).
void AttribSendRowPositions(HFrame list);
// A row's divider (a separator line at half opacity) made while the row is
// not the last one and destroyed when it becomes the last.
void AttribUpdateDivider(HFrame row, int32_t dividerId, uint32_t position);
