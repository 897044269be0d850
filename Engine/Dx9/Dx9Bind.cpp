/*
 * Forwards the process-wide Direct3D 9 functions to one static Dx9Runtime, so all callers share
 * the same object and reference count, with the adapter table functions handed in as its hooks.
 */
#include "Engine/Dx9/Dx9Bind.h"

#include "Engine/Dx9/Dx9Enum.h"
#include "Engine/Dx9/Dx9Runtime.h"
#include "Host/Gfx/HostD3d9.h"

namespace {

// Direct3D 9's SDK version is 32.
Dx9Runtime<IHostDirect3D9> g_bind{"d3d9.dll", "Direct3DCreate9", 32, "Direct3D9 initialization exception caught",
                                  Dx9EnumAdapters, Dx9EnumFree};

}   // namespace

IHostDirect3D9* Dx9BindGet()
{
    return g_bind.Get();
}

uint32_t Dx9BindAcquire()
{
    return g_bind.Acquire();
}

void Dx9BindRelease()
{
    g_bind.Release();
}

uint32_t Dx9BindRefCount()
{
    return g_bind.refs;
}
