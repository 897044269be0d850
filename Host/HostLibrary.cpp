// Shared libraries through the dynamic loader, and built-in modules (see
// HostLibrary.h).
//
// A built-in module is a record in a fixed table; its handle is the record's
// address, which the dynamic loader can never return, so every call tells
// the two kinds apart by looking the handle up in the table. Built-in
// modules are never unloaded: Free only counts references down.
#include "Host/HostLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// Text behind HostLibraryLastError, one buffer per thread. A successful Load empties it, while a
// successful symbol lookup or Free leaves the earlier text in place. The returned pointer is this
// buffer itself, so a later failure on the same thread changes what it points to.
thread_local char tlsError[512] = "";

void RecordError()
{
    // dlerror hands out its message and clears it, so it is called once and the result kept.
    const char* text = dlerror();
    std::snprintf(tlsError, sizeof(tlsError), "%s", text != nullptr ? text : "");
}

constexpr size_t kMaxBuiltins = 16;
constexpr size_t kBuiltinNameSize = 64;

struct Builtin {
    // An empty name marks a free slot. Names are never cleared, so a record stays put and its
    // address stays good as a handle.
    char name[kBuiltinNameSize] = "";   // lower case, with ".dll"
    const HostLibraryExport* exports = nullptr;
    size_t count = 0;
    // False while only HostLibrarySetBuiltinState has made the record; Load then passes it by.
    bool registered = false;
    HostLibraryBuiltinState state = HOST_LIBRARY_BUILTIN_PRESENT;
    uint32_t references = 0;
};

struct Builtins {
    std::mutex lock;
    Builtin table[kMaxBuiltins];
};

Builtins& TheBuiltins()
{
    // Built in static storage and never destroyed, so exit handlers and static destructors can
    // still call in here.
    alignas(Builtins) static unsigned char storage[sizeof(Builtins)];
    static Builtins* const builtins = new (storage) Builtins();
    return *builtins;
}

// The module name of a path as the built-in table keeps it: no folder, lower
// case, ".dll" added when there is no extension. False when it cannot be one.
bool BuiltinKey(const char* path, char (&key)[kBuiltinNameSize])
{
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    const size_t length = std::strlen(base);
    // The 5 bytes are ".dll" and the terminator, required even if the name has an extension: 59
    // characters pass (59 + 5 = 64), 60 do not. A path ending in a slash has length 0.
    if (length == 0 || length + 5 > kBuiltinNameSize)
        return false;
    // Runs to length inclusive to copy the terminator, which strchr and strcat below depend on.
    for (size_t i = 0; i <= length; ++i) {
        const char c = base[i];
        key[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    // Any dot counts as an extension: "C:\Sys\D3D9" gives "d3d9.dll", but "libx.so.1" stays as it
    // is.
    if (std::strchr(key, '.') == nullptr)
        std::strcat(key, ".dll");
    return true;
}

Builtin* FindBuiltin(Builtins& b, const char* key)
{
    for (Builtin& m : b.table)
        if (m.name[0] != '\0' && std::strcmp(m.name, key) == 0)
            return &m;
    return nullptr;
}

// The caller holds the lock, so the search and the claim of a slot are one step. Null means all 16
// slots are taken.
Builtin* FindOrAddBuiltin(Builtins& b, const char* key)
{
    if (Builtin* m = FindBuiltin(b, key))
        return m;
    for (Builtin& m : b.table) {
        if (m.name[0] == '\0') {
            std::snprintf(m.name, sizeof m.name, "%s", key);
            return &m;
        }
    }
    return nullptr;
}

// The built-in record behind a handle, or null for a dynamic loader handle.
Builtin* BuiltinOfHandle(Builtins& b, HHostLibrary library)
{
    // Only addresses are compared; the handle is never dereferenced, as it may belong to the
    // dynamic loader.
    for (Builtin& m : b.table)
        if (reinterpret_cast<HHostLibrary>(&m) == library)
            return &m;
    return nullptr;
}

} // namespace

namespace {

HHostLibrary Load(const char* path, bool builtinOnly)
{
    if (path == nullptr) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    char key[kBuiltinNameSize];
    // A name that cannot be a key is no error here: the unchanged path goes on to dlopen.
    if (BuiltinKey(path, key)) {
        Builtins& b = TheBuiltins();
        std::lock_guard<std::mutex> guard(b.lock);
        if (Builtin* m = FindBuiltin(b, key); m != nullptr && m->registered) {
            // Fails at once instead of trying dlopen, so a real file of that name cannot stand in
            // for the module.
            if (m->state == HOST_LIBRARY_BUILTIN_ABSENT) {
                std::snprintf(tlsError, sizeof tlsError, "%s: module not found", path);
                HostSetLastError(126);   // ERROR_MOD_NOT_FOUND
                return nullptr;
            }
            m->references++;
            tlsError[0] = '\0';
            return reinterpret_cast<HHostLibrary>(m);
        }
    }
    if (builtinOnly) {
        std::snprintf(tlsError, sizeof tlsError, "%s: no built-in module of that name", path);
        HostSetLastError(126);   // ERROR_MOD_NOT_FOUND
        return nullptr;
    }
    // The table lock is released by now. Initialisers run by dlopen may register built-in modules,
    // which would deadlock on the non-recursive mutex.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        RecordError();
        HostSetLastError(126);   // ERROR_MOD_NOT_FOUND
        return nullptr;
    }
    tlsError[0] = '\0';
    return static_cast<HHostLibrary>(handle);
}

} // namespace

HHostLibrary HostLibraryLoad(const char* path)
{
    return Load(path, false);
}

HHostLibrary HostLibraryLoadBuiltin(const char* name)
{
    return Load(name, true);
}

void* HostLibraryGetSymbol(HHostLibrary library, const char* name)
{
    if (library == nullptr || name == nullptr)
        return nullptr;
    {
        Builtins& b = TheBuiltins();
        std::lock_guard<std::mutex> guard(b.lock);
        if (Builtin* m = BuiltinOfHandle(b, library)) {
            // Any other state skips the search and fails below, even for handles loaded before the
            // state changed.
            if (m->state == HOST_LIBRARY_BUILTIN_PRESENT)
                for (size_t i = 0; i < m->count; ++i)
                    if (std::strcmp(m->exports[i].name, name) == 0)
                        return m->exports[i].address;
            std::snprintf(tlsError, sizeof tlsError, "%s: no export %s", m->name, name);
            HostSetLastError(127);   // ERROR_PROC_NOT_FOUND
            return nullptr;
        }
    }
    // Drops any stale message, so RecordError reports this lookup only.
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
    {
        Builtins& b = TheBuiltins();
        std::lock_guard<std::mutex> guard(b.lock);
        if (Builtin* m = BuiltinOfHandle(b, library)) {
            // More frees than loads fail without setting an error text. At zero the record
            // remains, and the handle still finds symbols.
            if (m->references == 0)
                return false;
            m->references--;
            return true;
        }
    }
    // Also outside the lock, since destructors run by dlclose may call back into these functions.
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

void HostLibraryRegisterBuiltin(const char* name, const HostLibraryExport* exports, size_t count)
{
    char key[kBuiltinNameSize];
    if (name == nullptr || !BuiltinKey(name, key))
        return;
    Builtins& b = TheBuiltins();
    std::lock_guard<std::mutex> guard(b.lock);
    Builtin* m = FindOrAddBuiltin(b, key);
    if (m == nullptr) {
        std::fprintf(stderr, "[Library] too many built-in modules: %s not registered\n", name);
        return;
    }
    // Replaced in place, keeping state and references, so handles already given out see the new
    // exports.
    m->exports = exports;
    // A null table counts as empty, which keeps the symbol loop from reading it.
    m->count = exports != nullptr ? count : 0;
    m->registered = true;
}

bool HostLibrarySetBuiltinState(const char* name, HostLibraryBuiltinState state)
{
    char key[kBuiltinNameSize];
    if (name == nullptr || !BuiltinKey(name, key))
        return false;
    Builtins& b = TheBuiltins();
    std::lock_guard<std::mutex> guard(b.lock);
    // May claim a slot for a module not yet registered; registration later finds the same record.
    Builtin* m = FindOrAddBuiltin(b, key);
    if (m == nullptr)
        return false;
    m->state = state;
    return true;
}
