// The Direct3D 8 half of the performance display: text textures and drawing
// on the Direct3D 8 device, over the shared core (Engine/Dx9/Dx9PerfHud).
#include <utility>

#include "Engine/Dx/DxDraw.h"
#include "Engine/Dx/DxShad.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d8.h"

namespace {

void* TextCreate(void* context, const std::vector<std::string>& rows)
{
    auto* dev = static_cast<DxDevice*>(context);
    if (!dev->device)
        return nullptr;
    const uint32_t height = PerfHudTextHeight(static_cast<uint32_t>(rows.size()));
    IHostTexture8* texture = nullptr;
    if (dev->device->CreateTexture(128, height, 1, 0, HOST_D3DFMT_A8R8G8B8, HOST_D3DPOOL_MANAGED, &texture) !=
        HOST_D3D_OK)
        return nullptr;   // its labels are drawn without a texture
    PerfHudUploadText(texture, rows);
    return texture;
}

void TextRelease(void*, void* texture)
{
    static_cast<IHostTexture8*>(texture)->Release();
}

PerfHud* HudOf(DxDevice* dev)
{
    return static_cast<PerfHud*>(dev->perfHud);
}

}   // namespace

void DxPerfHudShow(DxDevice* dev, uint32_t on)
{
    if (on && !dev->perfHud) {
        auto* hud = new PerfHud;
        hud->text = {TextCreate, TextRelease, dev};
        hud->services = &g_dxServices;
        hud->slot = dev->slot;
        dev->perfHud = hud;
    } else if (dev->perfHud) {
        DxPerfHudSetShown(dev->perfHud, on);
    }
}

void DxPerfHudDestroy(DxDevice* dev)
{
    if (dev->perfHud)
        PerfHudDestroy(static_cast<PerfHud*>(std::exchange(dev->perfHud, nullptr)));
}

void DxPerfHudDraw(DxDevice* dev)
{
    PerfHud* hud = HudOf(dev);
    IHostDevice8* d = dev->device;
    if (!hud || !hud->on || !d || dev->lost)
        return;
    // The display draws with the default stage and blend states and its
    // own vertex format; the next draw sets its format or shader again.
    DxShadResetState(dev);
    DxDrawForgetVertexShaderValue(dev);
    IHostSurface8* back = nullptr;
    if (d->GetBackBuffer(0, HOST_D3DBACKBUFFER_TYPE_MONO, &back) != HOST_D3D_OK || !back)
        return;
    HostD3dSurfaceDesc8 desc{};
    HostD3d8SurfaceDesc(back, &desc);
    back->Release();
    PerfHudPanel* panel = PerfHudPrepare(hud, desc.width, desc.height);
    if (!panel)
        return;
    PerfHudDrawPanel(d, panel, [d](uint32_t fvf) { d->SetVertexShader(fvf); });
}

void DxPerfHudRelease(DxDevice* dev, uint32_t graphId)
{
    if (dev->perfHud)
        PerfHudRelease(HudOf(dev), graphId);
}

uint32_t DxPerfHudAddValues(DxDevice* dev, const DdiPerfGraph* record)
{
    if (dev->perfHud)
        PerfHudAddValues(HudOf(dev), record->graphId, record->values);
    return DDI_OK;
}

void DxPerfHudStepPage(DxDevice* dev, bool backward)
{
    DxPerfHudOnKey(dev->perfHud, backward ? 1 : 0);
}

void DxPerfHudKey(DxDevice* dev, uint32_t key)
{
    DxPerfHudOnChar(dev->perfHud, key);
}
