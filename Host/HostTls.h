// Stands in for the Windows secure channel (Schannel's client side:
// InitializeSecurityContext, EncryptMessage, DecryptMessage) on OpenSSL's
// libssl. A session runs TLS 1.2 or later over a socket that is already
// connected (the socket stays the caller's); the peer's certificate must
// chain to a trusted authority and name the host. Differences: the trusted
// authorities are the system's store, or one file the caller names.
#pragma once

#include "Host/HostSocket.h"

#include <cstdint>

struct HostTlsSession;

// Runs the client handshake on connected socket s for host name hostName;
// caFile (may be null: the system's store) is a PEM file of the trusted
// authorities. Null when the handshake or the certificate check fails.
// Blocking; any thread.
HostTlsSession* HostTlsConnect(HostSocket s, const char* hostName, const char* caFile);
// Sends len bytes (all of them); len, or -1 on failure.
int32_t HostTlsSend(HostTlsSession* session, const void* data, int32_t len);
// Receives up to len bytes: the count, 0 when the peer closed, -1 on failure.
int32_t HostTlsRecv(HostTlsSession* session, void* buffer, int32_t len);
// Sends the closing alert and frees the session (null is ignored); the
// socket stays open.
void HostTlsClose(HostTlsSession* session);
