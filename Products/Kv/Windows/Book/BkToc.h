// BkToc: the pieces of the two-page book's spreads: the page frame that
// shows a whole spread (and draws it compressed between the moving edge and
// the far side while it is turned), the half-page holders, the left and
// right faces of a page, the contents list of page 0 and its entries (the
// entries also serve the cover's page list). Every piece reads the book
// context; the faces and the contents list are built on the page
// background (BkPageBackProc). Main context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Children of a page frame.
enum : int32_t {
    BK_PAGE_LEFT = 0,
    BK_PAGE_RIGHT = 1,
    BK_PAGE_SHADOW_A = 2,
    BK_PAGE_SHADOW_B = 3,
    BK_PAGE_CONTENTS_LEFT = 4,
    BK_PAGE_CONTENTS_RIGHT = 5,
};
// Children of the left face.
enum : int32_t {
    BK_LEFT_TAKE_OUT = 0,
    BK_LEFT_ACTION = 1,
    BK_LEFT_DIVIDER = 2,
    BK_LEFT_PICTURE = 3,
    BK_LEFT_NAME = 4,
};
// Children of the right face.
enum : int32_t {
    BK_RIGHT_INSERT = 0,
    BK_RIGHT_DIVIDER = 1,
    BK_RIGHT_ORNAMENT = 2,
    BK_RIGHT_TEXT = 3,
    BK_RIGHT_INSERT_TEXT = 4,
    BK_RIGHT_TITLE = 5,
    BK_RIGHT_MISSING_TEXT = 6,
    BK_RIGHT_NUMBER = 7,
};
// Children of a contents list.
enum : int32_t {
    BK_CONTENTS_DIVIDER = 0,
    BK_CONTENTS_COVER = 1,
    BK_CONTENTS_VIEW = 2,
    BK_CONTENTS_TITLE = 3,
    BK_CONTENTS_NAME = 4,
};
// Children of a contents entry.
enum : int32_t {
    BK_ENTRY_INSERT = 0,
    BK_ENTRY_TITLE = 1,
    BK_ENTRY_LEADER = 2,
    BK_ENTRY_NUMBER = 3,
};

// Control messages.
enum : uint32_t {
    BK_PAGE_MSG_EDGE = 64,          // page frame: arg BkEdge
    BK_PAGE_MSG_SHOW = 65,          // page frame: arg the page (int32_t, -1 none)
    BK_FACE_MSG_PAGE = 66,          // faces: arg the page
    BK_RIGHT_MSG_MISSING = 64,      // right face: arg 1 while the page is missing
    BK_CONTENTS_MSG_RANGE = 66,     // contents list: arg BkContentsRange
    BK_ENTRY_MSG_PAGE = 64,         // contents entry: arg the page
    BK_HOLDER_MSG_CONTENT = 0x7FFFFFFF,   // holder: arg CtlViewFrameDesc
};

// Notifications a page frame raises.
enum : uint32_t {
    BK_PAGE_NOTIFY_ACTION = 6,
    BK_PAGE_NOTIFY_INSERT = 9,      // arg page
    BK_PAGE_NOTIFY_TAKE_OUT = 10,
    BK_PAGE_NOTIFY_CONTENTS_INSERT = 12,   // arg page
    BK_PAGE_NOTIFY_GO_TO = 13,      // arg page
};

// The moving edge given to a page frame.
struct BkEdge {
    float x;
    uint32_t front;
    uint32_t side;      // 0 backward, 1 forward
};

// The range a contents list shows: pages first up to, not including, end.
struct BkContentsRange {
    uint32_t first;
    uint32_t end;
    uint32_t side;
};

// Where a page frame puts its halves and shadows for an edge.
struct BkHalfPlacement {
    bool leftShown, rightShown;
    float leftX, leftWidth;          // whole units
    float rightX, rightWidth;
    float rightScroll;               // the right half's children's x offset
    bool shadowsShown[2];            // children 2 and 3
    float shadowX[2], shadowWidth[2];
    float shadowAlpha;
    uint32_t mirror;                 // 1 forward, 0 backward
    bool any;                        // false: halves and shadows hidden
};
void BkPageHalves(const BkEdge& edge, BkHalfPlacement* out);

// The two halves of page 0's contents: {first, end} of the left (side 0)
// and right (side 1) lists for a book of count pages.
void BkContentsSplit(uint32_t count, uint32_t side, uint32_t* first, uint32_t* end);

uint32_t BkPageProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkPageHolderProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkLeftFaceProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkRightFaceProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkContentsProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t BkContentsEntryProc(const FrMsgRecord* record, uintptr_t arg, void* out);
