// Asynchronous host-name lookups on the "AddressLookup" thread.
//
// A name that is an address text is answered at once on the calling thread;
// any other name is resolved by the Host's asynchronous lookup on the
// thread's hidden window "AddressLookupWnd", and the result is delivered on
// a "Compute" pool thread. Every request is delivered exactly once: its
// addresses, or count 0 on failure, cancellation (error 1223) or shutdown
// (error 1115). Resolved addresses carry the name's ":port", else the
// default port; a Host hosts-table entry that names a port (tests pointing a
// name at a test server) gives that port instead.
#pragma once

#include "Core/Platform/Common/Address.h"

#include <cstdint>

// Windows codes of the lookups' own failures.
enum : uint32_t {
    ADDRESS_LOOKUP_ERROR_CANCELLED = 1223,   // ERROR_CANCELLED
    ADDRESS_LOOKUP_ERROR_SHUTDOWN = 1115,    // ERROR_SHUTDOWN_IN_PROGRESS
};

// Receives the result of a lookup.
class IAddressNotify {
public:
    // Called once per request with the name as passed in and count records
    // (count 0 on failure), on a "Compute" pool thread without the lookup
    // lock held (for address texts: on the caller's thread before
    // AddressLookupName returns).
    virtual void OnAddresses(const char16_t* name, uint32_t count, const NetAddress* addrs) = 0;

protected:
    ~IAddressNotify() = default;
};

// Resolves name (a host name with an optional ":port", or an address text)
// with defaultPort. *requestId receives the request's id (never 0), or 0
// when the name was an address text and notify has already been called.
// Starts the platform if needed. Any thread.
void AddressLookupName(uint32_t* requestId, const char16_t* name, uint32_t defaultPort, IAddressNotify* notify);
// Cancels an outstanding request: its notify is still called, with count 0
// (error 1223). Unknown or finished ids do nothing. Any thread.
void AddressLookupCancel(uint32_t requestId);
// Stops the lookup thread; outstanding requests are delivered with count 0
// (error 1115). Run by PlatformShutdown.
void AddressLookupShutdown();
