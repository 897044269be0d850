// The device core (see HostGfxCore.h).
#include "Host/Gfx/HostGfxCore.h"

#include "Host/Gfx/HostGfxBlit.h"
#include "Host/Gfx/HostGfxInject.h"
#include "Host/Gfx/HostGfxResource.h"
#include "Host/HostThread.h"

#include <algorithm>
#include <atomic>

namespace {

// The count starts at one for the owner and each live resource adds one, so the core's memory goes
// with whichever lets go last. The caller must not touch `core` afterwards.
void Unref(HostGfxCore* core)
{
    if (--core->references == 0)
        delete core;
}

} // namespace

HostGfxCore* HostGfxCoreCreate(HHostWnd wnd)
{
    HostGfxContext* context = HostGfxContextCreate(wnd);
    if (context == nullptr)
        return nullptr;
    HostGfxCore* core = new HostGfxCore();
    core->context = context;
    core->features = *HostGfxContextFeatures(context);
    // Copied by value, so a later change of the profile in force does not alter this core's
    // video-memory total.
    core->profile = *HostGfxProfileCurrent();
    core->thread = HostThreadGetCurrentId();
    HostGfxFencesInit(&core->fences);
    return core;
}

void HostGfxCoreRelease(HostGfxCore* core)
{
    if (core == nullptr)
        return;
    if (core->context != nullptr) {
        // Entering on the owner thread also destroys resources queued by other threads, so the
        // loop below does not report those as leaks.
        HostGfxCoreEnter(core);
        for (CHostGfxResource* r : core->resources) {
            HostGfxStrict("resource leaked at device release: type %u, pool %u, %u references", r->Type(), r->Pool(),
                          r->References());
            r->DropGl();
        }
        HostGfxBlitShutdown(core);
        HostGfxFencesDestroy(&core->fences);
        HostGfxContextDestroy(core->context);
        // From here HostGfxCoreEnter and HostGfxCoreAlive return false, which keeps surviving
        // resources from reaching GL through the core.
        core->context = nullptr;
    }
    core->backBuffer = nullptr;
    Unref(core);
}

void HostGfxCoreFlush(HostGfxCore* core)
{
    // Only the owner thread touches the deferred draw.
    if (core == nullptr || HostThreadGetCurrentId() != core->thread || core->pendingFlush == nullptr)
        return;
    void (*flush)(void*) = core->pendingFlush;
    // Cleared before the call, so a nested flush finds nothing waiting and the draw is made once.
    // `pendingOwner` stays set; the device's Unchanged tests both fields.
    core->pendingFlush = nullptr;
    flush(core->pendingOwner);
}

bool HostGfxCoreEnter(HostGfxCore* core, bool flush)
{
    if (core == nullptr || core->context == nullptr)
        return false;
    if (HostThreadGetCurrentId() != core->thread) {
        HostGfxStrict("graphics call from thread %u; the device belongs to thread %u", HostThreadGetCurrentId(),
                      core->thread);
        return false;
    }
    if (!HostGfxContextMakeCurrent(core->context))
        return false;
    if (flush)
        HostGfxCoreFlush(core);
    // Resources released on other threads: the lock only when some wait.
    while (core->pendingCount.load(std::memory_order_acquire) != 0) {
        CHostGfxResource* r = nullptr;
        {
            std::lock_guard<std::mutex> guard(core->pendingLock);
            // The count was read without the lock, so the queue is checked again under it.
            if (core->pendingDestroy.empty())
                break;
            r = core->pendingDestroy.back();
            core->pendingDestroy.pop_back();
            core->pendingCount.store(uint32_t(core->pendingDestroy.size()), std::memory_order_release);
        }
        // Runs after the guard's scope has ended, so other threads can queue releases while this
        // one is destroyed.
        r->DestroyNow();
    }
    return true;
}

bool HostGfxCoreAlive(const HostGfxCore* core)
{
    return core != nullptr && core->context != nullptr;
}

namespace {

// Video memory counted by every core of the process (DirectDraw's free figure).
std::atomic<uint64_t> gVideoMemoryUsedAll {0};

} // namespace

// Reaching the total exactly is allowed: with 90 of 100 bytes used, 10 more succeed and 11 fail
// with neither counter changed.
HostHResult HostGfxCoreReserve(HostGfxCore* core, uint64_t bytes)
{
    if (core->videoMemoryUsed + bytes > HostGfxCoreVideoMemoryTotal(core))
        return HOST_D3DERR_OUTOFVIDEOMEMORY;
    HostGfxCoreOvercommit(core, bytes);
    return HOST_S_OK;
}

void HostGfxCoreOvercommit(HostGfxCore* core, uint64_t bytes)
{
    core->videoMemoryUsed += bytes;
    gVideoMemoryUsedAll += bytes;
}

// Clamped to what this core has counted, so neither unsigned counter wraps: giving back 50 when 30
// are counted takes 30 from both.
void HostGfxCoreUnreserve(HostGfxCore* core, uint64_t bytes)
{
    const uint64_t n = std::min(bytes, core->videoMemoryUsed);
    core->videoMemoryUsed -= n;
    gVideoMemoryUsedAll -= n;
}

uint64_t HostGfxVideoMemoryUsedAll()
{
    return gVideoMemoryUsedAll.load();
}

uint64_t HostGfxCoreVideoMemoryTotal(const HostGfxCore* core)
{
    return core->profile.videoMemory;
}

uint64_t HostGfxCoreVideoMemoryUsed(const HostGfxCore* core)
{
    return core->videoMemoryUsed;
}

void HostGfxCoreEvictManaged(HostGfxCore* core)
{
    if (!HostGfxCoreEnter(core))
        return;
    // DropGl must leave `core->resources` unchanged, since adding or erasing entries would
    // invalidate this loop.
    for (CHostGfxResource* r : core->resources)
        if (r->Pool() == HOST_D3DPOOL_MANAGED)
            r->DropGl();
}

// Includes the device's own back buffer and depth surface, which HostGfxDeviceReset subtracts: a
// count of 3 with both present leaves 1 and refuses the reset.
uint32_t HostGfxCoreDefaultResources(const HostGfxCore* core)
{
    return uint32_t(std::count_if(core->resources.begin(), core->resources.end(),
                                  [](const CHostGfxResource* r) { return r->Pool() == HOST_D3DPOOL_DEFAULT; }));
}

void HostGfxCoreSetBackBuffer(HostGfxCore* core, CHostGfxSurface* surface)
{
    core->backBuffer = surface;
}

void HostGfxCoreAddResource(HostGfxCore* core, CHostGfxResource* resource)
{
    core->resources.push_back(resource);
    core->references++;
}

// The reference is dropped even when the resource is not in the list. After HostGfxCoreRelease,
// the last resource to leave frees the core here.
void HostGfxCoreRemoveResource(HostGfxCore* core, CHostGfxResource* resource)
{
    const auto it = std::find(core->resources.begin(), core->resources.end(), resource);
    if (it != core->resources.end())
        core->resources.erase(it);
    Unref(core);
}
