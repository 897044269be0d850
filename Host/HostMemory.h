// Virtual memory. Stands for VirtualAlloc, VirtualFree, VirtualProtect,
// GlobalMemoryStatus and the process heap's low-fragmentation setting.
#pragma once

#include "Host/HostTypes.h"

enum : uint32_t {
    HOST_MEM_COMMIT = 0x1000,
    HOST_MEM_RESERVE = 0x2000,
    HOST_MEM_DECOMMIT = 0x4000,
    HOST_MEM_RELEASE = 0x8000,

    HOST_PAGE_NOACCESS = 0x01,
    HOST_PAGE_READONLY = 0x02,
    HOST_PAGE_READWRITE = 0x04,
    HOST_PAGE_EXECUTE = 0x10,             // execute only (readable on x86-64 Linux)
    HOST_PAGE_EXECUTE_READ = 0x20,
    HOST_PAGE_EXECUTE_READWRITE = 0x40,   // code written at run time
};

// Reserves and/or commits pages (committed pages read as zero). address may
// be null (the Host chooses) or inside a reservation to commit there.
void* HostVirtualAlloc(void* address, size_t size, uint32_t type, uint32_t protect);
// HOST_MEM_RELEASE frees a whole reservation (size must be 0);
// HOST_MEM_DECOMMIT returns pages to the reserved state.
bool HostVirtualFree(void* address, size_t size, uint32_t type);
bool HostVirtualProtect(void* address, size_t size, uint32_t protect, uint32_t* oldProtect);
// Whether size bytes at address can be read without a fault.
bool HostMemIsReadable(const void* address, size_t size);
size_t HostPageSize();

struct HostMemoryStatus {
    uint64_t totalPhys, availPhys;
    uint64_t totalPageFile, availPageFile;
    uint64_t totalVirtual, availVirtual;
    uint32_t memoryLoad;   // percent
};
void HostGetMemoryStatus(HostMemoryStatus* status);

// The process heap's low-fragmentation setting (HeapSetInformation on the
// process heap, compatibility mode 2): blocks of HOST_HEAP_OWN_MAPPING bytes
// and more get pages of their own, which go back to the system when they
// are freed, and free space at the heap's top above that size is returned
// at once. The C library otherwise raises both limits to the largest block
// freed so far (up to 32 MiB), so what a map's loading freed stays resident
// in the drawing thread's heap. Call once at start, before other threads
// allocate. False when the allocator keeps its own rules (the sanitizers').
constexpr size_t HOST_HEAP_OWN_MAPPING = 256u << 10;
bool HostHeapSetLowFragmentation();

// HeapCompact on every heap of the process: the free pages inside the
// threads' heaps (what loading and the driver's compilers freed between
// blocks still in use) go back to the system; the blocks in use stay where
// they are. It walks every free block: call it at a quiet moment, not per
// frame. True when pages were given back (under the sanitizers, whose
// allocator it purges, always).
bool HostHeapCompact();
