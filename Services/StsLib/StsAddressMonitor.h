// Address monitors: turn an address text into the list of server addresses
// a socket manager connects to, and deliver it again when its source changes.
//
// The text takes three forms, each with its own monitor:
// - a literal address ("a.b.c.d[:port]", "[ipv6][:port]", or the entry text
//   "address p a d e[ n]" of StsAppFormatAddressEntry), delivered once
//   before the creating call returns;
// - "@system[:letters]", a server-list reference resolved against
//   "StServer.ini" and delivered again after every change of that file;
// - a host name, resolved by an asynchronous host lookup. A lookup that finds
//   no address is repeated with back-off (1 s, doubling, at most 60 s) for as
//   long as the owner reports requests waiting for a connection.
//
// Every monitor lives in one global list (with its own lock) until it is
// stopped (StopMonitor) or swept by StsAddressMonitorsStop at shut-down. A
// monitor tells its owner OnMonitorReleased when it is destroyed. Owners'
// callbacks are made without any lock of the monitors held.
#pragma once

#include "Services/StsLib/StsSocket.h"

#include <cstdint>

class IStsSocketManager;

// The owner of a monitor: receives its address lists.
class IStsAddressNotify {
public:
    // A lookup found no address (the owner keeps what it has).
    virtual void OnNoAddresses() = 0;
    // A new address list (count may be 0 from a server-list reference); the
    // entries are valid only during the call.
    virtual void OnAddressList(const StsAddressEntry* entries, uint32_t count) = 0;
    // The monitor is being destroyed; the owner must forget it.
    virtual void OnMonitorReleased() = 0;
    virtual ~IStsAddressNotify() = default;
    // Whether requests wait for a connection that needs an address: a host
    // name that did not resolve is looked up again while this holds. Any thread.
    virtual bool QueryRequestsWaiting() { return false; }
};

// An address monitor (made by StsAddressMonitorCreate).
class IStsAddressMonitor {
public:
    // Nothing to do for the monitors here (they start when created).
    virtual void Start() = 0;
    // Ends the monitor: it deletes itself now or once a pending lookup has
    // been cancelled and its completion arrived. Not from an owner callback
    // of this monitor; any other thread.
    virtual void StopMonitor() = 0;
    // The address text (UTF-8) and the default port given at creation.
    virtual const char* GetName() = 0;
    virtual int32_t GetPort() = 0;
    virtual ~IStsAddressMonitor() = default;
    // After StopMonitor: true when the monitor is gone (it may delete itself
    // during the call); false while its completion is still due.
    virtual bool QueryGone() = 0;
    // The result of a host lookup, on a pool thread (DNS monitors only).
    virtual void OnLookupDone(const StsAddressEntry* entries, uint32_t count) = 0;
};

// The longest back-off between two lookups of a host name that found no address.
constexpr uint32_t STS_ADDRESS_RETRY_MAX_MS = 60000;
// The first back-off.
constexpr uint32_t STS_ADDRESS_RETRY_FIRST_MS = 1000;

// Creates the monitor for name (UTF-8): a literal gives a raw monitor (its
// entry is delivered to owner before this returns), a name beginning with
// "@" a configured monitor (needs a mode with configuration files), any
// other name a DNS monitor whose lookup starts now. defaultPort applies to
// addresses without a port; label (or null) names the owner in the server
// list's log lines. owner must outlive the monitor. Any thread.
IStsAddressMonitor* StsAddressMonitorCreate(IStsAddressNotify* owner, const char* name, int32_t defaultPort,
                                            const char* label);
// Stops every monitor (service shut-down) and returns when all are gone.
// Not from an owner callback.
void StsAddressMonitorsStop();
// The number of monitors in the global list (tests and diagnostics).
uint32_t StsAddressMonitorCount();

// Parses name as a literal: the entry text first ("address p a d e[ n]",
// the address before the first blank at most 53 characters, its default
// port 9 stored as 0), then a plain address with defaultPort. True with
// *entry filled; false leaves *entry cleared.
bool StsAddressParseLiteral(const char* name, int32_t defaultPort, StsAddressEntry* entry);

// Watches name (a wide address text) for manager: creates the monitor whose
// lists go to manager's SetAddresses(count, list, tag). label may be null.
// The monitor ends with StopMonitor (or StsAddressMonitorsStop).
IStsAddressMonitor* StsSocketWatchAddresses(IStsSocketManager* manager, const char16_t* name, int32_t defaultPort,
                                            const char16_t* label, uint32_t tag);
