// The machine's own addresses and the conversion of the Host's socket
// addresses (Windows layout) into NetAddress records.
#pragma once

#include "Core/Platform/Common/Address.h"

// Appends the machine's own addresses (its computer name resolved for IPv4
// and IPv6, port 0 for IPv4), sorted by AddressGetRank, then by all 28
// bytes; only 127.0.0.1 when the name gives none. Asserts "addrs".
void AddressListLocal(TFArray<NetAddress>* addrs);
// An IPv4 socket address of the Host (Windows layout, 16 bytes) as a
// cleared IPv4 record with port 0. Asserts "v4addr->sin_family == AF_INET".
void AddressFromSockAddrV4(const void* v4addr, NetAddress* out);
// An IPv6 socket address of the Host (Windows layout, 28 bytes) copied
// whole. Asserts "v6addr->sin6_family == AF_INET6".
void AddressFromSockAddrV6(const void* v6addr, NetAddress* out);
