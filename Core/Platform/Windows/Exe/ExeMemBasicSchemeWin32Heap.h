// The library's private heap: created at load (the first of the library's
// objects that needs memory), destroyed last at unload after the leak check.
#pragma once

#include "Host/HostHeap.h"

// The heap; created on first use when the load-time set-up has not run yet.
// Its creation failing is the fatal error "Failed to initialize heap".
HHostHeap MemBasicHeap();
// Creates the heap and asks for the low-fragmentation mode when the system
// offers it (load time).
void MemBasicHeapCreate();
// The leak check, then the heap's destruction (unload).
void MemBasicHeapDestroy();
