/*
 * Plain calls forward to a single file-wide Dx9Runtime, which holds the Direct3D 8 object and its
 * reference count; its two hooks build and free the adapter list.
 */
#include "Engine/Dx/DxBind.h"

#include "Engine/Dx/DxEnum.h"
#include "Engine/Dx9/Dx9Runtime.h"
#include "Host/Gfx/HostD3d8.h"

namespace {

void Enumerate(IHostDirect3D8*)
{
    DxEnumAdapters();
}

// Direct3D 8's SDK version is 120.
Dx9Runtime<IHostDirect3D8> g_bind{"d3d8.dll", "Direct3DCreate8", 120, "Direct3D initialization exception caught",
                                  Enumerate, DxEnumFree};

}   // namespace

IHostDirect3D8* DxBindGet()
{
    return g_bind.Get();
}

uint32_t DxBindAddRef()
{
    return g_bind.Acquire();
}

void DxBindRelease()
{
    g_bind.Release();
}

uint32_t DxBindRefCount()
{
    return g_bind.refs;
}
