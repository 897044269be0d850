// Windows Sockets start-up. Stands for WSAStartup and WSACleanup.
//
// Linux sockets need no start-up, so these calls only keep the count of
// start-ups and the version rules of Windows Sockets: versions 1.0 to 2.2
// are offered, a request above 2.2 gets 2.2, a request below 1.0 fails.
// Differences from Windows: a test can make the start-up fail with a given
// error, or report a different version.
#pragma once

#include "Host/HostTypes.h"

// Windows Sockets errors, with the Windows values.
enum : int32_t {
    HOST_WSASYSNOTREADY = 10091,
    HOST_WSAVERNOTSUPPORTED = 10092,
    HOST_WSANOTINITIALISED = 10093,
};

// WSAStartup: version as (minor << 8) | major, as MAKEWORD builds it. Returns
// 0 and the version in use in *version, or the error. Thread-safe.
int32_t HostWsaStartup(uint16_t requested, uint16_t* version);
// WSACleanup: 0, or HOST_WSANOTINITIALISED without a matching start-up.
int32_t HostWsaCleanup();
// Start-ups not yet cleaned up (tests).
uint32_t HostWsaStartupCount();

// Tests: makes HostWsaStartup fail with error (0 = succeed again), and makes
// it report version instead of the negotiated one (0 = negotiate again).
void HostNetSetStartupFailure(int32_t error);
void HostNetSetStartupVersion(uint16_t version);
