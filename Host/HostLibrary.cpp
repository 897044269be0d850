// Shared libraries through the dynamic loader (see HostLibrary.h).
#include "Host/HostLibrary.h"

#include <dlfcn.h>

#include <cstdio>

namespace {
thread_local char tlsError[512] = "";

void RecordError()
{
    const char* text = dlerror();
    std::snprintf(tlsError, sizeof(tlsError), "%s", text != nullptr ? text : "");
}
} // namespace

HHostLibrary HostLibraryLoad(const char* path)
{
    if (path == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        RecordError();
        HostSetLastError(126);   // ERROR_MOD_NOT_FOUND
        return nullptr;
    }
    tlsError[0] = '\0';
    return static_cast<HHostLibrary>(handle);
}

void* HostLibraryGetSymbol(HHostLibrary library, const char* name)
{
    if (library == nullptr || name == nullptr)
        return nullptr;
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) {
        RecordError();
        HostSetLastError(127);   // ERROR_PROC_NOT_FOUND
    }
    return address;
}

bool HostLibraryFree(HHostLibrary library)
{
    if (library == nullptr)
        return false;
    if (dlclose(library) != 0) {
        RecordError();
        return false;
    }
    return true;
}

const char* HostLibraryLastError()
{
    return tlsError;
}
