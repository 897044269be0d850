// A streaming ring: one GL buffer with persistent, coherent mapped storage
// (buffer storage, GL 4.4), written by the CPU at a moving cursor while
// draws read what was written before. Stands for the driver's renaming of
// dynamic memory.
//
// Invariants:
// - The ring is cut into equal parts (four for the device's streams, one
//   segment per copy of a dynamic buffer). When the cursor enters a part, a
//   fence is placed after the draws that read the part it leaves, and the
//   fence of the part it enters (set one lap earlier) is waited on unless
//   already passed: a wait happens only when the ring wraps onto a part
//   still in flight (HostGfxGlCounters::waits counts them).
// - A range handed out stays untouched until the cursor has gone round once,
//   so what a draw binds stays valid while later ranges are written.
// - Ranges start on a multiple of the unit asked and never cross a
//   part's end.
#pragma once

#include <cstdint>

constexpr uint32_t HOST_GFX_RING_MAX_PARTS = 16;

struct HostGfxRing {
    uint32_t buffer;
    uint8_t* map;
    uint32_t size, cursor, align;
    uint32_t parts;    // 1 .. HOST_GFX_RING_MAX_PARTS
    uint32_t part;     // of the last range handed out
    void* fences[HOST_GFX_RING_MAX_PARTS];   // GLsync of each part, or null
};

// Makes the ring of `size` bytes (a multiple of `parts` × `align`); false
// (and nothing made) when the storage cannot be mapped. Only for contexts
// with buffer storage (HostGfxFeatures::bufferStorage). Owner thread,
// context current.
bool HostGfxRingCreate(HostGfxRing* ring, uint32_t size, uint32_t align, uint32_t parts = 4);
// The offset of `bytes` to write at `map`: a multiple of `unit` (0: the
// ring's alignment). `bytes` + `unit` is at most one part of the ring.
uint32_t HostGfxRingAlloc(HostGfxRing* ring, uint32_t bytes, uint32_t unit = 0);
// Whether `bytes` at the next multiple of `unit` after the cursor stay in
// the part of the last range (so HostGfxRingAlloc places no fence).
bool HostGfxRingFits(const HostGfxRing* ring, uint32_t bytes, uint32_t unit);
// Moves on to the start of the next part (fencing the one left, waiting
// only when the part entered is still read by draws of the previous lap)
// and returns its offset; the whole part is the caller's until the next
// turn.
uint32_t HostGfxRingTurn(HostGfxRing* ring);
// Unmaps and deletes the buffer and the fences (nothing when never made).
void HostGfxRingDestroy(HostGfxRing* ring);
