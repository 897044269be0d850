#include "Engine/Dx/DxBind.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/DxEnum.h"
#include "Host/Gfx/HostD3d8.h"
#include "Host/HostLibrary.h"

namespace {

// Direct3D 8's SDK version.
constexpr uint32_t kSdkVersion = 120;

typedef IHostDirect3D8* (*Direct3DCreate8Fn)(uint32_t sdkVersion);

struct Binding {
    IHostDirect3D8* d3d = nullptr;
    HHostLibrary module = nullptr;
    uint32_t refs = 0;
};
Binding g_bind;

bool DxBindLoad()
{
    try {
        if (!g_bind.module) {
            g_bind.module = HostLibraryLoad("d3d8.dll");
            if (!g_bind.module)
                return false;
        }
        if (!g_bind.d3d) {
            auto create = reinterpret_cast<Direct3DCreate8Fn>(HostLibraryGetSymbol(g_bind.module, "Direct3DCreate8"));
            if (!create)
                return false;
            g_bind.d3d = create(kSdkVersion);
            if (!g_bind.d3d)
                return false;
        }
    } catch (...) {
        LogMsg(2, "Direct3D initialization exception caught");
        return false;
    }
    DxEnumAdapters();
    return true;
}

void DxBindUnload()
{
    DxEnumFree();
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

IHostDirect3D8* DxBindGet()
{
    if (!g_bind.d3d && !DxBindLoad())
        return nullptr;
    return g_bind.d3d;
}

uint32_t DxBindAddRef()
{
    bool loaded = DxBindGet() != nullptr;
    ++g_bind.refs;
    return loaded ? 1 : 0;
}

void DxBindRelease()
{
    ED_ASSERT_MSG(g_bind.refs > 0, "DxBind");
    if (--g_bind.refs == 0)
        DxBindUnload();
}

uint32_t DxBindRefCount()
{
    return g_bind.refs;
}
