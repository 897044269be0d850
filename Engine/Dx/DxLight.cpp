// Opcode 29: an engine light as a Direct3D light.
#include "Base/rtl/Ed.h"
#include "Engine/Dx/dxint.h"
#include "Engine/Gr/GrDdi.h"
#include "Host/Gfx/HostD3d8.h"

namespace {
// Point lights whose near range reaches this value get no falloff. It is also the ceiling for the
// range passed on, just under the square root of FLT_MAX, the largest light range Direct3D
// accepts.
constexpr float kInfinite = 1e19f;
}

static HostD3dLight8 DxLightFromRecord(const DdiSetLight* record)
{
    HostD3dLight8 light{};
    light.type = record->kind != 0 ? HOST_D3DLIGHT_POINT : HOST_D3DLIGHT_DIRECTIONAL;
    // The record stores blue, green, red.
    light.diffuse = {record->colour[2], record->colour[1], record->colour[0], 0.0f};
    light.ambient = {record->ambient[2], record->ambient[1], record->ambient[0], 0.0f};
    HostD3dVector vector{record->vector[0], record->vector[1], record->vector[2]};
    if (record->kind != 0) {
        light.position = vector;
    } else {
        ED_ASSERT_MSG(vector.x != 0.0f || vector.y != 0.0f || vector.z != 0.0f, "DxLight");
        light.direction = vector;
    }
    if (record->kind == 0 || record->rangeNear >= kInfinite) {
        light.attenuation0 = 1.0f;
        light.range = kInfinite;
    } else {
        // Only the linear term is set, so brightness falls as rangeFar / (32 d). With rangeFar 320
        // the factor is 0.1: full strength at distance 10, 1/32 at 320, where the range cuts the
        // light off.
        light.attenuation1 = 32.0f / record->rangeFar;
        light.range = record->rangeFar < kInfinite ? record->rangeFar : kInfinite;
    }
    return light;
}

uint32_t DxLightSet(DxDevice* dev, const DdiSetLight* record)
{
    ED_ASSERT_MSG(dev, "DxLight");
    if (!dev->device)
        return DDI_NO_DEVICE;
    if (dev->lost)
        return DDI_LOST;
    // The slot indexes dev->lights and is a shift count for lightMask below, so it must be checked
    // before either use.
    ED_ASSERT_MSG(record->slot < DX_LIGHT_COUNT, "DxLight");
    HostD3dLight8 light = DxLightFromRecord(record);
    DxCheckResult(dev->device->SetLight(record->slot, &light), "DxLight", __LINE__);
    dev->lights[record->slot] = light;
    dev->lightMask &= ~(1u << record->slot);
    return DDI_OK;
}
