// A streaming ring: one GL buffer with persistent, coherent mapped storage
// (buffer storage, GL 4.4), written by the CPU at a moving cursor while
// draws read what was written before. Stands for the driver's renaming of
// dynamic memory.
//
// Invariants:
// - The ring is cut into four quarters. When the cursor enters a quarter,
//   a fence is placed after the draws that read the quarter it leaves, and
//   the fence of the quarter it enters (set one lap earlier) is waited on
//   unless already passed: a wait happens only when the ring wraps onto a
//   quarter still in flight (HostGfxGlCounters::waits counts them).
// - A range handed out stays untouched until the cursor has gone round once,
//   so what a draw binds stays valid while later ranges are written.
// - Ranges start on a multiple of the unit asked and never cross a
//   quarter's end.
#pragma once

#include <cstdint>

struct HostGfxRing {
    uint32_t buffer;
    uint8_t* map;
    uint32_t size, cursor, align;
    uint32_t quarter;  // of the last range handed out
    void* fences[4];   // GLsync of each quarter, or null
};

// Makes the ring of `size` bytes (a multiple of 4 × `align`); false (and
// nothing made) when the storage cannot be mapped. Only for contexts with
// buffer storage (HostGfxFeatures::bufferStorage). Owner thread, context
// current.
bool HostGfxRingCreate(HostGfxRing* ring, uint32_t size, uint32_t align);
// The offset of `bytes` to write at `map`: a multiple of `unit` (0: the
// ring's alignment). `bytes` + `unit` is at most a quarter of the ring.
uint32_t HostGfxRingAlloc(HostGfxRing* ring, uint32_t bytes, uint32_t unit = 0);
// Unmaps and deletes the buffer and the fences (nothing when never made).
void HostGfxRingDestroy(HostGfxRing* ring);
