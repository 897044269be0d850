// The streaming ring (see HostGfxRing.h).
#include "Host/Gfx/HostGfxRing.h"

#include <epoxy/gl.h>

#include <cstring>

#include "Host/Gfx/HostGfxGl.h"
#include "Host/Gfx/HostGfxInject.h"

namespace {

GLsync Fence(void* f)
{
    return static_cast<GLsync>(f);
}

// Waits (counted) for the draws that read `part` on the previous lap.
void Reclaim(HostGfxRing* ring, uint32_t part)
{
    if (ring->fences[part] == nullptr)
        return;
    GLenum r = glClientWaitSync(Fence(ring->fences[part]), 0, 0);
    if (r == GL_TIMEOUT_EXPIRED) {
        HostGfxCounters().waits++;
        do
            r = glClientWaitSync(Fence(ring->fences[part]), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        while (r == GL_TIMEOUT_EXPIRED);
    }
    HostGfxGlDeleteSync(ring->fences[part]);
    ring->fences[part] = nullptr;
}

// Fences the part left and reclaims part `next`.
void Enter(HostGfxRing* ring, uint32_t next)
{
    if (ring->fences[ring->part] != nullptr)
        HostGfxGlDeleteSync(ring->fences[ring->part]);
    ring->fences[ring->part] = HostGfxGlFenceSync();
    Reclaim(ring, next);
    ring->part = next;
}

} // namespace

bool HostGfxRingCreate(HostGfxRing* ring, uint32_t size, uint32_t align, uint32_t parts)
{
    std::memset(static_cast<void*>(ring), 0, sizeof *ring);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    HostGfxGlGenBuffers(1, &ring->buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, ring->buffer);
    HostGfxGlBufferStorage(GL_COPY_WRITE_BUFFER, size, nullptr, flags);
    ring->map = static_cast<uint8_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, size, flags));
    if (ring->map == nullptr) {
        HostGfxGlDeleteBuffers(1, &ring->buffer);
        ring->buffer = 0;
        return false;
    }
    ring->size = size;
    ring->align = align < 16 ? 16 : align;
    ring->parts = parts < 1 ? 1 : parts > HOST_GFX_RING_MAX_PARTS ? HOST_GFX_RING_MAX_PARTS : parts;
    return true;
}

uint32_t HostGfxRingAlloc(HostGfxRing* ring, uint32_t bytes, uint32_t unit)
{
    // A range never crosses a part's end, so the fence placed on leaving
    // a part follows every draw that read any range in it.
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
        Enter(ring, q);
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

uint32_t HostGfxRingTurn(HostGfxRing* ring)
{
    const uint32_t next = (ring->part + 1) % ring->parts;
    Enter(ring, next);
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
    for (void*& f : ring->fences)
        if (f != nullptr) {
            HostGfxGlDeleteSync(f);
            f = nullptr;
        }
    ring->buffer = 0;
    ring->map = nullptr;
}
