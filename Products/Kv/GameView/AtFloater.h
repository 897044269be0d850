// AtFloater: the frames that follow an agent across the game view: rising
// texts (AtFloatProc), speech bubbles (AtMonologProc) and name plates
// (AtNameProc). Each is a child of
// the game view that projects its agent's position into the view every
// frame, lays its box out around that point (kept inside the view
// horizontally), hides while the agent is out of view, and may draw a
// translucent background and answer clicks (select the agent) and hovering.
// Bubbles and name plates take part in the overlap pass: once per frame
// (AtFramePass) the visible ones are sorted by the height of their box's
// centre, the lowest stays where its agent puts it and every later one that
// overlaps an earlier one is raised just above it.
// Main thread only; the module state is process-wide.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Controls/Fr.h"

// Flags of a floater.
enum : uint32_t {
    AT_F_BACKGROUND = 0x01,   // draw the translucent background
    AT_F_DARK = 0x02,         // the darker background (alpha 128 instead of 64)
    AT_F_HIDDEN = 0x04,       // hidden: the agent is out of view
    AT_F_SHORT = 0x08,        // speech bubble: cut long texts
    AT_F_INTERACTIVE = 0x10,  // hit test, click and hover
    AT_F_ABOVE_HEAD = 0x20,   // anchor at height + 12 above the agent
    AT_F_CHEST = 0x40,        // anchor at three quarters of the height + 12
    AT_F_GIVEN_TIME = 0x80,   // speech bubble: the display time came with it
};

// A box in the game view's coordinates (y grows upward).
struct AtBox {
    float x0, y0, x1, y1;
};

// Entering and leaving the game view: the background materials, the
// registry of the floaters that avoid each other, the live floats and the
// model floaters' resources. Leaving lets go of every registered avoiding
// floater: its frame's destroy deletes it (one whose frame is gone already
// is deleted at once).
void AtStartup();
void AtShutdown();
// Once per frame, after the agents and avatars moved: the overlap pass
// (AtAvoidPass): every avoiding floater is updated, the visible ones sorted
// by their boxes' centres and stacked (AtStackBoxes) and moved.
void AtFramePass();
void AtAvoidPass();

uint32_t AtFloatProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtModelNumberProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtModelTextProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtMonologProc(const FrMsgRecord* record, uintptr_t arg, void* out);
uint32_t AtNameProc(const FrMsgRecord* record, uintptr_t arg, void* out);
// The party label over a player's character (record {player, member
// count, colour}).
uint32_t AtPartyProc(const FrMsgRecord* record, uintptr_t arg, void* out);

// The box of w by h centred on anchor + offset, shifted inside 1 .. width - 1
// horizontally (the right edge first; no vertical clamp).
AtBox AtLayoutBox(const float* anchor, const float* offset, float w, float h, float viewWidth);
// The stacking of the overlap pass over boxes sorted by their centres
// (lowest first): each box that overlaps an earlier one (touching edges do
// not) is raised by the overlap, and tested again from its predecessor.
// The pass runs the same walk over its sorted list.
void AtStackBoxes(AtBox* boxes, uint32_t count);
// A bubble's text cleaned for showing: link codes [name;code] become
// [name], paragraph tags <p> go, the chat filter at the level runs, and
// with shortText a text longer than 31 characters keeps 28 and "...".
void AtMonologFilter(std::u16string* text, uint32_t level, bool shortText);
// The left edge of a bubble's tail from the content's left edge: under the
// anchor (anchorX - positionX, at most boxWidth, at least 0) but at least 4
// inside either edge of a content of width contentWidth.
float AtMonologTailLeft(float anchorX, float positionX, float boxWidth, float contentWidth);

// A rising text's alpha byte at a progress (0..1 of its motion's distance):
// up from 0 to 255 at the fade-in end, 255 up to and at the fade-out start,
// then down to 0, each the nearest integer.
uint32_t AtFloatFadeAlpha(uint32_t motion, float progress);
// A key-frame curve's value at t: the first key's value before it, the
// last one's after it; between keys linear, or with smooth the
// Catmull-Rom spline through the two keys.
float AtCurveValue(const float (*keys)[2], uint32_t count, float t, bool smooth);
// The model floaters' curve sets (0 positive numbers, 1 zero and negative
// numbers, 2 texts): curve 0 size, 1 alpha, 2 height at t seconds.
float AtCurveSetValue(uint32_t set, uint32_t curve, float t);
// The glyphs of a number floater: 0 alone for 0, else the sign (10 minus,
// 11 plus) and at most five lowest digits; 16 units a glyph, 52 high,
// centred (x the run's left edge).
struct AtGlyphRun {
    uint32_t count;
    uint32_t glyphs[6];
    float width, height, x;
};
void AtNumberGlyphs(int32_t value, AtGlyphRun* out);
// The archive file of a number's digit texture by its colour mode, its
// value and whether it comes from an agent of the own side.
uint32_t AtNumberDigitFile(uint32_t colourMode, int32_t value, bool ownSide);
// A model floater's placement scale: at most 1 / the text scale, times
// 0.7 + 0.008 x preference 7, times 1.1 - d^2 / 10^7 for an agent with an
// avatar d units from the camera; at least 0.5.
float AtModelPlaceScale(float textScale, uint32_t sizePref, bool hasAvatar, float distanceSquared);

// A floater's state (tests): false when the frame has none.
struct AtState {
    uint32_t agent;
    uint32_t flags;
    AtBox box;
    float anchor[2];
    float position[2];
    float offset[2];
    std::u16string shown;
    // Model floaters: the curve set, the placement scale, the size factor
    // and the opacity now, the model's size and whether it exists, and the
    // seconds since creation.
    uint32_t curveSet;
    float scale;
    float sizeFactor;
    float alpha;
    float modelSize[2];
    bool model;   // speech bubbles: the shown text
    float elapsed;
};
bool AtGetState(HFrame frame, AtState* out);
// The number of live avoiding floaters.
uint32_t AtAvoidCount();
