// I/O completion ports and thread-pool waits. Stands for
// CreateIoCompletionPort, PostQueuedCompletionStatus,
// GetQueuedCompletionStatus(Ex), GetOverlappedResult and
// RegisterWaitForSingleObject / UnregisterWait.
//
// How it works: a port is a kernel object (HostKernel.h) whose queue of
// packets is guarded by the kernel lock; the object is signalled while the
// queue holds packets and is auto-reset, so a new packet releases one waiter
// at a time. A taker that finds the queue empty waits on the port for the
// rest of its time-out (read from the Host clock, so the manual clock of
// tests drives it) and tries again; after taking, it signals the port again
// when packets are left, which releases the next waiter. A registered wait
// is a Host thread of its own that waits on the object and a cancel event.
//
// Differences from Windows: see HostIocp.h (no concurrency limit, arrival
// order, no wake-up at close, no alertable waits, one thread per
// registered wait).
#include "Host/HostIocp.h"

#include "Host/HostClock.h"
#include "Host/HostKernel.h"
#include "Host/HostSync.h"
#include "Host/HostThread.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr uint32_t kPortMagic = 0x54524F50u;   // "PORT"

struct Packet {
    Packet* next;
    uintptr_t key;
    HostOverlapped* overlapped;
    uint32_t bytes;
    uint32_t status;
};

struct Port final : HostObject {
    uint32_t portMagic;
    Packet* head;     // guarded by the kernel lock
    Packet* tail;
    uint32_t count;
};

std::atomic<bool> s_createFails{false};
std::atomic<bool> s_associateFails{false};

void DestroyPort(HostObject* object)
{
    Port* port = static_cast<Port*>(object);
    for (Packet* p = port->head; p != nullptr;) {
        Packet* next = p->next;
        std::free(p);
        p = next;
    }
    port->~Port();
    std::free(port);
}

Port* AsPort(HHostObject h)
{
    if (!HostObjectIsValid(h) || h->kind != HOST_OBJECT_OTHER || static_cast<Port*>(h)->portMagic != kPortMagic) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<Port*>(h);
}

bool Enqueue(Port* port, uintptr_t key, HostOverlapped* overlapped, uint32_t bytes, uint32_t status)
{
    auto* packet = static_cast<Packet*>(std::malloc(sizeof(Packet)));
    if (packet == nullptr) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    *packet = Packet{nullptr, key, overlapped, bytes, status};
    HostKernelLock();
    if (port->tail != nullptr)
        port->tail->next = packet;
    else
        port->head = packet;
    port->tail = packet;
    ++port->count;
    HostObjectSignalLocked(port, true);
    HostKernelUnlock();
    return true;
}

// Takes up to max packets into entries without waiting; returns how many.
uint32_t TakeLocked(Port* port, HostCompletionEntry* entries, uint32_t max)
{
    uint32_t taken = 0;
    while (taken < max && port->head != nullptr) {
        Packet* p = port->head;
        port->head = p->next;
        if (port->head == nullptr)
            port->tail = nullptr;
        --port->count;
        entries[taken++] = HostCompletionEntry{p->key, p->overlapped, p->status, p->bytes};
        std::free(p);
    }
    // Packets left: release the next waiter (the port is auto-reset).
    HostObjectSignalLocked(port, port->count != 0);
    return taken;
}

// The wait of both Get calls: up to max packets within timeoutMs.
uint32_t Take(Port* port, HostCompletionEntry* entries, uint32_t max, uint32_t timeoutMs)
{
    const uint64_t start = HostGetTickCount64();
    for (;;) {
        HostKernelLock();
        const uint32_t taken = TakeLocked(port, entries, max);
        HostKernelUnlock();
        if (taken != 0)
            return taken;
        uint32_t remaining = HOST_INFINITE;
        if (timeoutMs != HOST_INFINITE) {
            const uint64_t elapsed = HostGetTickCount64() - start;
            if (elapsed >= timeoutMs)
                return 0;
            remaining = static_cast<uint32_t>(timeoutMs - elapsed);
        }
        if (HostWaitForSingle(port, remaining) == HOST_WAIT_FAILED)
            return 0;
    }
}

} // namespace

HHostObject HostIocpCreate(uint32_t concurrency)
{
    (void)concurrency;   // every waiting thread may run
    if (s_createFails.load()) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* memory = std::calloc(1, sizeof(Port));
    if (memory == nullptr) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Port* port = new (memory) Port;
    HostObjectInit(port, HOST_OBJECT_OTHER, true, false, DestroyPort);
    port->portMagic = kPortMagic;
    port->head = port->tail = nullptr;
    port->count = 0;
    return port;
}

bool HostIocpPost(HHostObject h, uint32_t bytes, uintptr_t key, HostOverlapped* overlapped)
{
    Port* port = AsPort(h);
    return port != nullptr && Enqueue(port, key, overlapped, bytes, 0);
}

bool HostIocpGet(HHostObject h, uint32_t* bytes, uintptr_t* key, HostOverlapped** overlapped, uint32_t timeoutMs)
{
    *overlapped = nullptr;
    Port* port = AsPort(h);
    if (port == nullptr)
        return false;
    HostCompletionEntry entry;
    if (Take(port, &entry, 1, timeoutMs) == 0) {
        HostSetLastError(HOST_ERROR_WAIT_TIMEOUT);
        return false;
    }
    *bytes = entry.bytes;
    *key = entry.key;
    *overlapped = entry.overlapped;
    if (entry.internal != 0) {
        HostSetLastError(static_cast<uint32_t>(entry.internal));
        return false;
    }
    return true;
}

bool HostIocpGetEx(HHostObject h, HostCompletionEntry* entries, uint32_t count, uint32_t* removed,
                   uint32_t timeoutMs)
{
    *removed = 0;
    Port* port = AsPort(h);
    if (port == nullptr)
        return false;
    if (entries == nullptr || count == 0) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    *removed = Take(port, entries, count, timeoutMs);
    if (*removed == 0) {
        HostSetLastError(HOST_ERROR_WAIT_TIMEOUT);
        return false;
    }
    return true;
}

uint32_t HostIocpQueuedCount(HHostObject h)
{
    Port* port = AsPort(h);
    if (port == nullptr)
        return 0;
    HostKernelLock();
    const uint32_t count = port->count;
    HostKernelUnlock();
    return count;
}

void HostIocpSetCreateFailure(bool fail)
{
    s_createFails.store(fail);
}

bool HostGetOverlappedResult(const HostOverlapped* overlapped, uint32_t* bytes)
{
    const uintptr_t status = __atomic_load_n(&overlapped->internal, __ATOMIC_ACQUIRE);
    *bytes = static_cast<uint32_t>(overlapped->internalHigh);
    if (status == HOST_STATUS_PENDING) {
        HostSetLastError(HOST_ERROR_IO_INCOMPLETE);
        return false;
    }
    if (status != 0) {
        HostSetLastError(static_cast<uint32_t>(status));
        return false;
    }
    return true;
}

// ---- Overlapped I/O handles -----------------------------------------------------------------

bool HostIocpAssociate(HHostObject h, HHostIo io, uintptr_t key)
{
    Port* port = AsPort(h);
    if (port == nullptr)
        return false;
    if (io == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    if (s_associateFails.load()) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    HostObjectAddRef(port);
    HostObject* expected = nullptr;
    if (!__atomic_compare_exchange_n(&io->port, &expected, static_cast<HostObject*>(port), false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)) {
        HostObjectRelease(port);
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    io->key = key;
    return true;
}

void HostIocpSetAssociateFailure(bool fail)
{
    s_associateFails.store(fail);
}

void HostIoComplete(HHostIo io, HostOverlapped* overlapped, uint32_t bytes, uint32_t status)
{
    // Read everything needed before the event is set: a waiter may reuse or
    // free the record as soon as it sees the event.
    HHostObject port = __atomic_load_n(&io->port, __ATOMIC_SEQ_CST);
    const uintptr_t key = io->key;
    HHostObject event = overlapped->event;
    overlapped->internalHigh = bytes;
    __atomic_store_n(&overlapped->internal, static_cast<uintptr_t>(status), __ATOMIC_RELEASE);
    if (event != nullptr)
        HostEventSet(event);
    if (port != nullptr)
        Enqueue(static_cast<Port*>(port), key, overlapped, bytes, status);
}

void HostIoRelease(HHostIo io)
{
    HHostObject port = __atomic_exchange_n(&io->port, nullptr, __ATOMIC_SEQ_CST);
    if (port != nullptr)
        HostObjectRelease(port);
}

// ---- Registered waits --------------------------------------------------------------------------

struct HostRegisteredWait {
    std::atomic<int32_t> refs;     // the registration's handle and its thread
    pthread_mutex_t lock;          // guards cancelled and running
    bool cancelled;
    bool running;
    HHostObject object;            // a reference of our own
    HHostObject cancel;            // manual-reset: set by HostUnregisterWait
    HostWaitCallback callback;
    void* context;
    uint32_t timeoutMs;
};

namespace {

void ReleaseWait(HostRegisteredWait* wait)
{
    if (wait->refs.fetch_sub(1) != 1)
        return;
    HostHandleClose(wait->object);
    HostHandleClose(wait->cancel);
    pthread_mutex_destroy(&wait->lock);
    wait->~HostRegisteredWait();
    std::free(wait);
}

uint32_t WaitThread(void* param)
{
    auto* wait = static_cast<HostRegisteredWait*>(param);
    const HHostObject handles[2] = {wait->cancel, wait->object};
    for (;;) {
        const uint32_t result = HostWaitForMultiple(2, handles, false, wait->timeoutMs);
        if (result == HOST_WAIT_OBJECT_0 || result == HOST_WAIT_FAILED)
            break;
        pthread_mutex_lock(&wait->lock);
        const bool go = !wait->cancelled;
        wait->running = go;
        pthread_mutex_unlock(&wait->lock);
        if (!go)
            break;
        wait->callback(wait->context, result == HOST_WAIT_TIMEOUT);
        pthread_mutex_lock(&wait->lock);
        wait->running = false;
        pthread_mutex_unlock(&wait->lock);
    }
    ReleaseWait(wait);
    return 0;
}

} // namespace

HHostWait HostRegisterWait(HHostObject object, HostWaitCallback callback, void* context, uint32_t timeoutMs)
{
    if (!HostObjectIsValid(object) || callback == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* memory = std::calloc(1, sizeof(HostRegisteredWait));
    HHostObject cancel = HostEventCreate(true, false);
    if (memory == nullptr || cancel == nullptr) {
        std::free(memory);
        HostHandleClose(cancel);
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* wait = new (memory) HostRegisteredWait;
    wait->refs.store(2);
    pthread_mutex_init(&wait->lock, nullptr);
    HostObjectAddRef(object);
    wait->object = object;
    wait->cancel = cancel;
    wait->callback = callback;
    wait->context = context;
    wait->timeoutMs = timeoutMs;
    HHostObject thread = HostThreadCreate(&WaitThread, wait, 0, 0, nullptr);
    if (thread == nullptr) {
        const uint32_t error = HostGetLastError();
        wait->refs.store(1);
        ReleaseWait(wait);
        HostSetLastError(error);
        return nullptr;
    }
    HostHandleClose(thread);
    return wait;
}

bool HostUnregisterWait(HHostWait wait)
{
    if (wait == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    pthread_mutex_lock(&wait->lock);
    wait->cancelled = true;
    const bool running = wait->running;
    pthread_mutex_unlock(&wait->lock);
    HostEventSet(wait->cancel);
    ReleaseWait(wait);
    if (running) {
        HostSetLastError(HOST_ERROR_IO_PENDING);
        return false;
    }
    return true;
}
