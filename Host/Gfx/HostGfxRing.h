// A streaming ring: one GL buffer with persistent, coherent mapped storage
// (buffer storage, GL 4.4), written by the CPU at a moving cursor while
// draws read what was written before. Stands for the driver's renaming of
// dynamic memory.
//
// The fences the rings wait on are the context's (HostGfxFences): a
// sequence of serials, each closed by one fence after the commands issued
// while it was open. The device closes one a frame, at Present; a ring part
// records the serial open when it was last used and, before it is written
// again, waits until that serial's fence has signalled.
//
// Invariants:
// - Every serial up to HostGfxFences::done has signalled; a serial is
//   closed by exactly one fence, in order, so waiting for serial n is
//   waiting for the fences of the serials before it as well.
// - The ring is cut into equal parts (four for the device's streams, one
//   segment per copy of a dynamic buffer). Entering a part waits (counted
//   in HostGfxGlCounters::waits) only while the serial of its last use has
//   not signalled (a part no command read keeps its earlier serial). A
//   part last used in the open serial (the ring came
//   round within one frame) closes the serial first: a fence mid-frame,
//   the only one a ring places unless it comes round every frame.
// - A ring that came round within the last frame or this one is busy: it
//   closes the serial whenever it leaves a part, so that the part is
//   reclaimed without waiting for the rest of the frame.
// - A range handed out stays untouched until the cursor has gone round
//   once, so what a draw binds stays valid while later ranges are written.
// - Ranges start on a multiple of the unit asked and never cross a
//   part's end.
#pragma once

#include <cstdint>

constexpr uint32_t HOST_GFX_RING_MAX_PARTS = 16;
// Fences a context keeps unsignalled at most; closing one more waits for
// the oldest.
constexpr uint32_t HOST_GFX_FENCES_IN_FLIGHT = 64;

// How fences are made and asked; GL's unless a test gives its own.
struct HostGfxFenceOps {
    void* (*place)(void* context);                  // after the commands issued so far; null on failure
    bool (*signalled)(void* context, void* fence, bool block);   // with `block`, true once it has
    void (*drop)(void* context, void* fence);
    void (*finish)(void* context);                  // waits for every command issued
    void* context;
};

struct HostGfxFences {
    const HostGfxFenceOps* ops;
    uint64_t serial;       // open: what is used now is safe once its fence signals
    uint64_t done;         // every serial up to this one has signalled
    uint64_t frames;       // closed by HostGfxFencesEndFrame
    uint64_t placed;       // fences placed (any cause)
    uint32_t first, count; // the unsignalled fences, of serials done + 1 .. serial - 1
    void* pending[HOST_GFX_FENCES_IN_FLIGHT];
};

// Starts the sequence (serial 1 open, nothing pending) with `ops`, or GL's
// for null (the context current on the calling thread).
void HostGfxFencesInit(HostGfxFences* fences, const HostGfxFenceOps* ops = nullptr);
// Closes the open serial with a fence and opens the next; returns the one
// closed.
uint64_t HostGfxFencesClose(HostGfxFences* fences);
// The end of a frame: closes the serial and counts the frame.
void HostGfxFencesEndFrame(HostGfxFences* fences);
// Returns once serial `serial` has signalled (closing it first when it is
// the open one); waits that block are counted.
void HostGfxFencesWait(HostGfxFences* fences, uint64_t serial);
// Deletes the pending fences without waiting (the context goes).
void HostGfxFencesDestroy(HostGfxFences* fences);

struct HostGfxRing {
    uint32_t buffer;
    uint8_t* map;
    uint32_t size, cursor, align;
    uint32_t parts;    // 2 .. HOST_GFX_RING_MAX_PARTS
    uint32_t part;     // of the last range handed out
    HostGfxFences* fences;
    uint64_t used[HOST_GFX_RING_MAX_PARTS];   // the serial each part was last used in, 0 never
    uint64_t frame;                           // fences->frames at the last turn
    uint32_t turns, turnsBefore;              // parts entered in that frame and in the one before
};

// Makes the ring of `size` bytes (a multiple of `parts` × `align`) on the
// context's `fences`; false (and nothing made) when the storage cannot be
// mapped. Only for contexts with buffer storage
// (HostGfxFeatures::bufferStorage). Owner thread, context current.
bool HostGfxRingCreate(HostGfxRing* ring, HostGfxFences* fences, uint32_t size, uint32_t align,
                       uint32_t parts = 4);
// The bookkeeping of a ring over `map` (`size` bytes) without GL storage:
// HostGfxRingCreate's second half, for rings over memory of the caller's.
void HostGfxRingInit(HostGfxRing* ring, HostGfxFences* fences, uint8_t* map, uint32_t size, uint32_t align,
                     uint32_t parts);
// The offset of `bytes` to write at `map`: a multiple of `unit` (0: the
// ring's alignment). `bytes` + `unit` is at most one part of the ring.
uint32_t HostGfxRingAlloc(HostGfxRing* ring, uint32_t bytes, uint32_t unit = 0);
// Whether `bytes` at the next multiple of `unit` after the cursor stay in
// the part of the last range (so HostGfxRingAlloc enters no part).
bool HostGfxRingFits(const HostGfxRing* ring, uint32_t bytes, uint32_t unit);
// Moves on to the start of the next part (waiting only when the part
// entered is still read by earlier commands) and returns its offset; the
// whole part is the caller's until the next turn. `leftRead` false: no
// command read the part left since it was entered (it needs no fence).
uint32_t HostGfxRingTurn(HostGfxRing* ring, bool leftRead = true);
// Unmaps and deletes the buffer (nothing when never made).
void HostGfxRingDestroy(HostGfxRing* ring);
