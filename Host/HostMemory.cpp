// Virtual memory. Stands for VirtualAlloc, VirtualFree, VirtualProtect,
// IsBadReadPtr, GlobalMemoryStatus and the process heap's low-fragmentation
// setting (the C library's mapping threshold, fixed) and HeapCompact (its
// trim of every heap).
//
// A reservation is an anonymous PROT_NONE mapping (MAP_NORESERVE), aligned
// to Windows' 64 KiB allocation granularity. Committing gives pages their
// protection with mprotect; decommitting maps fresh PROT_NONE pages over
// them, so pages committed again read as zero. The Host keeps a table of
// reservations with the state of each page, so release, decommit and
// protect are checked as Windows checks them and VirtualProtect can return
// the old protection. The table lives in mappings of its own, never on the
// heap, so a heap built on these calls does not call itself back.
//
// Differences from Windows: committing does not reserve swap space (Linux
// overcommits; a page is backed when first touched); the memory status
// reports this 64-bit process's address space, not a 2 GiB one; readability
// is tested with process_vm_readv (or a write to a pipe) and never by
// touching the memory.
#include "Host/HostMemory.h"

#include "Host/HostKernel.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

// The sanitizers' allocator keeps its own heaps: compacting purges them.
#if defined(__SANITIZE_ADDRESS__)
#define HOST_MEMORY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_MEMORY_SANITIZED 1
#endif
#endif
#ifndef HOST_MEMORY_SANITIZED
#define HOST_MEMORY_SANITIZED 0
#else
#include <sanitizer/allocator_interface.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kGranularity = 64 * 1024;

struct Reservation {
    uintptr_t base;
    size_t size;
    uint8_t* pages;    // HOST_PAGE_* per page, 0 when not committed
    size_t pagesSize;  // bytes mapped for the page states
};

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
Reservation* gTable = nullptr;   // sorted by base
size_t gCount = 0;
size_t gCapacity = 0;

size_t Page()
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

uintptr_t RoundDown(uintptr_t v, size_t a)
{
    return v & ~uintptr_t(a - 1);
}

uintptr_t RoundUp(uintptr_t v, size_t a)
{
    return (v + a - 1) & ~uintptr_t(a - 1);
}

bool ProtFor(uint32_t protect, int* prot)
{
    switch (protect) {
    case HOST_PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case HOST_PAGE_READONLY: *prot = PROT_READ; return true;
    case HOST_PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
    case HOST_PAGE_EXECUTE: *prot = PROT_EXEC; return true;
    case HOST_PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
    case HOST_PAGE_EXECUTE_READWRITE: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
    }
}

void* MapNone(void* at, size_t size, int extraFlags)
{
    void* p = mmap(at, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | extraFlags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Index of the reservation holding [start, end), or -1. Lock held.
long Find(uintptr_t start, uintptr_t end)
{
    size_t lo = 0, hi = gCount;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (gTable[mid].base <= start)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return -1;
    const Reservation& r = gTable[lo - 1];
    if (start >= r.base && end <= r.base + r.size && end > start)
        return long(lo - 1);
    return -1;
}

bool Insert(const Reservation& r)
{
    if (gCount == gCapacity) {
        const size_t capacity = gCapacity ? gCapacity * 2 : 256;
        void* p = mmap(nullptr, capacity * sizeof(Reservation), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return false;
        if (gTable) {
            std::memcpy(p, gTable, gCount * sizeof(Reservation));
            munmap(gTable, gCapacity * sizeof(Reservation));
        }
        gTable = static_cast<Reservation*>(p);
        gCapacity = capacity;
    }
    size_t i = gCount;
    while (i > 0 && gTable[i - 1].base > r.base) {
        gTable[i] = gTable[i - 1];
        --i;
    }
    gTable[i] = r;
    ++gCount;
    return true;
}

void Remove(size_t index)
{
    std::memmove(&gTable[index], &gTable[index + 1], (gCount - index - 1) * sizeof(Reservation));
    --gCount;
}

// Reserves size bytes at base (or anywhere when base is 0), 64 KiB aligned.
void* Reserve(uintptr_t base, size_t size)
{
    void* p;
    if (base) {
        p = MapNone(reinterpret_cast<void*>(base), size, MAP_FIXED_NOREPLACE);
        if (p && reinterpret_cast<uintptr_t>(p) != base) {   // kernels before 4.17 take it as a hint
            munmap(p, size);
            p = nullptr;
        }
    } else {
        const size_t extra = kGranularity - Page();
        p = MapNone(nullptr, size + extra, 0);
        if (p) {
            const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
            const uintptr_t aligned = RoundUp(raw, kGranularity);
            if (aligned > raw)
                munmap(p, aligned - raw);
            if (raw + extra > aligned)
                munmap(reinterpret_cast<void*>(aligned + size), raw + extra - aligned);
            p = reinterpret_cast<void*>(aligned);
        }
    }
    return p;
}

} // namespace

size_t HostPageSize()
{
    return Page();
}

void* HostVirtualAlloc(void* address, size_t size, uint32_t type, uint32_t protect)
{
    int prot;
    if (size == 0 || !(type & (HOST_MEM_COMMIT | HOST_MEM_RESERVE)) ||
        (type & ~uint32_t(HOST_MEM_COMMIT | HOST_MEM_RESERVE)) || !ProtFor(protect, &prot)) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    if (addr + size < addr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    pthread_mutex_lock(&gLock);
    void* result = nullptr;
    uint32_t error = HOST_ERROR_SUCCESS;
    if ((type & HOST_MEM_RESERVE) || address == nullptr) {
        // A new reservation (committed at once with MEM_COMMIT).
        const uintptr_t base = RoundDown(addr, kGranularity);
        const size_t total = RoundUp(addr + size - base, Page());
        void* p = Reserve(base, total);
        const size_t pagesSize = RoundUp(total / Page(), Page());
        void* states = p ? mmap(nullptr, pagesSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                         : MAP_FAILED;
        if (!p || states == MAP_FAILED) {
            if (p)
                munmap(p, total);
            error = base ? HOST_ERROR_INVALID_ADDRESS : HOST_ERROR_NOT_ENOUGH_MEMORY;
        } else {
            Reservation r{reinterpret_cast<uintptr_t>(p), total, static_cast<uint8_t*>(states), pagesSize};
            if ((type & HOST_MEM_COMMIT) && mprotect(p, total, prot) != 0) {
                error = HOST_ERROR_NOT_ENOUGH_MEMORY;
            } else if (!Insert(r)) {
                error = HOST_ERROR_NOT_ENOUGH_MEMORY;
            } else {
                if (type & HOST_MEM_COMMIT)
                    std::memset(r.pages, int(protect), total / Page());
                result = p;
            }
            if (!result) {
                munmap(p, total);
                munmap(states, pagesSize);
            }
        }
    } else {
        // Commit inside a reservation: pages already committed keep their
        // contents and take the new protection.
        const uintptr_t start = RoundDown(addr, Page());
        const uintptr_t end = RoundUp(addr + size, Page());
        const long i = Find(start, end);
        if (i < 0) {
            error = HOST_ERROR_INVALID_ADDRESS;
        } else if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
            error = HOST_ERROR_NOT_ENOUGH_MEMORY;
        } else {
            const Reservation& r = gTable[i];
            std::memset(r.pages + (start - r.base) / Page(), int(protect), (end - start) / Page());
            result = reinterpret_cast<void*>(start);
        }
    }
    pthread_mutex_unlock(&gLock);
    if (!result)
        HostSetLastError(error);
    return result;
}

bool HostVirtualFree(void* address, size_t size, uint32_t type)
{
    const uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    uint32_t error = HOST_ERROR_SUCCESS;
    pthread_mutex_lock(&gLock);
    if (type == HOST_MEM_RELEASE) {
        const long i = size == 0 ? Find(addr, addr + 1) : -1;
        if (i < 0 || gTable[i].base != addr) {
            error = HOST_ERROR_INVALID_PARAMETER;
        } else {
            const Reservation r = gTable[i];
            munmap(reinterpret_cast<void*>(r.base), r.size);
            munmap(r.pages, r.pagesSize);
            Remove(size_t(i));
        }
    } else if (type == HOST_MEM_DECOMMIT) {
        uintptr_t start = RoundDown(addr, Page());
        uintptr_t end = RoundUp(addr + size, Page());
        long i;
        if (size == 0) {   // the whole reservation, given its base
            i = Find(addr, addr + 1);
            if (i >= 0 && gTable[i].base != addr)
                i = -1;
            if (i >= 0) {
                start = gTable[i].base;
                end = start + gTable[i].size;
            }
        } else {
            i = Find(start, end);
        }
        if (i < 0) {
            error = HOST_ERROR_INVALID_ADDRESS;
        } else if (!MapNone(reinterpret_cast<void*>(start), end - start, MAP_FIXED)) {
            error = HOST_ERROR_NOT_ENOUGH_MEMORY;
        } else {
            const Reservation& r = gTable[i];
            std::memset(r.pages + (start - r.base) / Page(), 0, (end - start) / Page());
        }
    } else {
        error = HOST_ERROR_INVALID_PARAMETER;
    }
    pthread_mutex_unlock(&gLock);
    if (error != HOST_ERROR_SUCCESS) {
        HostSetLastError(error);
        return false;
    }
    return true;
}

bool HostVirtualProtect(void* address, size_t size, uint32_t protect, uint32_t* oldProtect)
{
    int prot;
    if (size == 0 || !ProtFor(protect, &prot) || oldProtect == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    const uintptr_t addr = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = RoundDown(addr, Page());
    const uintptr_t end = RoundUp(addr + size, Page());
    uint32_t error = HOST_ERROR_SUCCESS;
    pthread_mutex_lock(&gLock);
    const long i = Find(start, end);
    if (i < 0) {
        error = HOST_ERROR_INVALID_ADDRESS;
    } else {
        const Reservation& r = gTable[i];
        uint8_t* first = r.pages + (start - r.base) / Page();
        const size_t n = (end - start) / Page();
        for (size_t k = 0; k < n; ++k)
            if (first[k] == 0)
                error = HOST_ERROR_INVALID_ADDRESS;   // every page must be committed
        if (error == HOST_ERROR_SUCCESS) {
            if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
                error = HOST_ERROR_INVALID_ADDRESS;
            } else {
                *oldProtect = first[0];
                std::memset(first, int(protect), n);
            }
        }
    }
    pthread_mutex_unlock(&gLock);
    if (error != HOST_ERROR_SUCCESS) {
        HostSetLastError(error);
        return false;
    }
    return true;
}

// ---- Readability ---------------------------------------------------------------------

namespace {

std::atomic<int> gVmReadvWorks{1};
pthread_mutex_t gPipeLock = PTHREAD_MUTEX_INITIALIZER;
int gPipe[2] = {-1, -1};

// One byte of each page through the pipe: write() fails with EFAULT where
// the kernel cannot read.
bool ReadableByPipe(uintptr_t start, uintptr_t end)
{
    pthread_mutex_lock(&gPipeLock);
    if (gPipe[0] < 0 && pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        pthread_mutex_unlock(&gPipeLock);
        return false;
    }
    bool readable = true;
    const size_t page = Page();
    for (uintptr_t p = start; p < end && readable; p = RoundDown(p, page) + page) {
        ssize_t n;
        do
            n = write(gPipe[1], reinterpret_cast<const void*>(p), 1);
        while (n < 0 && errno == EINTR);
        readable = n == 1;
        char sink;
        if (n == 1)
            while (read(gPipe[0], &sink, 1) < 0 && errno == EINTR) {
            }
    }
    pthread_mutex_unlock(&gPipeLock);
    return readable;
}

} // namespace

void HostMemUsePipeProbe(bool usePipe)
{
    gVmReadvWorks.store(usePipe ? 0 : 1, std::memory_order_relaxed);
}

bool HostMemIsReadable(const void* address, size_t size)
{
    if (size == 0)
        return true;
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = start + size;
    if (end < start || start == 0)
        return false;
    if (gVmReadvWorks.load(std::memory_order_relaxed)) {
        // One byte of each page, read by the kernel from this process as from another.
        const size_t page = Page();
        constexpr size_t kBatch = 256;
        char sink[kBatch];
        iovec local[1];
        iovec remote[kBatch];
        uintptr_t p = start;
        while (p < end) {
            size_t n = 0;
            for (; n < kBatch && p < end; ++n, p = RoundDown(p, page) + page) {
                remote[n].iov_base = reinterpret_cast<void*>(p);
                remote[n].iov_len = 1;
            }
            local[0].iov_base = sink;
            local[0].iov_len = n;
            const ssize_t got = process_vm_readv(getpid(), local, 1, remote, n, 0);
            if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
                gVmReadvWorks.store(0, std::memory_order_relaxed);   // e.g. barred by a seccomp profile
                return ReadableByPipe(start, end);
            }
            if (got != ssize_t(n))
                return false;
        }
        return true;
    }
    return ReadableByPipe(start, end);
}

// ---- Memory status -------------------------------------------------------------------------

void HostGetMemoryStatus(HostMemoryStatus* status)
{
    if (status == nullptr)
        return;
    std::memset(status, 0, sizeof *status);
    const uint64_t page = Page();
    status->totalPhys = uint64_t(sysconf(_SC_PHYS_PAGES)) * page;
    status->availPhys = uint64_t(sysconf(_SC_AVPHYS_PAGES)) * page;
    uint64_t swapTotal = 0, swapFree = 0;
    if (FILE* f = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long kb;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                status->availPhys = kb * 1024;
            else if (std::sscanf(line, "SwapTotal: %llu kB", &kb) == 1)
                swapTotal = kb * 1024;
            else if (std::sscanf(line, "SwapFree: %llu kB", &kb) == 1)
                swapFree = kb * 1024;
        }
        std::fclose(f);
    }
    status->totalPageFile = status->totalPhys + swapTotal;
    status->availPageFile = status->availPhys + swapFree;
    // The user address space of x86-64 (128 TiB) or the process's limit.
    uint64_t totalVirtual = 0x7FFFFFFF0000ull;
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < totalVirtual)
        totalVirtual = limit.rlim_cur;
    uint64_t used = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "re")) {
        unsigned long long pages;
        if (std::fscanf(f, "%llu", &pages) == 1)
            used = pages * page;
        std::fclose(f);
    }
    status->totalVirtual = totalVirtual;
    status->availVirtual = used < totalVirtual ? totalVirtual - used : 0;
    status->memoryLoad = status->totalPhys
                             ? uint32_t(100 - (status->availPhys * 100) / status->totalPhys)
                             : 0;
}

bool HostHeapSetLowFragmentation()
{
    // A fixed mapping threshold also fixes the trim threshold (glibc stops
    // moving either): M_MMAP_THRESHOLD alone is enough.
    return mallopt(M_MMAP_THRESHOLD, int(HOST_HEAP_OWN_MAPPING)) == 1;
}

bool HostHeapCompact()
{
#if HOST_MEMORY_SANITIZED
    __sanitizer_purge_allocator();
    return true;
#else
    return malloc_trim(0) == 1;
#endif
}
