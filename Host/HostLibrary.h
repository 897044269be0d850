// Run-time loading of shared libraries. Stands for LoadLibrary,
// GetProcAddress and FreeLibrary.
//
// Differences from Windows: the path names a shared object (".so"); symbols
// are bound when the library is loaded (a missing one makes the load fail),
// and the library's symbols stay private to it (not offered to libraries
// loaded later).
#pragma once

#include "Host/HostTypes.h"

struct HostLibrary;
typedef HostLibrary* HHostLibrary;

// Loads the library (running its static initialisers) or adds a reference to
// it when already loaded; null on failure (see HostLibraryLastError).
HHostLibrary HostLibraryLoad(const char* path);
// Address of an exported symbol, or null when the library exports none of that name.
void* HostLibraryGetSymbol(HHostLibrary library, const char* name);
// Drops a reference; the last one unloads the library (running its exit
// handlers and static destructors). False on failure.
bool HostLibraryFree(HHostLibrary library);
// Text of the calling thread's last loading error ("" when none).
const char* HostLibraryLastError();
