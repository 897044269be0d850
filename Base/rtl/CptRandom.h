// CptRandom: the process-wide random pool that makes the protocol's
// unpredictable bytes (key-agreement seeds, client nonces, generator seeds).
// Twenty bytes of state are stirred with the caller's bytes, the clocks and
// the executive's counters and bytes of the Host's random source, hashed,
// and fed back, so two calls never return the same bytes even within one
// millisecond. Any thread, without a lock: concurrent calls interleave their
// updates of the pool.
#pragma once

#include <cstdint>

// Bytes of the pool.
constexpr uint32_t CPT_RANDOM_POOL_BYTES = 20;

// Replaces length bytes of buffer by random bytes: the old content is stirred
// into the pool and the result is the old content XOR the pool's output.
// buffer may be null only when length is 0 (asserts).
void CptRandomBytes(uint32_t length, void* buffer);
// CptRandomBytes(4, out).
void CptRandom32(void* out);
// Tests: copies the pool's 20 bytes (words W0..W4, least significant byte first).
void CptRandomGetPool(uint8_t out[CPT_RANDOM_POOL_BYTES]);
