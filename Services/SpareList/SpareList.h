// The spare-list registry: a process-wide set of 8192 lock-striped lists
// and a pool of spare nodes, whose use the service start-up counts. The
// last release empties every stripe into the pool and frees the pool. No
// code of the library puts nodes into the stripes, so the registry has only
// this start and stop. Thread-safe.
#pragma once

#include <cstdint>

// Counts one more user; returns the new use count.
uint32_t SpareListAddRef();
// Counts one user less (asserts a count above 0); the last release empties
// the stripes and frees the pool. Returns the new use count.
uint32_t SpareListRelease();
