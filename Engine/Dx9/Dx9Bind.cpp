#include "Engine/Dx9/Dx9Bind.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx9/Dx9Enum.h"
#include "Host/Gfx/HostD3d9.h"
#include "Host/HostLibrary.h"

namespace {

// Direct3D 9's SDK version.
constexpr uint32_t kSdkVersion = 32;

typedef IHostDirect3D9* (*Direct3DCreate9Fn)(uint32_t sdkVersion);

struct Dx9BindState {
    IHostDirect3D9* d3d = nullptr;
    HHostLibrary module = nullptr;
    uint32_t refs = 0;
};
Dx9BindState g_bind;

bool Dx9BindLoad()
{
    try {
        if (!g_bind.module) {
            g_bind.module = HostLibraryLoad("d3d9.dll");
            if (!g_bind.module)
                return false;
        }
        if (!g_bind.d3d) {
            auto create = reinterpret_cast<Direct3DCreate9Fn>(HostLibraryGetSymbol(g_bind.module, "Direct3DCreate9"));
            if (!create)
                return false;
            g_bind.d3d = create(kSdkVersion);
            if (!g_bind.d3d)
                return false;
        }
    } catch (...) {
        LogMsg(2, "Direct3D9 initialization exception caught");
        return false;
    }
    Dx9EnumAdapters(g_bind.d3d);
    return true;
}

void Dx9BindUnload()
{
    Dx9EnumFree();
    if (g_bind.d3d) {
        g_bind.d3d->Release();
        g_bind.d3d = nullptr;
    }
    if (g_bind.module) {
        HostLibraryFree(g_bind.module);
        g_bind.module = nullptr;
    }
}

}   // namespace

IHostDirect3D9* Dx9BindGet()
{
    if (!g_bind.d3d && !Dx9BindLoad())
        return nullptr;
    return g_bind.d3d;
}

uint32_t Dx9BindAcquire()
{
    bool loaded = Dx9BindGet() != nullptr;
    ++g_bind.refs;
    return loaded ? 1 : 0;
}

void Dx9BindRelease()
{
    ED_ASSERT_MSG(g_bind.refs > 0, "Dx9Bind");
    if (--g_bind.refs == 0)
        Dx9BindUnload();
}

uint32_t Dx9BindRefCount()
{
    return g_bind.refs;
}
