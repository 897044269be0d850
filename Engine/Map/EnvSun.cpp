// EnvSun: the sun light set (three directional lights in three zones) and
// the map lights of the Light chunk. The built engine's light creation sets
// the light's colour; the second colour a light is created with is set
// right after with GrLightSetAltColor, so both triples hold what the sun
// light group names.
#include "Engine/Map/EnvSun.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Engine/Map/EnvGr.h"

namespace {

// Turns sun settings and a map's light table into lights of the graphics engine. EnvSunCreate
// builds the handles of an EnvSunSet, EnvSunUpdate then sends them only what differs between two
// groups and re-aims the fill light, and EnvSunDestroy closes them. EnvHasLights decides whether
// lights are made; without them the set's handles stay null, which EnvSunUpdate takes as the sign
// to stop after storing the direction. MapLightsImport checks a chunk's header and size before
// decoding, and MapLightsDestroy releases what it built.
constexpr uint8_t kWhite[3] = {255, 255, 255};
constexpr float kFillShare = 0.35f;
constexpr uint32_t kLightZoneFactor = 32;
// Three position words, two range words, three colour bytes and one intensity byte: 12 + 8 + 3 + 1
// = 24.
constexpr uint32_t kLightEntryBytes = 24;
// Four magic bytes, one version byte and a two-byte light count.
constexpr uint32_t kLightHeaderBytes = 7;

bool SameColour(const uint8_t a[3], const uint8_t b[3])
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Nulls the handle after closing it, so closing the same field twice does nothing the second time.
void Close(HHandle* h)
{
    if (*h)
        HandleClose(*h);
    *h = nullptr;
}

// Built byte by byte, low byte first, so the source needs no alignment and the host's byte order
// does not matter.
uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A directional light with its second colour, colour and direction.
HHandle SunLight(HHandle zone, const EnvSunLight& g, const Vec3& direction)
{
    const uint32_t second = EnvColourWord(g.colour2);
    const HHandle light = zone ? GrLightCreateInZone(zone, GR_LIGHT_DIRECTIONAL, second, g.intensity2)
                               : GrLightCreate(GR_LIGHT_DIRECTIONAL, second, g.intensity2);
    // The main colour must be set after creation, because creation leaves the second colour in its
    // place.
    GrLightSetAltColor(light, second, g.intensity2);
    GrLightSetDirection(light, direction, 0);
    GrLightSetColor(light, EnvColourWord(g.colour), g.intensity);
    return light;
}

} // namespace

bool EnvHasLights()
{
    // The names without parentheses test whether each function is linked; PropIsInteractive is
    // called only once they all are.
    return GrLightCreate && GrLightCreateInZone && GrLightSetColor && GrLightSetAltColor && GrLightSetRange &&
           GrLightSetDirection && GrLightSetPosition && GrLightZoneCreate && GrLightZoneSetCurrent &&
           GrLightZoneResetCurrent && GrLightZoneSetBounds && PropIsInteractive();
}

bool EnvHasDevice()
{
    // The address is tested first and the function called last, so an unlinked GrDeviceExists is
    // not called.
    return GrDeviceExists && GrDeviceSetFog && GrDeviceSetFadeRange && GrDeviceExists();
}

bool EnvHasPostProc()
{
    return PostProcSetParams && PostProcSetDefaultTint && PostProcUpdate && PostProcReset;
}

Vec3 EnvSunDirection(float angle)
{
    // A unit vector in the x-z plane: angle 0 gives (1, 0, 0), and pi/2 gives (0, 0, 1), straight
    // down since up is -z.
    return {std::cos(angle), 0.0f, std::sin(angle)};
}

uint32_t EnvColourWord(const uint8_t rgb[3])
{
    // Alpha is fixed at 255: {255, 128, 0} becomes 0xFFFF8000.
    return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
}

Vec3 EnvFillDirection(const Vec3& c)
{
    float x = c.y, y = -c.x;
    const float z = 0.0f;
    const float length = std::sqrt(x * x + y * y);
    // A vertical view has no horizontal axis: the rotation degenerates to a
    // scaling of -c, which the light normalises.
    if (length > 0.0f) {
        x /= length;
        y /= length;
    } else {
        x = y = 0.0f;
    }
    // The axis-angle rotation matrix with s and q as the sine and cosine of 60 degrees. For c =
    // (1, 0, 0) the axis is (0, -1, 0) and the result (-0.5, 0, 0.866): back against the view and
    // downwards.
    const float s = std::sin(float(M_PI) / 3.0f), q = std::cos(float(M_PI) / 3.0f), t = 1.0f - q;
    const Vec3 v = {-c.x, -c.y, -c.z};
    return {(q + t * x * x) * v.x + (t * x * y + s * z) * v.y + (t * x * z - s * y) * v.z,
            (t * x * y - s * z) * v.x + (q + t * y * y) * v.y + (t * y * z + s * x) * v.z,
            (t * x * z + s * y) * v.x + (t * y * z - s * x) * v.y + (q + t * z * z) * v.z};
}

void EnvSunCreate(EnvSunSet* set, const float rect[4], const EnvSunLight& g)
{
    // Set before the check for lights, so the direction is valid even where no light can be made.
    set->direction = EnvSunDirection(g.angle);
    if (!EnvHasLights())
        return;
    set->sun = SunLight(nullptr, g, set->direction);
    set->fillZone = GrLightZoneCreate(0);
    const uint32_t white = EnvColourWord(kWhite);
    // The fill light is white at 0.35 of the second intensity, 35 for 100. It gets no direction
    // here; the first EnvSunUpdate aims it.
    set->fill = GrLightCreateInZone(set->fillZone, GR_LIGHT_DIRECTIONAL, white, g.intensity2 * kFillShare);
    GrLightSetAltColor(set->fill, white, g.intensity2 * kFillShare);
    set->sunZone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    set->sunCopy = SunLight(set->sunZone, g, set->direction);
    const GrRectF bounds = {rect[0], rect[1], rect[2], rect[3]};
    GrLightZoneSetBounds(nullptr, bounds, kLightZoneFactor);
}

void EnvSunUpdate(EnvSunSet* set, const Vec3& view, const EnvSunLight& previous, const EnvSunLight& next)
{
    // The previous group must be the one last applied, since a value equal in both groups is not
    // sent again.
    const Vec3 direction = EnvSunDirection(next.angle);
    set->direction = direction;
    if (!set->sun)
        return;
    if (!SameColour(previous.colour2, next.colour2) || previous.intensity2 != next.intensity2) {
        const uint32_t second = EnvColourWord(next.colour2);
        GrLightSetAltColor(set->sun, second, next.intensity2);
        // The sun and its copy get the same values in every branch, or objects in the exclusive
        // zone would be lit differently from the rest.
        GrLightSetAltColor(set->sunCopy, second, next.intensity2);
        GrLightSetAltColor(set->fill, EnvColourWord(kWhite), next.intensity2 * kFillShare);
    }
    if (!SameColour(previous.colour, next.colour) || previous.intensity != next.intensity) {
        const uint32_t colour = EnvColourWord(next.colour);
        GrLightSetColor(set->sun, colour, next.intensity);
        GrLightSetColor(set->sunCopy, colour, next.intensity);
    }
    if (previous.angle != next.angle) {
        GrLightSetDirection(set->sun, direction, 0);
        GrLightSetDirection(set->sunCopy, direction, 0);
    }
    GrLightSetDirection(set->fill, EnvFillDirection(view), 0);
}

void EnvSunDestroy(EnvSunSet* set)
{
    // Lights are closed before the zones they were created in.
    Close(&set->fill);
    Close(&set->sunCopy);
    Close(&set->sun);
    Close(&set->fillZone);
    Close(&set->sunZone);
}

HHandle EnvSunZone(const EnvSunSet* set, uint32_t kind)
{
    return kind == 1 ? set->fillZone : kind == 2 ? set->sunZone : nullptr;
}

MapLights* MapLightsCreate()
{
    return new MapLights;
}

MapLights* MapLightsImport(uint32_t size, const uint8_t* data)
{
    // The size test comes first, so the magic and version are read only when five bytes are there.
    if (size < 5 || !data || Read32(data) != MAP_LIGHT_MAGIC || data[4] != MAP_LIGHT_VERSION) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the Light chunk has a bad header");
        return nullptr;
    }
    const uint32_t count = size >= kLightHeaderBytes ? uint32_t(data[5]) | uint32_t(data[6]) << 8 : 0;
    // Testing the header size first keeps the subtraction from wrapping. Two lights need 7 + 48 =
    // 55 bytes; extra bytes are accepted. With a 16-bit count the product stays below 1.6 million.
    if (size < kLightHeaderBytes || size - kLightHeaderBytes < count * kLightEntryBytes) {
        LogMsg(LOG_LEVEL_ERROR, "Map: the Light chunk is too short for its %u lights", count);
        return nullptr;
    }
    MapLights* const lights = new MapLights;
    const bool graphics = EnvHasLights();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* const e = data + kLightHeaderBytes + i * kLightEntryBytes;
        MapLightRec rec;
        // Positions are signed whole numbers, while the two ranges below are read as unsigned.
        rec.x = float(int32_t(Read32(e)));
        rec.y = float(int32_t(Read32(e + 4)));
        rec.z = float(int32_t(Read32(e + 8)));
        rec.rangeNear = float(Read32(e + 12));
        rec.rangeFar = float(Read32(e + 16));
        std::memcpy(rec.colour, e + 20, 3);
        // Maps the byte linearly: 0 gives -30, 128 gives 0 and 255 gives 29.765625.
        rec.intensity = float(e[23]) * 0.234375f - 30.0f;
        lights->records.Add(rec);
        HHandle light = nullptr;
        if (graphics) {
            const uint32_t colour = EnvColourWord(rec.colour);
            light = GrLightCreate(GR_LIGHT_POINT, colour, rec.intensity);
            GrLightSetAltColor(light, colour, rec.intensity);
            GrLightSetPosition(light, Vec3{rec.x, rec.y, rec.z}, 0);
            GrLightSetRange(light, rec.rangeNear, rec.rangeFar);
        }
        // A null is added when there are no graphics, so a light and its record share the same
        // index.
        lights->lights.Add(light);
    }
    return lights;
}

void MapLightsDestroy(MapLights* lights)
{
    if (!lights)
        return;
    for (HHandle& h : lights->lights)
        Close(&h);
    delete lights;
}
