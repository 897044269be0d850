// The device core under the Direct3D 9 and Direct3D 8 front ends: one GL
// context, the adapter profile in force when it was made, the video-memory
// account, the list of live resources and the blit machinery.
//
// Invariants:
// - Every GL call of a core or its resources happens on the core's thread
//   with its context current (HostGfxCoreEnter). A call from another thread
//   fails (strict mode reports it); a resource released there is destroyed
//   at the owner's next call.
// - Video memory counts DEFAULT resources from creation and MANAGED ones
//   while they are resident in GL; a DEFAULT creation past the profile's
//   total fails with D3DERR_OUTOFVIDEOMEMORY, a managed upload first evicts
//   other managed resources.
// - HostGfxCoreRelease ends the GL side: live resources are leaks (reported
//   in strict mode) and stay valid as zombies whose GL objects are gone;
//   the core's memory goes with the last of them.
#pragma once

#include "Host/Gfx/HostGfxContext.h"
#include "Host/Gfx/HostGfxProfile.h"
#include "Host/Gfx/HostGfxRing.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CHostGfxResource;
class CHostGfxSurface;
struct HostGfxBlitState;

// The texture unit the core's uploads bind on (never a drawing stage).
constexpr uint32_t HOST_GFX_UPLOAD_UNIT = 31;

struct HostGfxCore {
    HostGfxContext* context = nullptr;     // null once released
    HostGfxFeatures features {};
    HostGfxProfile profile {};
    uint32_t thread = 0;
    uint32_t references = 1;               // the owner's, plus one per live resource
    uint64_t videoMemoryUsed = 0;
    std::vector<CHostGfxResource*> resources;   // live, in creation order
    std::mutex pendingLock;
    std::vector<CHostGfxResource*> pendingDestroy;   // released on another thread
    std::atomic<uint32_t> pendingCount {0};          // pendingDestroy's size, read without the lock
    // Incremented whenever the core's own GL work (blits, uploads) changed GL
    // state a front end may keep a copy of: the framebuffer, viewport,
    // scissor, program, vertex array, texture unit 0 and its sampler, the
    // colour mask, blending, depth test and culling; also when a buffer's or
    // texture's GL name is deleted (bindings a device keeps). Uploads use texture
    // unit HOST_GFX_UPLOAD_UNIT only.
    uint64_t glStateEpoch = 0;
    CHostGfxSurface* backBuffer = nullptr;   // set by the front end, not referenced
    HostGfxBlitState* blit = nullptr;
    // A device's deferred (merged) draw, made by HostGfxCoreFlush before
    // anything that could change what it reads; null when none is waiting.
    void (*pendingFlush)(void* owner) = nullptr;
    void* pendingOwner = nullptr;
    // The context's fences: the streaming rings wait on them, a device's
    // Present closes one a frame (see HostGfxRing.h).
    HostGfxFences fences {};
};

// Makes a core with its context current on the calling thread (on `wnd`'s
// window when the display runs on this thread, else headless; see
// HostGfxContextCreate), using the profile in force. Null when there is no GL.
HostGfxCore* HostGfxCoreCreate(HHostWnd wnd);
// The owner's release: reports live resources as leaks, deletes every GL
// object and the context; the core's memory stays until the last resource
// is released. Owner thread.
void HostGfxCoreRelease(HostGfxCore* core);
// Checks the calling thread and makes the context current; makes the
// deferred draw waiting on the core (unless `flush` is false: the draw
// calls that may merge with it); carries out releases queued from other
// threads. False (and a strict report) from another thread or after
// HostGfxCoreRelease.
bool HostGfxCoreEnter(HostGfxCore* core, bool flush = true);
// Makes the deferred draw waiting on the core, if any. Every entry point
// that may change what a draw reads calls it first (HostGfxCoreEnter does):
// state, constants, bindings, resource locks and unlocks, releases,
// presents and reads. Nothing on another thread than the owner's.
void HostGfxCoreFlush(HostGfxCore* core);
// Whether the GL side still exists (false after HostGfxCoreRelease).
bool HostGfxCoreAlive(const HostGfxCore* core);

// Counts `bytes` of video memory; D3DERR_OUTOFVIDEOMEMORY when the total
// would be passed (nothing counted then).
HostHResult HostGfxCoreReserve(HostGfxCore* core, uint64_t bytes);
// Counts bytes past the total (managed resources the manager could not make room for).
void HostGfxCoreOvercommit(HostGfxCore* core, uint64_t bytes);
// Gives counted bytes back.
void HostGfxCoreUnreserve(HostGfxCore* core, uint64_t bytes);
// The profile's total and the bytes counted.
uint64_t HostGfxCoreVideoMemoryTotal(const HostGfxCore* core);
uint64_t HostGfxCoreVideoMemoryUsed(const HostGfxCore* core);
// The bytes every core of the process counts.
uint64_t HostGfxVideoMemoryUsedAll();
// EvictManagedResources / ResourceManagerDiscardBytes(0): deletes the GL
// objects of managed resources (their shadows stay; the next use uploads).
void HostGfxCoreEvictManaged(HostGfxCore* core);
// Live DEFAULT-pool resources (the Reset rule counts them).
uint32_t HostGfxCoreDefaultResources(const HostGfxCore* core);
// The surface HostGfxCaptureBackBuffer writes (not referenced; the front end
// clears it before releasing the surface).
void HostGfxCoreSetBackBuffer(HostGfxCore* core, CHostGfxSurface* surface);

// Internal: a resource joins or leaves the core (one core reference each).
void HostGfxCoreAddResource(HostGfxCore* core, CHostGfxResource* resource);
void HostGfxCoreRemoveResource(HostGfxCore* core, CHostGfxResource* resource);
