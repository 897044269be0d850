// GmClock: the recharge clock, a translucent black sector laid over a square
// picture to show how much of a wait is still to run. At the start the
// whole rectangle is covered; as time passes the uncovered part grows
// clockwise from the middle of the top edge, and at the end nothing is
// covered. Not a frame: the owner builds the model in the unit square,
// scales it to its control and advances the clock with the frame time.
//
// All clocks share one solid material (black at alpha 160), built by the
// first clock initialised and closed when the last one is released.
#pragma once

#include <cstdint>

#include "Engine/Gr/GrTypes.h"

struct GmClock {
    HGrDynaset geometry = 0;   // vertex format 0x109: x, y, z, packed colour, u, v
    float elapsed = 0;         // seconds run so far, 0 to duration
    float rect[4] = {};        // x0, y0, x1, y1; y grows upward
    float duration = 0;        // seconds of the wait
};

// Vertex format and the one vertex the clock writes.
constexpr uint32_t GM_CLOCK_FVF = 0x109;
struct GmClockVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24);

// The shared material's colour and flags.
constexpr uint32_t GM_CLOCK_COLOUR = 0xA0000000u;
constexpr uint32_t GM_CLOCK_MATERIAL_FLAGS = 0x3E0;

// Elapsed 0, an empty rectangle and the duration; creates the vertex set and
// counts the clock (the first builds the shared material).
void GmClockInit(GmClock* clock, float duration);
// Closes the vertex set and uncounts the clock (the last closes the shared
// material). A release with no clock counted is an assertion.
void GmClockRelease(GmClock* clock);
// Stores the rectangle (x0, y0, x1, y1; not reversed), rebuilds the geometry
// and returns a new model of one part (the vertex set with the shared
// material) at transform 0 (identity) on render layer 6. The caller closes
// the model before it releases the clock.
HGrModel GmClockBuildModel(GmClock* clock, const float* rect);
// Sets the wait (elapsed not above duration) and rebuilds.
void GmClockSet(GmClock* clock, float elapsed, float duration);
// Advances by dt seconds (clamped to the duration) and rebuilds; true while
// the wait runs, false once it is over.
bool GmClockAdvance(GmClock* clock, float dt);

// The number of clocks counted and the shared material (null while none).
uint32_t GmClockCount();
HGrMaterial GmClockMaterial();
