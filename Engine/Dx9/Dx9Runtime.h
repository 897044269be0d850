// Dx9Runtime: a Direct3D run time bound at run time, shared by both back
// ends: one library, one object created through its export, counted by the
// devices. `enumerate` builds the adapter table after loading and `forget`
// drops it before unloading.
#pragma once

#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Host/HostLibrary.h"

template <class Interface>
struct Dx9Runtime {
    const char* library;
    const char* exportName;
    uint32_t sdkVersion;
    const char* exceptionLine;
    void (*enumerate)(Interface* object);
    void (*forget)();
    Interface* object = nullptr;
    HHostLibrary module = nullptr;
    uint32_t refs = 0;

    // The object, loading the run time when absent; null when it cannot be
    // loaded. Not counted.
    Interface* Get()
    {
        if (!object && !Load())
            return nullptr;
        return object;
    }
    // Loads when needed and counts also a failed load; 1 when loaded.
    uint32_t Acquire()
    {
        bool loaded = Get() != nullptr;
        ++refs;
        return loaded ? 1 : 0;
    }
    // Drops a reference (one must be held); the last one unloads.
    void Release()
    {
        ED_ASSERT_MSG(refs > 0, library);
        if (--refs == 0)
            Unload();
    }

private:
    typedef Interface* (*CreateFn)(uint32_t sdkVersion);

    bool Load()
    {
        try {
            if (!module) {
                module = HostLibraryLoad(library);
                if (!module)
                    return false;
            }
            if (!object) {
                auto create = reinterpret_cast<CreateFn>(HostLibraryGetSymbol(module, exportName));
                if (!create)
                    return false;
                object = create(sdkVersion);
                if (!object)
                    return false;
            }
        } catch (...) {
            LogMsg(LOG_LEVEL_ERROR, exceptionLine);
            return false;
        }
        enumerate(object);
        return true;
    }
    void Unload()
    {
        forget();
        if (object) {
            object->Release();
            object = nullptr;
        }
        if (module) {
            HostLibraryFree(module);
            module = nullptr;
        }
    }
};
