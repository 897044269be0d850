// Margins: placement of child frames in a rectangle, for the layout handlers
// that place their children in code (message 45): start from the client
// rectangle, cut margins off it, and place child after child at an edge, in
// the centre or filling a side, each placement optionally taking the space
// it used off the rectangle. Plain functions on the caller's rectangles; no
// state. Main event context's thread only.
//
// Rectangles are 4 floats {x0, y0, x1, y1} in the parent's client
// coordinates (those of FrSetPos, y upward), with x0 <= x1 and y0 <= y1.
// Null pointers, inverted rectangles, desc flags of 64 or more and a
// placement without a horizontal or vertical placement bit are assertions.
#pragma once

#include <cstdint>

#include "Engine/Controls/Fr.h"

// Placement flags (16 bits are read).
enum : uint32_t {
    MARGINS_BOTTOM = 0x01,        // at the y0 edge
    MARGINS_CENTRE = 0x02,        // centred on each axis without another placement bit
    MARGINS_LEFT = 0x04,          // at the x0 edge
    MARGINS_RIGHT = 0x08,         // at the x1 edge
    MARGINS_TOP = 0x10,           // at the y1 edge
    MARGINS_FILL_WIDTH = 0x20,    // the rectangle's width, at x0
    MARGINS_FILL_HEIGHT = 0x40,   // the rectangle's height, at y0
    MARGINS_TAKE_WIDTH = 0x80,    // then the frame's width off the rectangle, from its side
    MARGINS_TAKE_HEIGHT = 0x100,  // then the frame's height off the rectangle
};

// Flags of MarginsSpec.
enum : uint32_t {
    MARGINS_SPEC_WIDTH = 0x1,           // width given exactly
    MARGINS_SPEC_WIDTH_AT_MOST = 0x2,
    MARGINS_SPEC_WIDTH_AT_LEAST = 0x4,
    MARGINS_SPEC_HEIGHT = 0x8,          // height given exactly
    MARGINS_SPEC_HEIGHT_AT_MOST = 0x10,
    MARGINS_SPEC_HEIGHT_AT_LEAST = 0x20,
};

// An optional size description, and the placement it led to.
struct MarginsSpec {
    uint32_t flags;
    float width;
    float height;
    float x, y;                // results: the frame's position
    float resultWidth;         // results: the frame's size
    float resultHeight;
};
static_assert(sizeof(MarginsSpec) == 28);

// Places the frame in the rectangle (FrSetPos), asking its desired size
// (FrMeasure) unless both dimensions are filled or given; then takes the
// used width or height off the rectangle when asked. desc may be null.
void MarginsPlace(HFrame frame, uint32_t flags, float* rect, MarginsSpec* desc);
// The same placement without moving the frame, with the take-off; adds the
// placed size to total: along an axis with its take-off flag the size is
// added, otherwise total becomes the larger of the two.
void MarginsMeasure(HFrame frame, uint32_t flags, float* rect, float* total, MarginsSpec* desc);
// Removes amount from each side named by flags (MARGINS_BOTTOM, _LEFT,
// _RIGHT, _TOP; at least one); the rectangle never inverts.
void MarginsInset(uint32_t flags, float* rect, float amount);
// MarginsInset, then adds the width and height actually removed to total.
void MarginsInsetAndAccumulate(uint32_t flags, float* rect, float amount, float* total);
// One step of a layout run twice, to measure (total given) and to place
// (total null): MarginsMeasure or MarginsPlace; a missing frame (0) is
// skipped.
void MarginsLay(HFrame frame, uint32_t flags, float* rect, float* total, MarginsSpec* desc = nullptr);
// The same for an inset: MarginsInsetAndAccumulate or MarginsInset.
void MarginsLayInset(uint32_t flags, float* rect, float amount, float* total);
// An offer's height that sets no bound (message 46's "unbounded"), as a
// least height for MarginsMeasureRect and MarginsLayMessage.
inline constexpr float MARGINS_UNBOUNDED = 100000.0f;
// The rectangles a layout run twice starts from: message 45's client
// rectangle {0, 0, width, height} (false without a record), and message
// 46's offer {0, 0, width, max(height, minHeight)} with its size zeroed (null
// without a record or size), the size being the total to grow.
inline bool MarginsClientRect(uintptr_t arg, float* rect)
{
    const auto* const size = reinterpret_cast<const FrClientSizeMsg*>(arg);
    if (size == nullptr) return false;
    rect[0] = rect[1] = 0;
    rect[2] = size->width;
    rect[3] = size->height;
    return true;
}
inline const FrMeasureMsg* MarginsMeasureRect(uintptr_t arg, float* rect, float minHeight = 0)
{
    const auto* const m = reinterpret_cast<const FrMeasureMsg*>(arg);
    if (m == nullptr || m->size == nullptr) return nullptr;
    rect[0] = rect[1] = 0;
    rect[2] = m->width;
    rect[3] = m->height < minHeight ? minHeight : m->height;
    m->size[0] = m->size[1] = 0;
    return m;
}
// A layout run twice, for the handlers of both messages: message 45 runs
// lay(rect, nullptr) on its client rectangle, message 46 lay(rect, size) on
// its offer (MarginsMeasureRect with minHeight), the size the total to grow;
// a message without its record, or any other message, runs nothing. True
// when lay ran. lay is any callable taking (float* rect, float* total).
template <class Lay>
bool MarginsLayMessage(uint32_t message, uintptr_t arg, Lay&& lay, float minHeight = 0)
{
    float rect[4];
    if (message == FR_MSG_CLIENT_SIZE) {
        if (!MarginsClientRect(arg, rect)) return false;
        lay(rect, static_cast<float*>(nullptr));
        return true;
    }
    if (message != FR_MSG_MEASURE) return false;
    const FrMeasureMsg* const m = MarginsMeasureRect(arg, rect, minHeight);
    if (m == nullptr) return false;
    lay(rect, m->size);
    return true;
}
