/*
 * Keeps one record per overlay handle and answers the map's overlay calls from it: a create call
 * makes the handle and its record, the setters write into the record, and the device test reads it
 * back. The close callback removes the record, so the size of the table is the number of open
 * overlays. The light is a single global record, which the test has to fill before a shadow update
 * asks for it.
 */
#include "Engine/Agent/ShadowE2E/AvShadowE2EFakes.h"

#include <map>

#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapOverlayMake.h"
#include "Engine/Map/MapSunLight.h"

namespace {

struct ShadowE2EObject : CRefCounted {};

ShadowE2ELight g_shadowE2ELight;
std::map<HHandle, ShadowE2EOverlay> g_shadowE2EOverlays;

// The record holds its own texture reference, so that is released before the record goes. A handle
// without a record is ignored.
void ShadowE2EOverlayClosed(HHandle h)
{
    auto it = g_shadowE2EOverlays.find(h);
    if (it == g_shadowE2EOverlays.end()) return;
    HandleCloseSafe(it->second.texture);
    g_shadowE2EOverlays.erase(it);
}

HHandle ShadowE2EDup(HHandle h) { return h ? HandleDuplicate(h) : nullptr; }

// Only the first layer's texture is kept, and it may be null.
HMapOverlay ShadowE2EMakeOverlay(const HGrTexture* textures)
{
    HHandle h = HandleCreate(new ShadowE2EObject, u"FakeOverlay", HANDLE_KEY_NONE, ShadowE2EOverlayClosed, nullptr);
    g_shadowE2EOverlays[h].texture = ShadowE2EDup(textures[0]);
    return h;
}

} // namespace

ShadowE2ELight& ShadowE2ELightRecord() { return g_shadowE2ELight; }

// The pointer stays good while other overlays come and go, since map nodes do not move, but ends
// with its own overlay.
ShadowE2EOverlay* ShadowE2EOverlayOf(HHandle overlay)
{
    auto it = g_shadowE2EOverlays.find(overlay);
    return it == g_shadowE2EOverlays.end() ? nullptr : &it->second;
}

uint32_t ShadowE2EOverlayCount() { return uint32_t(g_shadowE2EOverlays.size()); }

HMapOverlay MapOverlayCreate(float radius, const HGrTexture* textures, uint32_t, const uint32_t*)
{
    HMapOverlay h = ShadowE2EMakeOverlay(textures);
    g_shadowE2EOverlays[h].radius = radius;
    return h;
}

HMapOverlay MapOverlayCreateRect(const float rect[4], uint32_t, const HGrTexture* textures, const uint32_t*)
{
    HMapOverlay h = ShadowE2EMakeOverlay(textures);
    g_shadowE2EOverlays[h].rect = true;
    for (int i = 0; i < 4; ++i) g_shadowE2EOverlays[h].bounds[i] = rect[i];
    return h;
}

// The lookup with at() throws for a handle without a record, so a call on a closed overlay cannot
// quietly make a new one.
void MapOverlayUpdate(HMapOverlay overlay, const AgPoint*, const Vec2&) { ++g_shadowE2EOverlays.at(overlay).updates; }

void MapOverlaySetColor(HMapOverlay overlay, uint32_t colour) { g_shadowE2EOverlays.at(overlay).colour = colour; }

void MapOverlaySetRadius(HMapOverlay overlay, float radius) { g_shadowE2EOverlays.at(overlay).radius = radius; }

void MapOverlaySetRect(HMapOverlay overlay, const float rect[4])
{
    ShadowE2EOverlay& o = g_shadowE2EOverlays.at(overlay);
    o.rect = true;
    for (int i = 0; i < 4; ++i) o.bounds[i] = rect[i];
}

void MapOverlaySetTexture(HMapOverlay overlay, uint32_t, HGrTexture texture)
{
    ShadowE2EOverlay& o = g_shadowE2EOverlays.at(overlay);
    HandleCloseSafe(o.texture);
    o.texture = ShadowE2EDup(texture);
}

// The caller gets a reference of its own to close, or null when the overlay has no texture.
HGrTexture MapOverlayGetTexture(HMapOverlay overlay, uint32_t) { return ShadowE2EDup(g_shadowE2EOverlays.at(overlay).texture); }

bool MapGetSunLight(uint32_t kind, EnvSunLight* out)
{
    *out = EnvSunLight{};
    for (int i = 0; i < 3; ++i) {
        out->colour[i] = g_shadowE2ELight.colourA[i];
        out->colour2[i] = g_shadowE2ELight.colourB[i];
    }
    out->intensity = g_shadowE2ELight.a;
    out->intensity2 = g_shadowE2ELight.b;
    // Colours and intensities are the same for either selector; only selector 1 carries the angle.
    out->angle = kind == 1 ? g_shadowE2ELight.sunAngle : 0.0f;
    return true;
}
