// GrPerf: the engine's performance counters and their one-second history.
//
// 18 running totals, never reset, that the engine's modules and the back ends
// add to. At every end of frame the device takes a snapshot of all of them;
// the history keeps the snapshots of about the last second, from which the
// forms of GrPerfGetCounter give per-frame and per-second figures.
//
// Invariants: the history is never empty (before the first frame it holds one
// snapshot of zeros taken when the counters were first used); counter 4
// (frames) of consecutive snapshots differs by exactly 1; the oldest kept
// snapshot is the newest one at least 1000 ms old, or the oldest there is.
// Retired snapshots are kept for reuse, so a steady frame rate allocates
// nothing.
//
// Main thread only. Out-of-range counters and forms are assertions.
#pragma once

#include <cstdint>

#include "Engine/Img/ImgFmt.h"

// Counters.
enum : uint32_t {
    GR_PERF_RENDER_CALLS = 0,      // GrDeviceRender calls
    GR_PERF_TRANSFORMS = 1,        // transforms of queued models
    GR_PERF_DRAWS = 2,             // back-end draws issued
    GR_PERF_GLYPH_PAGES = 3,       // glyph pages the font cache allocated per frame
    GR_PERF_FRAMES = 4,            // frames
    GR_PERF_PEAK_LIGHTS = 5,       // peak lights per model per frame
    GR_PERF_FIRST_BINDINGS = 6,    // texture bindings of first passes
    GR_PERF_BINDINGS = 7,          // all texture bindings
    GR_PERF_MODELS = 8,            // models passed to GrDeviceRender
    GR_PERF_PARTICLES = 9,         // live cloud particles
    GR_PERF_PARTS_SEEN = 10,       // parts examined
    GR_PERF_PARTS_QUEUED = 11,     // parts queued
    GR_PERF_TRIANGLES = 12,        // triangles queued
    GR_PERF_VERTICES = 13,         // vertices queued
    GR_PERF_OBJECT_VERTICES = 14,  // geoset vertices written in object space
    GR_PERF_WORLD_VERTICES = 15,   // geoset vertices written in world space
    GR_PERF_TEXTURE_BYTES = 16,    // bytes of textures used in the frame
    GR_PERF_VIDEO_BYTES = 17,      // texture bytes plus display, back-buffer and depth surfaces
};

// Forms of GrPerfGetCounter.
enum : uint32_t {
    GR_PERF_PER_FRAME = 0,     // average per frame over the history, rounded
    GR_PERF_CURRENT = 1,       // the current frame so far
    GR_PERF_LAST_FRAME = 2,    // the last completed frame
    GR_PERF_HISTORY = 3,       // total over the history (counter 4: frames in about a second)
    GR_PERF_TOTAL = 4,         // the running total at the last end of frame
};

// Adds amount to one of the counters the back ends keep (2, 6, 7, 14..17);
// service table entry 20.
void GrPerfAddCounter(uint32_t counter, uint32_t amount);
// Counter (< 18) in form (< 5). Form 0 before the first frame is 0.
uint32_t GrPerfGetCounter(uint32_t counter, uint32_t form);
// The end-of-frame step: counts the frame and takes a snapshot.
void GrPerfFrame();

// The diagnostic of a pixel conversion without a direct converter: the text
// "<caller>: No direct blitter for conversion from <src> to <dst>" with
// " (blending)", " (preserve rgb)" and " (preserve alpha)" for flags 1, 4 and
// 2, handed to the debug trace, which discards it.
void GrLogBltFailure(const char* caller, ImgFormat src, ImgFormat dst, uint32_t flags);
// Writes that text into buffer (n bytes); returns its length.
uint32_t GrFormatBltFailure(char* buffer, uint32_t n, const char* caller, ImgFormat src, ImgFormat dst,
                            uint32_t flags);
