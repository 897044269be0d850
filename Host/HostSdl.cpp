// SDL2 loaded at run time (see HostSdl.h).
//
// The library is opened once and never closed (only a library that lacks
// a function is closed again): SDL keeps threads and
// connections (X11, D-Bus) whose code must stay mapped to the end of the
// process, and the leak checker needs the library's symbols at exit.
#include "Host/HostSdl.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

struct SdlLoad {
    std::once_flag once;
    const HostSdlApi* api = nullptr;
};

// Set before the library is first opened, never cleared.
std::atomic<bool> gLoadStarted {false};

SdlLoad& Load()
{
    alignas(SdlLoad) static unsigned char storage[sizeof(SdlLoad)];
    static SdlLoad* const load = new (storage) SdlLoad();
    return *load;
}

} // namespace

HostSdlApi* HostSdlOpen(const char* library)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        std::fprintf(stderr, "[Sdl] cannot load %s: %s\n", library, error != nullptr ? error : "unknown error");
        return nullptr;
    }
    auto* api = new HostSdlApi();
    const char* missing = nullptr;   // the first function not found
#define HOST_SDL_FIND(member, symbol)                                              \
    api->member = reinterpret_cast<decltype(api->member)>(dlsym(handle, #symbol)); \
    if (api->member == nullptr && missing == nullptr)                              \
        missing = #symbol;
    HOST_SDL_FUNCTIONS(HOST_SDL_FIND)
#undef HOST_SDL_FIND
    if (missing != nullptr) {
        std::fprintf(stderr, "[Sdl] %s has no %s: the desktop stays off\n", library, missing);
        delete api;
        dlclose(handle);
        return nullptr;
    }
    return api;
}

const HostSdlApi* HostSdlLoad()
{
    SdlLoad& load = Load();
    std::call_once(load.once, [&load] {
        gLoadStarted.store(true, std::memory_order_release);
        load.api = HostSdlOpen(kHostSdlLibrary);
    });
    return load.api;
}

bool HostSdlLoadStarted()
{
    return gLoadStarted.load(std::memory_order_acquire);
}

const HostSdlApi& HostSdl()
{
    return *Load().api;
}
