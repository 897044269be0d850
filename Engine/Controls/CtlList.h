// CtlList: the list control. A table of rows and columns; every cell shows a
// row of icons from an image list followed by an encoded game text whose
// display form is requested from the framework. Rows are selected one at a
// time with the mouse or the arrow keys; the list scrolls by whole rows with
// its own vertical scroll bar (child 0, in the frame's layout list) and may
// keep a fixed header row. Clicks, double clicks, releases, hovering, drag
// and drop and the selection are reported to the parent.
// With style 0x8000 the parent draws (notification 9) and measures
// (notification 11) the cells.
// Main event context's thread only.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Style bits.
enum : uint32_t {
    CTL_LIST_HEADER = 0x800,        // row 0 is a fixed header row (not with CTL_LIST_REVERSED)
    CTL_LIST_BAR_LOW = 0x1000,      // the scroll bar at the low-x side
    CTL_LIST_NO_SELECTION = 0x2000,
    CTL_LIST_REVERSED = 0x4000,     // rows stacked from the low-y edge
    CTL_LIST_OWNER_DRAW = 0x8000,
    CTL_LIST_BAR_ALWAYS = 0x10000,
};

// Flags of a CtlListCell record.
enum : uint32_t {
    CTL_LIST_CELL_BLOB = 0x01,
    CTL_LIST_CELL_STYLE = 0x02,
    CTL_LIST_CELL_ICONS = 0x04,
    CTL_LIST_CELL_ROW = 0x08,
    CTL_LIST_CELL_VALUE = 0x10,
    CTL_LIST_CELL_TEXT = 0x20,
    CTL_LIST_CELL_COLOUR = 0x40,    // colour and text style
};

// Cell style bits.
enum : uint32_t {
    CTL_LIST_CELL_INERT = 0x1,      // first cell: the row cannot be selected; any cell: cannot be pressed
    CTL_LIST_CELL_FLOW = 0x2,       // text laid out with text-layout flag 16
};

// A cell's description (messages 64, 68, 70, 79 and the header row).
struct CtlListCell {
    uint32_t flags;
    uint32_t blobSize;
    void* blob;
    uint32_t style;
    uint32_t iconCount;
    uint32_t* icons;
    int32_t row;
    int32_t column;
    uint32_t value;
    uint32_t textCapacity;          // characters, for message 70
    char16_t* text;
    uint32_t colour;
    uint32_t textStyle;
};

// The creation parameter (optional): count - 1 fractions, count header cells.
struct CtlListColumns {
    uint32_t count;
    const float* fractions;
    const CtlListCell* header;
};

// Answer of message 72 asked of the list itself (zeroed first).
struct CtlListMetrics {
    FrProc barProc;
    float insets[4];                // low x, low y, high x, high y
    float rowGap;
    float columnGap;
};

// Records of the notifications (x and y in the parent's coordinates).
struct CtlListClick {
    int32_t row, column;
    uint32_t value;
    float x, y;
    float cellX, cellY;
    float width, height;
    uint32_t buttons;
    uint32_t modifiers;
};
struct CtlListCellPoint {
    int32_t row, column;
    float x, y;
};
struct CtlListHover {
    int32_t row, column;
    uint32_t value;
    float x, y;
    float cellX, cellY;
};
struct CtlListDrag {
    int32_t row;
    uint32_t value;
    float x, y;
    float cellX, cellY;
    const FrDragRecord* drag;
};
struct CtlListRowEvent {
    int32_t row;
    uint32_t unused;
    float x, y;
};
struct CtlListCellDraw {
    int32_t row, column;
    float rect[4];
    float position[2];
    Array* models;
};
struct CtlListCellMeasure {
    int32_t row, column;
    float width, height;
    float* size;
};
// Argument of message 69.
struct CtlListHit {
    float x, y;
    int32_t row, column;
};
// Argument of messages 67 and 76.
struct CtlListPair {
    int32_t a, b;
};

// Control messages.
enum : uint32_t {
    CTL_LIST_MSG_ADD = 64,
    CTL_LIST_MSG_CLEAR = 65,
    CTL_LIST_MSG_REMOVE = 66,
    CTL_LIST_MSG_REFRESH = 67,
    CTL_LIST_MSG_FIND = 68,
    CTL_LIST_MSG_HIT = 69,
    CTL_LIST_MSG_GET_CELL = 70,
    CTL_LIST_MSG_ROW_COUNT = 71,
    CTL_LIST_MSG_METRICS = 72,
    CTL_LIST_MSG_FIRST_ROW = 73,
    CTL_LIST_MSG_SELECTED = 74,
    CTL_LIST_MSG_LEFT_RELEASE = 75,
    CTL_LIST_MSG_MOVE = 76,
    CTL_LIST_MSG_RIGHT_RELEASE = 77,
    CTL_LIST_MSG_IMAGES = 78,
    CTL_LIST_MSG_SET_CELL = 79,
    CTL_LIST_MSG_SCROLL_TO = 80,
    CTL_LIST_MSG_BAR_PROC = 81,
    CTL_LIST_MSG_SELECT = 82,
    CTL_LIST_MSG_TEXT = 83,
    CTL_LIST_MSG_TEXT_INERT = 84,
    CTL_LIST_MSG_TEXT_SELECTED = 85,
};

// Notification codes.
enum : uint32_t {
    CTL_LIST_DOUBLE_CLICK = 6,
    CTL_LIST_ROW_DESTROYED = 7,
    CTL_LIST_CLICK = 8,
    CTL_LIST_DRAW_CELL = 9,
    CTL_LIST_LEFT_RELEASE = 10,
    CTL_LIST_MEASURE_CELL = 11,
    CTL_LIST_DRAG_END = 12,
    CTL_LIST_DRAG_MOVE = 13,
    CTL_LIST_DROP = 14,
    CTL_LIST_DRAG_OVER = 15,
    CTL_LIST_RIGHT_RELEASE = 16,
    CTL_LIST_SELECTION = 17,
    CTL_LIST_HOVER_ENTER = 18,
    CTL_LIST_HOVER_LEAVE = 19,
};

// The procedure (base CtlDefProc); the creation parameter points to a
// CtlListColumns or is 0 (one column).
uint32_t CtlListProc(const FrMsgRecord* record, uintptr_t arg, void* out);
