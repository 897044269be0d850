// The streaming ring and the context's fences (see HostGfxRing.h).
#include "Host/Gfx/HostGfxRing.h"

#include <epoxy/gl.h>

#include <cstring>

#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxInject.h"

namespace {

void* GlPlace(void*)
{
    return HostGfxGlFenceSync();
}

bool GlSignalled(void*, void* fence, bool block)
{
    const GLsync sync = static_cast<GLsync>(fence);
    GLenum r = glClientWaitSync(sync, 0, 0);
    while (block && r == GL_TIMEOUT_EXPIRED)
        r = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
    if (r == GL_WAIT_FAILED) {
        // A fence GL cannot wait on: everything issued is waited for instead.
        HostGfxLog("a fence wait failed; waiting for every command");
        glFinish();
        return true;
    }
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}

void GlDrop(void*, void* fence)
{
    HostGfxGlDeleteSync(fence);
}

void GlFinish(void*)
{
    glFinish();
}

const HostGfxFenceOps kGlFences = {GlPlace, GlSignalled, GlDrop, GlFinish, nullptr};

// Forgets the oldest pending fence, whose serial has signalled.
void PopOldest(HostGfxFences* f)
{
    f->ops->drop(f->ops->context, f->pending[f->first]);
    f->pending[f->first] = nullptr;
    f->first = (f->first + 1) % HOST_GFX_FENCES_IN_FLIGHT;
    f->count--;
    f->done++;
}

// Moves `done` past the oldest pending fence: at once when it has
// signalled, else (with `block`) after a counted wait. False when it has
// not signalled and `block` is false.
bool Retire(HostGfxFences* f, bool block)
{
    void* fence = f->pending[f->first];
    if (!f->ops->signalled(f->ops->context, fence, false)) {
        if (!block)
            return false;
        HostGfxCounters().waits++;
        f->ops->signalled(f->ops->context, fence, true);
    }
    PopOldest(f);
    return true;
}

// The part left, when read, was used in the open serial; a busy ring
// closes it so the part comes free on its own fence. Then waits for the
// part entered.
void Enter(HostGfxRing* ring, uint32_t next, bool leftRead)
{
    HostGfxFences* f = ring->fences;
    if (ring->frame != f->frames) {
        ring->turnsBefore = ring->frame + 1 == f->frames ? ring->turns : 0;
        ring->turns = 0;
        ring->frame = f->frames;
    }
    ring->turns++;
    if (leftRead)
        ring->used[ring->part] = f->serial;
    if (ring->turns >= ring->parts || ring->turnsBefore >= ring->parts)
        HostGfxFencesClose(f);
    HostGfxFencesWait(f, ring->used[next]);
    ring->part = next;
}

} // namespace

void HostGfxFencesInit(HostGfxFences* f, const HostGfxFenceOps* ops)
{
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->ops = ops != nullptr ? ops : &kGlFences;
    f->serial = 1;
}

uint64_t HostGfxFencesClose(HostGfxFences* f)
{
    // Fences already signalled go first; a full list waits for its oldest.
    while (f->count > 0 && Retire(f, f->count == HOST_GFX_FENCES_IN_FLIGHT)) {
    }
    const uint64_t closed = f->serial++;
    void* fence = f->ops->place(f->ops->context);
    f->placed++;
    if (fence == nullptr) {
        // No fence: the serial is made safe by waiting for everything.
        HostGfxLog("a fence could not be placed; waiting for every command");
        f->ops->finish(f->ops->context);
        while (f->count > 0)
            PopOldest(f);
        f->done = closed;
        return closed;
    }
    f->pending[(f->first + f->count) % HOST_GFX_FENCES_IN_FLIGHT] = fence;
    f->count++;
    return closed;
}

void HostGfxFencesEndFrame(HostGfxFences* f)
{
    HostGfxFencesClose(f);
    f->frames++;
}

void HostGfxFencesWait(HostGfxFences* f, uint64_t serial)
{
    if (serial >= f->serial)
        HostGfxFencesClose(f);
    if (serial <= f->done || serial - f->done > f->count)
        return;
    // Fences signal in order: the one that closed `serial` covers the
    // ones before it, so one wait at most.
    void* fence = f->pending[(f->first + (serial - f->done - 1)) % HOST_GFX_FENCES_IN_FLIGHT];
    if (!f->ops->signalled(f->ops->context, fence, false)) {
        HostGfxCounters().waits++;
        f->ops->signalled(f->ops->context, fence, true);
    }
    while (f->done < serial)
        PopOldest(f);
}

void HostGfxFencesDestroy(HostGfxFences* f)
{
    if (f->ops == nullptr)
        return;
    while (f->count > 0)
        PopOldest(f);
}

bool HostGfxRingCreate(HostGfxRing* ring, HostGfxFences* fences, uint32_t size, uint32_t align, uint32_t parts)
{
    std::memset(static_cast<void*>(ring), 0, sizeof *ring);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    uint32_t buffer = 0;
    HostGfxGlGenBuffers(1, &buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    HostGfxGlBufferStorage(GL_COPY_WRITE_BUFFER, size, nullptr, flags);
    auto* map = static_cast<uint8_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, size, flags));
    if (map == nullptr) {
        HostGfxGlDeleteBuffers(1, &buffer);
        return false;
    }
    HostGfxRingInit(ring, fences, map, size, align, parts);
    ring->buffer = buffer;
    return true;
}

void HostGfxRingInit(HostGfxRing* ring, HostGfxFences* fences, uint8_t* map, uint32_t size, uint32_t align,
                     uint32_t parts)
{
    std::memset(static_cast<void*>(ring), 0, sizeof *ring);
    ring->map = map;
    ring->fences = fences;
    ring->frame = fences->frames;
    ring->size = size;
    ring->align = align < 16 ? 16 : align;
    ring->parts = parts < 2 ? 2 : parts > HOST_GFX_RING_MAX_PARTS ? HOST_GFX_RING_MAX_PARTS : parts;
}

uint32_t HostGfxRingAlloc(HostGfxRing* ring, uint32_t bytes, uint32_t unit)
{
    // A range never crosses a part's end, so the serial a part records on
    // leaving covers every command that read any range in it.
    if (unit == 0)
        unit = ring->align;
    const uint32_t partSize = ring->size / ring->parts;
    const auto up = [unit](uint32_t x) { return (x + unit - 1) / unit * unit; };
    uint32_t at = up(ring->cursor);
    for (;;) {
        if (at >= ring->size || at + bytes > ring->size)
            at = 0;
        if (at / partSize == (at + bytes - 1) / partSize)
            break;
        at = up((at / partSize + 1) * partSize);
    }
    const uint32_t q = at / partSize;
    if (q != ring->part)
        Enter(ring, q, true);
    ring->cursor = at + bytes;
    return at;
}

bool HostGfxRingFits(const HostGfxRing* ring, uint32_t bytes, uint32_t unit)
{
    if (unit == 0)
        unit = ring->align;
    const uint32_t partSize = ring->size / ring->parts;
    const uint64_t at = (uint64_t(ring->cursor) + unit - 1) / unit * unit;
    return bytes > 0 && at + bytes <= ring->size && at / partSize == ring->part &&
           (at + bytes - 1) / partSize == ring->part;
}

uint32_t HostGfxRingTurn(HostGfxRing* ring, bool leftRead)
{
    const uint32_t next = (ring->part + 1) % ring->parts;
    Enter(ring, next, leftRead);
    const uint32_t at = next * (ring->size / ring->parts);
    ring->cursor = at;
    return at;
}

void HostGfxRingDestroy(HostGfxRing* ring)
{
    if (ring->buffer != 0) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, ring->buffer);
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        HostGfxGlDeleteBuffers(1, &ring->buffer);
    }
    ring->buffer = 0;
    ring->map = nullptr;
}
