// Private heaps. Stands for HeapCreate, HeapDestroy, HeapAlloc (with
// HEAP_ZERO_MEMORY), HeapReAlloc with HEAP_REALLOC_IN_PLACE_ONLY, HeapFree,
// HeapSize and HeapSetInformation (heap compatibility mode).
//
// A heap is a growable, serialised set of blocks; destroying it frees every
// block still allocated from it, as Windows does. Blocks are 16-byte aligned
// and carved from blocks of the C library's allocator, each with room
// rounded up to 16 bytes; a block grows in place only within that room.
//
// Differences from Windows: the blocks are not taken from one reserved
// region, so an in-place resize succeeds only up to the block's rounded room
// (never by merging with a neighbouring free block); the compatibility mode
// (low-fragmentation heap) is accepted and has no effect. A process-wide
// failure switch makes every allocation, growth and heap creation fail, so
// out-of-memory paths can be tested.
#pragma once

#include "Host/HostTypes.h"

struct HostHeap;
typedef HostHeap* HHostHeap;

// Creates an empty growable heap; null (last error HOST_ERROR_NOT_ENOUGH_MEMORY)
// when the failure switch is on or memory is short. Thread-safe.
HHostHeap HostHeapCreate();
// Frees every block of the heap and the heap itself. No block of it may be
// used afterwards. Null is ignored.
void HostHeapDestroy(HHostHeap heap);

// Allocates size bytes (0 allowed: a distinct block), 16-byte aligned,
// zero-filled when zeroFill is set. Null (last error
// HOST_ERROR_NOT_ENOUGH_MEMORY) on failure. Thread-safe.
void* HostHeapAlloc(HHostHeap heap, size_t size, bool zeroFill);
// Resizes a block where it stands (HEAP_REALLOC_IN_PLACE_ONLY). True on
// success; false (last error HOST_ERROR_NOT_ENOUGH_MEMORY) when the block
// cannot take the new size in place: the block and its size are then
// unchanged. Bytes added by growth are unspecified.
bool HostHeapReAllocInPlace(HHostHeap heap, void* block, size_t size);
// Frees a block of the heap; null is accepted and does nothing. Returns
// false for a block that is not live in this heap (last error
// HOST_ERROR_INVALID_PARAMETER).
bool HostHeapFree(HHostHeap heap, void* block);
// The size the block was last allocated or resized to.
size_t HostHeapSize(HHostHeap heap, const void* block);

// HeapSetInformation(HeapCompatibilityInformation, mode): mode 2 asks for the
// low-fragmentation heap. Accepted (no effect) for modes 0 and 2; any other
// mode fails with HOST_ERROR_INVALID_PARAMETER. When the optional kernel
// function "HeapSetInformation" is switched to failing (HostProcess.h) the
// call fails with HOST_ERROR_INVALID_PARAMETER.
bool HostHeapSetCompatibility(HHostHeap heap, uint32_t mode);

// Number of live blocks of a heap (for tests and leak checks).
size_t HostHeapBlockCount(HHostHeap heap);

// Process-wide failure switch for tests: while on, HostHeapCreate,
// HostHeapAlloc and every growing HostHeapReAllocInPlace fail.
void HostHeapSetFailure(bool fail);
