// The connect-request listener: routes incoming connections that open with
// a text request to the message-connection manager of their connection type.
//
// While at least one manager listens, one shared CStsInetListen receives
// the connections whose first byte is "G", "P" or "D" (and, for managers
// with STS_MGR_FLAG_CONNTYPE_PREFIX, the low byte of their connection type).
// For each it reads the first message, takes the connect request it carries
// (an "Sts/Connect" request with a "Connect" body, or any request with an
// "X-Sts-Connect" header, or any other request as connection type 300) and
// routes the connection a second time, by that connection type, to the
// manager registered for it, with the request as a StsInetDispatchData.
// Bad or unroutable requests end the connection.
#pragma once

#include "Services/StsInetSocket/StsInetSocket.h"

#include <cstdint>

// The connection type of a connection whose first request names none.
constexpr uint32_t STS_INET_LISTEN_DEFAULT_CONN_TYPE = 300;
// The largest address text read from a connect request.
constexpr uint32_t STS_INET_LISTEN_ADDRESS_CHARS = 53;

// Registers manager for the connection type (form 3) with the qualifiers and
// name; the first listening manager also registers the shared listener for
// the text-request bytes. With STS_MGR_FLAG_CONNTYPE_PREFIX in flags the
// type must be above 255 ("connType > MAX_BYTE") and its low byte is routed
// to the shared listener too.
void StsInetListen(IVeyrSocketNotify* manager, uint32_t connType, uint32_t qualifier1, uint32_t qualifier2,
                   const char16_t* name, uint32_t flags);
// Undoes StsInetListen with the same arguments; the last manager to stop
// removes the shared registrations.
void StsInetStopListen(IVeyrSocketNotify* manager, uint32_t connType, uint32_t qualifier1, uint32_t qualifier2,
                       const char16_t* name, uint32_t flags);
// Reads the connect request of msg (a whole request) into identity, whose
// connection type, build and program hold the provisional values of the
// connection. False when it cannot be decoded.
bool StsInetDecodeConnect(CInetMsg* msg, StsInetIdentity* identity);
// The shared listener (its OnAccept starts reading a connection's request).
IVeyrSocketNotify* StsInetListenNotify();
// Tests: the number of listening managers.
uint32_t StsInetListenCount();
