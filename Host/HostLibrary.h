// Run-time loading of shared libraries. Stands for LoadLibrary,
// GetProcAddress and FreeLibrary.
//
// Besides files, the loader answers for built-in modules: system libraries
// of Windows that the Host itself provides ("d3d9.dll", "d3d8.dll",
// "ddraw.dll"), registered by the Host area that implements them, so a
// caller's LoadLibrary/GetProcAddress binding code runs as written.
//
// Differences from Windows: a file path names a shared object (".so");
// symbols are bound when the library is loaded (a missing one makes the
// load fail), and the library's symbols stay private to it (not offered to
// libraries loaded later). Built-in names match without ASCII case and
// without a folder, with or without ".dll".
#pragma once

#include "Host/HostTypes.h"

#include <cstddef>

struct HostLibrary;
typedef HostLibrary* HHostLibrary;

// Loads the library (running its static initialisers) or adds a reference to
// it when already loaded; null on failure (see HostLibraryLastError; the
// Windows error is 126 for a missing module). A built-in module of that name
// is taken before any file. Thread-safe.
HHostLibrary HostLibraryLoad(const char* path);
// Loads only a built-in module of that name, never a file (no search path
// is walked): null (126) when none is registered. For third-party modules
// the program ships no file of. Thread-safe.
HHostLibrary HostLibraryLoadBuiltin(const char* name);
// Address of an exported symbol, or null (error 127) when the library
// exports none of that name. Thread-safe.
void* HostLibraryGetSymbol(HHostLibrary library, const char* name);
// Drops a reference; the last one unloads the library (running its exit
// handlers and static destructors). False on failure. Thread-safe.
bool HostLibraryFree(HHostLibrary library);
// Text of the calling thread's last loading error ("" when none).
const char* HostLibraryLastError();

// An export of a built-in module.
struct HostLibraryExport {
    const char* name;
    void* address;
};
// Registers (or replaces) the built-in module `name` ("d3d9.dll") with its
// exports; the table and the strings must outlive the process. Thread-safe.
void HostLibraryRegisterBuiltin(const char* name, const HostLibraryExport* exports, size_t count);

// Test switches of a built-in module.
enum HostLibraryBuiltinState : uint32_t {
    HOST_LIBRARY_BUILTIN_PRESENT = 0,          // loads and exports as registered
    HOST_LIBRARY_BUILTIN_ABSENT = 1,           // the load fails as for a missing file (126)
    HOST_LIBRARY_BUILTIN_EXPORT_MISSING = 2,   // loads, but every export lookup fails (127)
};
// Sets a built-in module's switch, also before the module is registered
// (kept across a later registration); false when the name cannot be a
// built-in one (too long) or the table is full. Thread-safe.
bool HostLibrarySetBuiltinState(const char* name, HostLibraryBuiltinState state);
