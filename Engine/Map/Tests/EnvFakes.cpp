// The recording fakes' definitions (EnvFakes.h). Lights and zones are live
// handles of a plain object, so the environment's closing of them is real.
#include "Engine/Map/Tests/EnvFakes.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Model/ModelView.h"

namespace {

class FakeObject : public CRefCounted {};

HHandle Make(const char16_t* type)
{
    return HandleCreate(new FakeObject, type, 0, nullptr, nullptr);
}

envfake::Call& Record(const char* name, HHandle h = nullptr)
{
    envfake::g_calls.push_back(envfake::Call{});
    envfake::Call& c = envfake::g_calls.back();
    c.name = name;
    c.handle = h;
    return c;
}

} // namespace

HGrLight GrLightCreate(uint32_t kind, uint32_t colour, float intensity)
{
    const HHandle h = Make(u"HGrLight");
    envfake::Call& c = Record("GrLightCreate", h);
    c.word = colour;
    c.a = intensity;
    c.extra = kind;
    return h;
}

HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t kind, uint32_t colour, float intensity)
{
    const HHandle h = Make(u"HGrLight");
    envfake::Call& c = Record("GrLightCreateInZone", h);
    c.word = colour;
    c.a = intensity;
    c.extra = kind;
    c.zone = zone;
    return h;
}

void GrLightSetColor(HGrLight light, uint32_t colour, float intensity)
{
    envfake::Call& c = Record("GrLightSetColor", light);
    c.word = colour;
    c.a = intensity;
}

void GrLightSetAltColor(HGrLight light, uint32_t colour, float intensity)
{
    envfake::Call& c = Record("GrLightSetAltColor", light);
    c.word = colour;
    c.a = intensity;
}

void GrLightSetRange(HGrLight light, float rangeNear, float rangeFar)
{
    envfake::Call& c = Record("GrLightSetRange", light);
    c.a = rangeNear;
    c.b = rangeFar;
}

void GrLightSetDirection(HGrLight light, const Vec3& direction, uint32_t throughTransform)
{
    envfake::Call& c = Record("GrLightSetDirection", light);
    c.v = direction;
    c.extra = throughTransform;
}

void GrLightSetPosition(HGrLight light, const Vec3& position, uint32_t throughTransform)
{
    envfake::Call& c = Record("GrLightSetPosition", light);
    c.v = position;
    c.extra = throughTransform;
}

HGrLightZone GrLightZoneCreate(uint32_t flags)
{
    const HHandle h = Make(u"HGrLightZone");
    Record("GrLightZoneCreate", h).word = flags;
    return h;
}

void GrLightZoneSetCurrent(HGrLightZone zone)
{
    Record("GrLightZoneSetCurrent", zone);
}

void GrLightZoneResetCurrent()
{
    Record("GrLightZoneResetCurrent");
}

void GrLightZoneSetBounds(HGrLightZone zone, const GrRectF& rect, uint32_t cellsPerSide)
{
    envfake::Call& c = Record("GrLightZoneSetBounds", zone);
    c.word = cellsPerSide;
    c.v = {rect.x0, rect.y0, rect.x1};
    c.c = rect.y1;
}

bool GrDeviceExists()
{
    return envfake::g_device;
}

void GrDeviceSetFog(HGrDevice, const uint32_t* colour, float start, float end)
{
    envfake::Call& c = Record("GrDeviceSetFog");
    c.word = *colour;
    c.a = start;
    c.b = end;
}

void GrDeviceSetFadeRange(HGrDevice, float fadeNear, float fadeFar)
{
    envfake::Call& c = Record("GrDeviceSetFadeRange");
    c.a = fadeNear;
    c.b = fadeFar;
}

void PostProcSetParams(uint32_t variant, float bloomBase)
{
    envfake::Call& c = Record("PostProcSetParams");
    c.word = variant;
    c.a = bloomBase;
}

void PostProcSetDefaultTint(uint32_t colour, float strength, float saturation)
{
    envfake::Call& c = Record("PostProcSetDefaultTint");
    c.word = colour;
    c.a = strength;
    c.b = saturation;
}

void PostProcUpdate(float dt)
{
    Record("PostProcUpdate").a = dt;
}

void PostProcReset()
{
    Record("PostProcReset");
}

void ModelSetWind(const Vec3& wind)
{
    Record("ModelSetWind").v = wind;
}
