// Start-up and ordered shutdown of the platform, and its shutdown hooks.
//
// At load the platform allocates the wait mark and starts Windows Sockets
// (version 2.2 exactly; anything else is a fatal error). PlatformInit starts
// it on first use (the thread pools and their wake-up thread) and registers
// the unload path with the exit list; PlatformShutdown stops it once, in
// order. After shutdown it cannot be started again.
#pragma once

#include <cstdint>

// Platform states.
enum : uint32_t {
    PLATFORM_NOT_STARTED = 0,
    PLATFORM_RUNNING = 1,
    PLATFORM_SHUTTING_DOWN = 2,
    PLATFORM_SHUT_DOWN = 3,
};

// Starts the platform once (state 0 to 1); costs one load when it runs.
// After shutdown it logs "PlatformInit: attempt to reinitialize after
// shutdown" and does nothing else. Thread-safe.
void PlatformInit();
// Shuts the platform down (state 1 to 3): runs the shutdown hooks, closes
// the files, stops the sockets, the host-name lookups, the change monitor
// and the thread pools. A concurrent caller returns only at state 3; does
// nothing before start-up or after shutdown. Thread-safe.
void PlatformShutdown();
uint32_t PlatformGetState();

typedef void (*PlatformShutdownHook)();
// Registers a hook that the shutdown runs once, in the order added.
void PlatformAddShutdownHook(PlatformShutdownHook hook);
// Runs the hooks registered so far, each once in order, and forgets them.
void PlatformRunShutdownHooks();

// The load-time start-up: the wait mark, then Windows Sockets 2.2. A failed
// start-up ("WSAStartup %#x") or another version ("WSA version %#x") is a
// fatal error. Run by the library's static initialisers.
void PlatformStartup();
// The unload path: PlatformShutdown, Windows Sockets clean-up, the wait mark
// freed. Runs once, from the exit list or at unload.
void PlatformUnload();

// The services the platform starts and stops, each in its own module.
void ThreadPoolsCreate();       // the pools and their wake-up thread
void ThreadPoolsDestroy();      // stops the pools and waits for their threads
void FileShutdown();            // closes every asynchronous file
void SocketShutdown();          // stops the socket layer
void AddressLookupShutdown();   // stops the host-name lookup thread
void ChangeMonitorShutdown();   // stops the change monitor
