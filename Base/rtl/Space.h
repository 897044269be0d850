// Space: the process-wide pool of scratch buffers. Engine code that needs a
// temporary buffer of a few kilobytes for one operation takes it here and
// gives it back. A returned buffer of up to SPACE_POOL_LIMIT bytes stays in
// the pool, and the next request of up to that size takes the largest free
// buffer, growing it when it is too small; so the pool settles at a few
// buffers as large as the largest recent requests. Larger buffers are
// allocated and freed each time, so rare large ones do not stay resident.
//
// Any thread; every call takes the pool's lock (clearing a buffer happens
// outside it). A buffer belongs to its caller between SpaceAlloc and
// SpaceFree. At exit every buffer must have been given back (assertion).
#pragma once

#include <cstdint>

// Largest buffer the pool keeps for reuse, in bytes.
constexpr uint32_t SPACE_POOL_LIMIT = 65536;

// A buffer of at least size bytes (size 0 is an assertion); with zero set
// its first size bytes are cleared (not the rest of a larger reused one).
void* SpaceAlloc(uint32_t size, bool zero);
// Gives a buffer of SpaceAlloc back; any other pointer is an assertion.
void SpaceFree(void* buffer);
// Number of free buffers the pool holds.
uint32_t SpacePooledCount();
// Frees every free buffer the pool holds (buffers in use stay theirs).
void SpacePurge();
