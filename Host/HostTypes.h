// Types shared by every Host area.
//
// The Host layer stands in for the Windows kernel, window, socket and
// third-party services the client was designed around. Its functions keep
// Windows semantics (waits, time-outs, error codes, message order) and use
// Linux names for what is only naming. Only Host/ holds Linux-specific code.
#pragma once

#include <cstddef>
#include <cstdint>

// An opaque kernel object: an event, a thread. Closed with HostHandleClose.
struct HostObject;
typedef HostObject* HHostObject;

// Wait results, with the Windows values.
enum : uint32_t {
    HOST_WAIT_OBJECT_0 = 0x00000000u,   // + index of the signalled object
    HOST_WAIT_TIMEOUT = 0x00000102u,
    HOST_WAIT_FAILED = 0xFFFFFFFFu,
};

// The infinite time-out of every wait.
constexpr uint32_t HOST_INFINITE = 0xFFFFFFFFu;

// Closes a kernel object handle (event or thread); the object lives on while
// other handles or a running thread still hold it. Null is ignored.
void HostHandleClose(HHostObject h);

// Last error of the calling thread, as the Windows error code (0 = none).
uint32_t HostGetLastError();
void HostSetLastError(uint32_t error);

// Windows error codes that the Host's kernel services set (HostGetLastError).
enum : uint32_t {
    HOST_ERROR_SUCCESS = 0,               // no error
    HOST_ERROR_ACCESS_DENIED = 5,         // e.g. suspending an ended thread
    HOST_ERROR_INVALID_HANDLE = 6,        // null, closed or wrong kind of handle
    HOST_ERROR_NOT_ENOUGH_MEMORY = 8,     // a thread or mapping could not be made
    HOST_ERROR_INVALID_PARAMETER = 87,    // bad argument (count, flags, index)
    HOST_ERROR_BUFFER_OVERFLOW = 111,     // a name does not fit the caller's buffer
    HOST_ERROR_INSUFFICIENT_BUFFER = 122, // a text does not fit the caller's buffer
    HOST_ERROR_NO_MORE_ITEMS = 259,       // no free thread-local storage slot
    HOST_ERROR_INVALID_ADDRESS = 487,     // address not in a reservation, or not committed
    HOST_ERROR_SIGNAL_REFUSED = 156,      // a thread did not answer its suspension
};
