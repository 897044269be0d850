// Internal to Host/: the asynchronous-select engine behind
// HostWsaAsyncSelect (HostSocket.h). One thread, "HostSelect", waits on an
// epoll set and turns socket readiness into the FD_* messages posted to the
// windows that asked for them; the socket calls tell it what they did, so
// that it applies Windows Sockets' re-enabling rules. All functions are
// thread-safe; fd is the socket's descriptor.
#pragma once

#include "Host/HostWindow.h"

#include <cstdint>

// WSAAsyncSelect: records (or with events 0 cancels) the selection of fd.
// The descriptor must already be non-blocking. False when the engine could
// not start (errno tells why).
bool HostSelectSet(int fd, HHostWnd wnd, uint32_t message, uint32_t events);
// Whether fd has a selection (its socket calls then report to the engine).
bool HostSelectIsSelected(int fd);
// closesocket: forgets fd; nothing is posted for it afterwards. Call
// before the descriptor is closed.
void HostSelectForget(int fd);
// connect returned: error 0 (connected at once), EINPROGRESS (pending) or
// another errno of a connect that failed at once (reported as FD_CONNECT
// with that error, as Windows completes it).
void HostSelectConnectStarted(int fd, int error);
// A recv was made: FD_READ is enabled again.
void HostSelectRecvDone(int fd);
// A send failed with EWOULDBLOCK: FD_WRITE is enabled again.
void HostSelectSendBlocked(int fd);
// The result of the last asynchronous connect as a Windows Sockets error
// (0 = connected); false when no connect of fd has completed through the engine.
bool HostSelectConnectResult(int fd, int32_t* error);

// Maps an errno value to the Windows Sockets error code.
int32_t HostSocketErrorFromErrno(int error);
