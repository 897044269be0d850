// AttribRows: the list, position words and dividers the faction and title
// pages share.
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiCtlSkin.h"
#include "Products/Kv/UiCtl/UiCtlSmall.h"
#include "Products/Kv/Windows/Character/AttribInt.h"
#include "Products/Kv/Windows/Character/AttribWindows.h"

namespace {

// Provides what list pages in this folder have in common: a scrolling view as child 0 with a frame
// list inside, its layout, and the marking of first and last rows. A page shows, hides and moves
// its rows first and calls AttribSendRowPositions afterwards; each row then answers its position
// word, with AttribUpdateDivider keeping the separator in step.
constexpr uint32_t kDividerStyle = 0x300;
constexpr float kDividerOpacity = 0.5f;

} // namespace

HFrame AttribMakeListView(HFrame page, uint32_t viewStyle)
{
    const CtlViewFrameDesc content = {0, CtlFrameListProc, 0};
    const HFrame view = FrCreate(page, viewStyle, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&content), nullptr);
    FrAddProc(view, UiCtlPanelProc, 0);
    return CtlViewGetContent(view);
}

void AttribFillWithView(HFrame page, const FrClientSizeMsg* size)
{
    const HFrame view = FrGetChildById(page, 0);
    if (view == 0 || size == nullptr) return;
    const float pos[2] = {0, 0}, extent[2] = {size->width, size->height};
    FrSetPos(view, pos, extent);
}

void AttribMeasureView(HFrame page, const FrMeasureMsg* measure)
{
    const HFrame view = FrGetChildById(page, 0);
    if (view == 0 || measure == nullptr || measure->size == nullptr) return;
    // The page has no size of its own and reports the view's.
    const float offered[2] = {measure->width, measure->height};
    FrMeasure(view, offered, measure->size);
}

HFrame AttribPageList(HFrame page)
{
    const HFrame view = FrGetChildById(page, 0);
    return view != 0 ? CtlViewGetContent(view) : 0;
}

void AttribSendRowPositions(HFrame list)
{
    if (list == 0) return;
    HFrame first = 0, last = 0;
    // Finds the ends among the shown rows only. If one row is shown, both calls find it and it
    // gets both bits.
    CtlFrameListGetAdjacentShown(list, CTL_FRAMELIST_FIRST, 0, &first, nullptr);
    CtlFrameListGetAdjacentShown(list, CTL_FRAMELIST_LAST, 0, &last, nullptr);
    HFrame row = 0;
    int32_t id = 0;
    // This second walk includes hidden rows, so that a row which has just been hidden loses the
    // bits it held before.
    CtlFrameListGetAdjacent(list, CTL_FRAMELIST_FIRST, 0, &row, &id);
    while (row != 0) {
        uint32_t position = 0;
        if (FrIsShown(row) != 0) {
            if (row == first) position |= ATTRIB_ROW_FIRST;
            if (row == last) position |= ATTRIB_ROW_LAST;
        }
        FrSendMsg(row, ATTRIB_ROW_MSG_POSITION, position, nullptr);
        // Reset on each pass, so the walk ends when the list finds no further row. It advances by
        // id, which therefore has to be unique within the list.
        HFrame next = 0;
        int32_t nextId = 0;
        CtlFrameListGetAdjacent(list, CTL_FRAMELIST_NEXT, id, &next, &nextId);
        row = next;
        id = nextId;
    }
}

void AttribUpdateDivider(HFrame row, int32_t dividerId, uint32_t position)
{
    const HFrame divider = FrGetChildById(row, dividerId);
    // Acts only when the divider's existence disagrees with the position, so repeated calls
    // neither stack dividers nor destroy one twice.
    if ((position & ATTRIB_ROW_LAST) == 0) {
        if (divider == 0) FrSetAlpha(FrCreate(row, kDividerStyle, dividerId, UiCtlSeparatorProc, 0, nullptr), kDividerOpacity);
    } else if (divider != 0) {
        FrDestroy(divider);
    }
}
