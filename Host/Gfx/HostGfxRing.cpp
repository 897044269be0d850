// The streaming ring (see HostGfxRing.h).
#include "Host/Gfx/HostGfxRing.h"

#include <epoxy/gl.h>

#include <cstring>

#include "Host/Gfx/HostGfxInject.h"

namespace {

GLsync Fence(void* f)
{
    return static_cast<GLsync>(f);
}

// Waits (counted) for the draws that read `quarter` on the previous lap.
void Reclaim(HostGfxRing* ring, uint32_t quarter)
{
    if (ring->fences[quarter] == nullptr)
        return;
    GLenum r = glClientWaitSync(Fence(ring->fences[quarter]), 0, 0);
    if (r == GL_TIMEOUT_EXPIRED) {
        HostGfxCounters().waits++;
        do
            r = glClientWaitSync(Fence(ring->fences[quarter]), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);
        while (r == GL_TIMEOUT_EXPIRED);
    }
    glDeleteSync(Fence(ring->fences[quarter]));
    ring->fences[quarter] = nullptr;
}

} // namespace

bool HostGfxRingCreate(HostGfxRing* ring, uint32_t size, uint32_t align)
{
    std::memset(static_cast<void*>(ring), 0, sizeof *ring);
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glGenBuffers(1, &ring->buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, ring->buffer);
    glBufferStorage(GL_COPY_WRITE_BUFFER, size, nullptr, flags);
    ring->map = static_cast<uint8_t*>(glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, size, flags));
    if (ring->map == nullptr) {
        glDeleteBuffers(1, &ring->buffer);
        ring->buffer = 0;
        return false;
    }
    ring->size = size;
    ring->align = align < 16 ? 16 : align;
    return true;
}

uint32_t HostGfxRingAlloc(HostGfxRing* ring, uint32_t bytes, uint32_t unit)
{
    // A range never crosses a quarter's end, so the fence placed on leaving
    // a quarter follows every draw that read any range in it.
    if (unit == 0)
        unit = ring->align;
    const uint32_t quarter = ring->size / 4;
    const auto up = [unit](uint32_t x) { return (x + unit - 1) / unit * unit; };
    uint32_t at = up(ring->cursor);
    for (;;) {
        if (at >= ring->size || at + bytes > ring->size)
            at = 0;
        if (at / quarter == (at + bytes - 1) / quarter)
            break;
        at = up((at / quarter + 1) * quarter);
    }
    const uint32_t q = at / quarter;
    if (q != ring->quarter) {
        ring->fences[ring->quarter] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        Reclaim(ring, q);
        ring->quarter = q;
    }
    ring->cursor = at + bytes;
    return at;
}

void HostGfxRingDestroy(HostGfxRing* ring)
{
    if (ring->buffer != 0) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, ring->buffer);
        glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        glDeleteBuffers(1, &ring->buffer);
    }
    for (void*& f : ring->fences)
        if (f != nullptr) {
            glDeleteSync(Fence(f));
            f = nullptr;
        }
    ring->buffer = 0;
    ring->map = nullptr;
}
