// I/O completion ports and thread-pool waits. Stands for kernel32's
// CreateIoCompletionPort, PostQueuedCompletionStatus,
// GetQueuedCompletionStatus(Ex), GetOverlappedResult (without waiting),
// RegisterWaitForSingleObject and UnregisterWait, and for the OVERLAPPED
// and OVERLAPPED_ENTRY records.
//
// A port is a kernel object (closed with HostHandleClose) holding a queue of
// packets (completion key, OVERLAPPED pointer, byte count, status). Packets
// come from HostIocpPost and from the overlapped I/O of handles associated
// with the port (files of HostFileAsync.h); any number of threads take them
// in arrival order, up to count at a time, with a time-out of the Host
// clock. A packet of a failed operation is still delivered, with its status.
//
// Differences from Windows: the concurrency value is not enforced (every
// waiting thread may run); waiting threads are released in arrival order,
// not last-in first-out; closing a port does not wake its waiters (they see
// their time-out); the waits are never alertable. A registered wait runs its
// callback on a thread of its own, not on a shared wait thread.
#pragma once

#include "Host/HostTypes.h"

// Windows codes of this service.
enum : uint32_t {
    HOST_STATUS_PENDING = 0x103,          // OVERLAPPED.Internal while the operation runs
    HOST_ERROR_WAIT_TIMEOUT = 258,        // no packet came within the time-out
    HOST_ERROR_IO_INCOMPLETE = 996,       // the operation has not completed yet
    HOST_ERROR_IO_PENDING = 997,          // the operation runs and will complete later
};

// OVERLAPPED: the record every overlapped operation carries. Internal holds
// the status (HOST_STATUS_PENDING while it runs, then 0 or a Windows error),
// InternalHigh the bytes transferred; Offset/OffsetHigh the file position;
// event, when not null, is set when the operation completes.
struct HostOverlapped {
    uintptr_t internal;
    uintptr_t internalHigh;
    uint32_t offset;
    uint32_t offsetHigh;
    HHostObject event;
};

// OVERLAPPED_ENTRY: one packet taken from a port.
struct HostCompletionEntry {
    uintptr_t key;                  // the completion key
    HostOverlapped* overlapped;     // as posted (may be null for a posted packet)
    uintptr_t internal;             // the status: 0 or a Windows error
    uint32_t bytes;                 // the byte count
};

// CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, concurrency): a new
// empty port, or null with the last error (a test may make it fail).
HHostObject HostIocpCreate(uint32_t concurrency);
// PostQueuedCompletionStatus: queues a packet; false (invalid handle) when
// port is not a port. Thread-safe.
bool HostIocpPost(HHostObject port, uint32_t bytes, uintptr_t key, HostOverlapped* overlapped);
// GetQueuedCompletionStatus: takes one packet, waiting at most timeoutMs
// (HOST_INFINITE: no limit). True for a packet of a successful operation;
// false with *overlapped null on a time-out (HOST_ERROR_WAIT_TIMEOUT); false
// with *overlapped set for a failed operation (last error = its status).
bool HostIocpGet(HHostObject port, uint32_t* bytes, uintptr_t* key, HostOverlapped** overlapped, uint32_t timeoutMs);
// GetQueuedCompletionStatusEx (not alertable): takes up to count packets at
// once, waiting at most timeoutMs for the first. True with *removed >= 1;
// false on a time-out (HOST_ERROR_WAIT_TIMEOUT, *removed = 0).
bool HostIocpGetEx(HHostObject port, HostCompletionEntry* entries, uint32_t count, uint32_t* removed,
                   uint32_t timeoutMs);
// The number of packets queued on a port now (tests).
uint32_t HostIocpQueuedCount(HHostObject port);
// Tests: makes HostIocpCreate fail with HOST_ERROR_NOT_ENOUGH_MEMORY (true)
// or work again (false).
void HostIocpSetCreateFailure(bool fail);

// GetOverlappedResult(handle, overlapped, bytes, FALSE): reads the result of
// an operation from its OVERLAPPED. True with *bytes for a success; false
// with HOST_ERROR_IO_INCOMPLETE while it runs, or with its error.
bool HostGetOverlappedResult(const HostOverlapped* overlapped, uint32_t* bytes);

// ---- Overlapped I/O handles ---------------------------------------------------------------
// An overlapped handle of a Host service (a file of HostFileAsync.h). Such a
// service embeds HostIoHandle in its handle and completes every operation
// with HostIoComplete.
struct HostIoHandle {
    HHostObject port;      // the associated port (holds a reference), or null
    uintptr_t key;         // its completion key
};
typedef HostIoHandle* HHostIo;

// CreateIoCompletionPort(handle, port, key, 0): from now on the handle's
// completions are queued on port with key. A handle takes one port for its
// life: a second association fails (HOST_ERROR_INVALID_PARAMETER), as does
// one while the test switch below is set (HOST_ERROR_NOT_ENOUGH_MEMORY).
bool HostIocpAssociate(HHostObject port, HHostIo io, uintptr_t key);
// Tests: makes every association fail (true) or work again (false).
void HostIocpSetAssociateFailure(bool fail);
// For Host services: completes an operation of io: stores the status and the
// byte count in the OVERLAPPED, sets its event when it has one, then queues
// the packet on the associated port, if any.
void HostIoComplete(HHostIo io, HostOverlapped* overlapped, uint32_t bytes, uint32_t status);
// For Host services: releases the port reference of a handle being closed.
void HostIoRelease(HHostIo io);

// ---- Registered waits ------------------------------------------------------------------------

struct HostRegisteredWait;
typedef HostRegisteredWait* HHostWait;
// The callback of a registered wait: its context, and whether the time-out
// (rather than the object) ended the wait.
typedef void (*HostWaitCallback)(void* context, bool timedOut);

// RegisterWaitForSingleObject (default options): calls callback each time
// object is signalled, or each time timeoutMs passes without a signal
// (HOST_INFINITE: never), on a thread of the registration, until the wait is
// unregistered. Null with the last error on failure.
HHostWait HostRegisterWait(HHostObject object, HostWaitCallback callback, void* context, uint32_t timeoutMs);
// UnregisterWait: no callback starts after it returns; it does not wait for
// one that runs now: then it returns false with HOST_ERROR_IO_PENDING (the
// registration still ends). Null: false with HOST_ERROR_INVALID_HANDLE.
bool HostUnregisterWait(HHostWait wait);
