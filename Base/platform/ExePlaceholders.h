// Services of the socket and host-lookup layers that the executive's
// shutdown calls but that are not built yet. Each is a placeholder that
// logs once and does nothing (there is no thread to end); the work that
// builds the socket layer and the host lookups replaces it with the real
// function and removes it from here.
#pragma once

#include <cstdint>

// Ends the socket thread "W9xSock" (called when the worker pool stops).
void SocketQuit();
// Ends the host-lookup thread "ExeLookup", waiting at most timeoutMs
// (called by the executive's exit-time shutdown).
void AddrLookupShutdown(uint32_t timeoutMs);
