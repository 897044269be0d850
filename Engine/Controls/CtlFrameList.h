// CtlFrameList: a list of child frames (entries) stacked from the top edge
// downward, in the list's creation-order child list, which the list reorders
// (optionally kept sorted by a caller's comparison). It shows and hides
// entries, answers adjacency queries and relays its entries' notifications
// (codes 6 and above) to its parent as notification 6 with a
// CtlFrameListEntryNotify. Most scrolling lists are a frame list inside a
// view control.
//
// The selecting variant (CtlFrameListSelProc, built on CtlFrameListProc)
// keeps one selected entry: entries get control message 65 when selected and
// 64 when let go; the parent gets notification 8 (selected) and 7 (let go),
// each with the entry's child id.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits of a frame list.
enum : uint32_t {
    CTL_FRAMELIST_KEEP_HIDDEN = 0x800,   // hidden entries keep their place
    CTL_FRAMELIST_FIT_WIDTH = 0x1000,    // measured as wide as the widest entry
    CTL_FRAMELIST_SEL_FOLLOW = 0x2000,   // a lost selection moves to a neighbour
    CTL_FRAMELIST_SEL_FIRST = 0x4000,    // the first entry added is selected
};

// Frame-list messages.
enum : uint32_t {
    CTL_FRAMELIST_MSG_CLEAR = 64,
    CTL_FRAMELIST_MSG_ADD = 65,          // arg: CtlFrameListAdd; out: HFrame (optional)
    CTL_FRAMELIST_MSG_REMOVE = 66,       // arg: child id
    CTL_FRAMELIST_MSG_ADJACENT = 67,     // arg: CtlFrameListAdjacent
    CTL_FRAMELIST_MSG_ADJACENT_SHOWN = 68,
    CTL_FRAMELIST_MSG_FRAME = 69,        // arg: child id; out: HFrame
    CTL_FRAMELIST_MSG_RECT = 70,         // arg: child id; out: float[4] (root coordinates)
    CTL_FRAMELIST_MSG_EMPTY = 71,        // out: uint32_t
    CTL_FRAMELIST_MSG_IS_SHOWN = 72,     // arg: child id; out: uint32_t
    CTL_FRAMELIST_MSG_MOVE = 73,         // arg: CtlFrameListMove
    CTL_FRAMELIST_MSG_SORT = 74,
    CTL_FRAMELIST_MSG_REPLACE = 75,      // arg: child id
    CTL_FRAMELIST_MSG_LAYOUT_FN = 76,    // arg: CtlFrameListLayoutFn
    CTL_FRAMELIST_MSG_MEASURE_FN = 77,   // arg: CtlFrameListMeasureFn
    CTL_FRAMELIST_MSG_SORT_FN = 78,      // arg: CtlFrameListSortFn
    CTL_FRAMELIST_MSG_SHOW = 79,         // arg: CtlFrameListShow
    CTL_FRAMELIST_MSG_SEL_CLEAR = 80,
    CTL_FRAMELIST_MSG_SEL_GET = 81,      // out: CtlFrameListSelection
    CTL_FRAMELIST_MSG_SEL_SET = 82,      // arg: child id
};

// What the selecting variant sends its entries.
enum : uint32_t {
    CTL_FRAMELIST_ENTRY_MSG_DESELECT = 64,   // the entry is let go
    CTL_FRAMELIST_ENTRY_MSG_SELECT = 65,     // the entry is selected
};

// Modes of messages 67, 68 and 73.
enum : uint32_t {
    CTL_FRAMELIST_NEXT = 0,   // 73: right after the other entry
    CTL_FRAMELIST_PREV = 1,   // 73: right before the other entry
    CTL_FRAMELIST_FIRST = 2,
    CTL_FRAMELIST_LAST = 3,
};

// Non-zero when a belongs after b (ascending order).
using CtlFrameListSortFn = uint32_t (*)(HFrame a, HFrame b);
// Lays out the entries (list order; the shown ones, or all under 0x800).
using CtlFrameListLayoutFn = void (*)(const HFrame* entries, uint32_t count, const FrClientSizeMsg* size);
// Measures the entries into measure->size.
using CtlFrameListMeasureFn = void (*)(const HFrame* entries, uint32_t count, const FrMeasureMsg* measure);

struct CtlFrameListAdd {
    uint32_t style;
    int32_t childId;
    FrProc proc;
    uintptr_t param;
};
struct CtlFrameListAdjacent {
    uint32_t mode;
    int32_t childId;
    HFrame* outFrame;      // optional
    int32_t* outChildId;   // optional
};
struct CtlFrameListMove {
    int32_t childId;
    uint32_t mode;
    int32_t otherChildId;
};
struct CtlFrameListShow {
    int32_t childId;
    uint32_t show;
};
struct CtlFrameListSelection {
    uint32_t selected;
    int32_t childId;
};
// The argument of the list's notification 6: a copy of an entry's
// notification, valid during the notification only.
struct CtlFrameListEntryNotify {
    HFrame frame;
    int32_t childId;
    uint32_t code;
    uintptr_t arg;
    uintptr_t data;
};

uint32_t CtlFrameListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t CtlFrameListSelProc(const FrMsgRecord* record, uintptr_t arg, void* out);

HFrame CtlFrameListAddFrame(HFrame list, uint32_t style, int32_t childId, FrProc proc, uintptr_t param);
void CtlFrameListGetAdjacent(HFrame list, uint32_t mode, int32_t childId, HFrame* outFrame, int32_t* outChildId);
void CtlFrameListGetAdjacentShown(HFrame list, uint32_t mode, int32_t childId, HFrame* outFrame, int32_t* outChildId);
void CtlFrameListGetFrameRect(HFrame list, int32_t childId, float* rect);
void CtlFrameListMoveFrame(HFrame list, int32_t childId, uint32_t mode, int32_t otherChildId);
void CtlFrameListShowFrame(HFrame list, int32_t childId, uint32_t show);
// 1 when an entry is selected; its child id in *childId (required).
uint32_t CtlFrameListGetSelection(HFrame list, int32_t* childId);
