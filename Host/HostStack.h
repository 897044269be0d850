// The calling thread's stack region. Stands for VirtualQuery on an address
// of the stack (its AllocationBase) as the stack-overflow recovery uses it.
//
// Differences from Windows: Linux keeps a permanent guard gap below every
// thread's stack (the kernel's for the main thread, the thread library's for
// the others), so there are no one-shot guard pages to re-arm: the region
// is reported for the caller's room checks only.
#pragma once

#include "Host/HostTypes.h"

// The lowest address of the calling thread's stack (the allocation base;
// the stack grows down towards it) and the address just above its top.
// False when the region cannot be read.
bool HostThreadStackRegion(uintptr_t* allocationBase, uintptr_t* top);
