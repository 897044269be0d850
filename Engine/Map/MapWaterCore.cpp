// MapWaterCore: the water object of the "Water" chunk and its chunk-table
// row, the waves, the form choice, the reflection target's size, the
// generated falloff, glint and bump textures and the disc geometry.
#include <cmath>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapComponents.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Map/MapWater.h"

namespace {

// Builds the water object from its chunk and does the arithmetic behind drawing it: form, target
// size, wave height, texture levels and disc. A form is settled in three steps: MapWaterWantedForm
// names the ideal one, MapWaterApplyCaps strikes out what the device lacks, and MapWaterChooseForm
// walks down to one that works. The wave phases are the only changing state shared here;
// MapWaterWavesStep advances them and MapWaterSurfaceZ reads them. The chunk-table functions at
// the end tie the object's lifetime to the map context.
constexpr uint32_t kFrames = 32;
constexpr double kTwoPi = 6.283185307179586;
// Seconds each of the three waves takes for a full turn.
constexpr float kPeriods[3] = {21.96f, 6.73f, 2.7f};
// Radians, shared by every water object; stepping wraps them below a full turn.
float g_phases[3] = {0, 0, 0};

uint32_t Alpha(uint32_t argb)
{
    return argb >> 24;
}

} // namespace

EnvWater* MapWaterCreate()
{
    return new EnvWater;
}

EnvWater* MapWaterImport(uint32_t size, const uint8_t* data, const char16_t* names)
{
    auto* water = new EnvWater;
    if (size == 0) {
        water->quality = 1;
    } else if (data && size >= 5) {
        // Copied bytewise because the chunk's data need not be aligned for a 32-bit read.
        uint32_t version;
        std::memcpy(&version, data, 4);
        if (version == 1)
            water->quality = data[4] ? 1 : 0;
    }
    // The frame names: at least 32 non-empty ones, or the grey frames.
    std::vector<std::u16string> frames;
    // Each step skips the name just stored and its terminator, so "ab" moves p by 3. The size test
    // comes before the step's next copy, so names after the 32nd are ignored.
    for (const char16_t* p = names; p && *p && frames.size() < kFrames; p += frames.back().size() + 1)
        frames.emplace_back(p);
    if (frames.size() == kFrames)
        water->frames = std::move(frames);
    else if (!frames.empty())
        LogMsg(LOG_LEVEL_ERROR, "Map: the water names %u frame textures instead of 32; its frames are grey",
               uint32_t(frames.size()));
    return water;
}

void MapWaterDestroy(EnvWater* water)
{
    // Must come before the delete: the handles are plain pointers, which the destructor would drop
    // without closing.
    MapWaterRelease(water);
    delete water;
}

uint32_t MapWaterWantedForm(const float values[9])
{
    const float bumpScale = values[2], patternStrength = values[6], specular = values[7];
    // Pattern strength outranks bump scale: strength 0.5 with no specular gives 3 even when the
    // bump scale is positive. Form 0 is never wanted, only fallen back to.
    if (patternStrength > 0)
        return specular != 0 ? 4 : 3;
    return bumpScale > 0 ? 2 : 1;
}

void MapWaterApplyCaps(uint32_t caps, bool available[5])
{
    // Entries are only cleared, never set, so a form refused earlier stays refused.
    if (!(caps & MAP_WATER_CAP_MULTITEXTURE))
        for (uint32_t f = 1; f <= 4; ++f)
            available[f] = false;
    if (!(caps & MAP_WATER_CAP_SHADER_A) || !(caps & MAP_WATER_CAP_SHADER_B))
        available[3] = available[4] = false;
}

uint32_t MapWaterChooseForm(uint32_t wanted, bool available[5], bool (*prepare)(uint32_t form, void* user),
                            void* user)
{
    // Wanted 4 with forms 4 and 3 ruled out tries 2, then 1. The loop ends before 0, which needs
    // no preparation.
    for (uint32_t form = wanted > 4 ? 4 : wanted; form >= 1; --form) {
        if (!available[form])
            continue;
        if (!prepare || prepare(form, user))
            return form;
        // Kept in the caller's array, so later calls with it do not prepare this form again.
        available[form] = false;
    }
    return 0;
}

bool MapWaterFormReflects(uint32_t form)
{
    return form >= 1 && form <= 4;
}

bool MapWaterVisible(uint32_t absorption, uint32_t surface)
{
    return Alpha(absorption) != 0 || Alpha(surface) != 0;
}

uint32_t MapWaterReflectionFlag(uint32_t form, uint32_t absorption, uint32_t surface)
{
    return MapWaterFormReflects(form) && Alpha(absorption) != 0 && Alpha(surface) != 255 ? 1 : 0;
}

void MapWaterTargetSize(uint32_t quality, uint32_t videoMemory, uint32_t width, uint32_t height,
                        uint32_t* targetWidth, uint32_t* targetHeight)
{
    if (quality && videoMemory < 0x4000000u)
        quality = 0;
    // Low quality halves both sides below; a side of 1 would become 0, so such screens leave here.
    if (width < 2 || height < 2) {
        *targetWidth = *targetHeight = 0;
        return;
    }
    auto floorPow2 = [](uint32_t v) {
        uint32_t p = 1;
        while (p * 2 <= v)
            p *= 2;
        return p;
    };
    uint32_t w = floorPow2(width), h = floorPow2(height);
    const uint32_t wMax = quality ? 1024 : 512, hMax = quality ? 512 : 256;
    // Halving comes before the caps. A 1920 x 1080 screen rounds down to 1024 x 1024, becomes 512
    // x 512 and is capped to 512 x 256; high quality gives 1024 x 512.
    if (!quality) {
        w /= 2;
        h /= 2;
    }
    w = w > wMax ? wMax : w;
    h = h > hMax ? hMax : h;
    // The target is never taller than wide, nor wider than eight times its height: 512 x 32
    // becomes 256 x 32.
    if (w < h)
        h = w;
    if (h * 8 < w)
        w = h * 8;
    *targetWidth = w;
    *targetHeight = h;
}

void MapWaterWavesStep(float elapsed)
{
    for (uint32_t i = 0; i < 3; ++i) {
        g_phases[i] += float(kTwoPi) / kPeriods[i] * elapsed;
        // A loop, since a long step may span several turns: 6 seconds are over two turns of the
        // 2.7 second wave.
        while (g_phases[i] >= float(kTwoPi))
            g_phases[i] -= float(kTwoPi);
    }
}

void MapWaterWavesReset()
{
    g_phases[0] = g_phases[1] = g_phases[2] = 0;
}

float MapWaterSurfaceZ(float level, float waveHeight)
{
    // The weights add up to 1.5, so the surface stays within three wave heights of the level.
    // Level 100 and wave height 10 keep z between -130 and -70, and zero phases give exactly -100.
    return 2.0f * waveHeight *
               (0.75f * std::sin(g_phases[0]) + 0.5f * std::sin(g_phases[1]) + 0.25f * std::sin(g_phases[2])) -
           level;
}

void MapWaterFalloffLevel(uint32_t width, uint32_t height, uint8_t* out)
{
    for (uint32_t u = 0; u < width; ++u) {
        // x runs from 1 to just under 2 across the width, so alpha falls from 255 at the left to 9
        // halfway along 256 columns.
        const double x = 1.0 + double(u) / double(width);
        const double x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
        const uint8_t v = uint8_t(255.0 / x8);
        for (uint32_t row = 0; row < height; ++row)
            out[row * width + u] = v;
    }
}

void MapWaterGlintLevel(uint32_t width, uint32_t height, uint8_t* out)
{
    for (uint32_t v = 0; v < height; ++v)
        for (uint32_t u = 0; u < width; ++u) {
            const double dx = double(u) / double(width) - 0.5, dy = double(v) / double(height) - 0.5;
            const double d = std::sqrt(dx * dx + dy * dy);
            // Zero at distance 0.6 from the centre. The corners reach about -0.18, whose eighth
            // power is too small to leave anything after truncation.
            const double t = 1.0 - 1.6666666 * d;
            const double t2 = t * t, t4 = t2 * t2, t8 = t4 * t4;
            double value = 255.0 * t8;
            value = value < 0 ? 0 : (value > 255 ? 255 : value);
            out[v * width + u] = uint8_t(value);
        }
}

void MapWaterBumpLevel(uint32_t width, uint32_t height, double factor, int8_t* out)
{
    for (uint32_t v = 0; v < height; ++v)
        for (uint32_t u = 0; u < width; ++u) {
            const double x = double(u) / double(width) - 0.5, y = double(v) / double(height) - 0.5;
            const double a = (0.85 * x - y) * 150.0, b = (0.85 * y - x) * 80.0;
            const double c = (x + y) * 140.0, d = (x + y) * 55.0;
            // The amplitudes add up to 112, so a factor up to 1 fits a signed byte; 0.75 limits
            // the sum to 84.
            const double one = (24 * std::cos(c) + 32 * std::cos(b) + 24 * std::cos(a) + 32 * std::cos(d)) * factor;
            const double two = (24 * std::sin(c) + 32 * std::sin(b) + 24 * std::sin(a) + 32 * std::sin(d)) * factor;
            out[2 * (v * width + u)] = int8_t(std::lround(one));
            out[2 * (v * width + u) + 1] = int8_t(std::lround(two));
        }
}

void MapWaterDisc(float radius, std::vector<float>* vertices, std::vector<uint16_t>* indices)
{
    vertices->assign({0, 0, 0, 0, 0, -1});
    for (uint32_t k = 0; k < 16; ++k) {
        // The square crowds rings towards the centre: ring 0 has radius 0, ring 1 is 1/225 of the
        // radius and ring 15 the whole. Vertex i of ring k has index 1 + 24 k + i.
        const float r = float(k) / 15.0f * (float(k) / 15.0f) * radius;
        for (uint32_t i = 0; i < 24; ++i) {
            // Dividing by 23 puts the ring's last vertex back at the angle of its first, closing
            // the circle.
            const float angle = float(kTwoPi) * float(i) / 23.0f;
            vertices->insert(vertices->end(), {r * std::cos(angle), r * std::sin(angle), 0, 0, 0, -1});
        }
    }
    indices->clear();
    for (uint16_t i = 0; i < 23; ++i)
        indices->insert(indices->end(), {0, uint16_t(i + 2), uint16_t(i + 1)});
    indices->insert(indices->end(), {0, 1, 24});
    for (uint32_t e = 0; e < 15; ++e)
        for (uint32_t i = 0; i < 23; ++i) {
            // 23 quads therefore go all the way round. The first joins vertices 1, 2, 26 and 25;
            // with the fan's 72 indices, 15 x 23 x 6 = 2070 make 2142.
            const uint16_t v = uint16_t(24 * e + i + 1), w = uint16_t(24 * e + (i + 1) % 24 + 1);
            indices->insert(indices->end(), {v, w, uint16_t(w + 24), v, uint16_t(w + 24), uint16_t(v + 24)});
        }
}

// ---- The chunk-table row ----

namespace {

bool WaterRowCreate(MapContext* map, uint32_t, uint32_t, uint32_t, uint32_t, MsProgress*)
{
    // An object already present is kept, so creating does not discard imported water.
    if (!map->water)
        map->water = MapWaterCreate();
    return true;
}

void WaterRowDestroy(MapContext* map, uint32_t)
{
    MapWaterDestroy(static_cast<EnvWater*>(map->water));
    map->water = nullptr;
}

bool WaterRowImport(MapContext* map, uint32_t, const char16_t*, uint32_t, uint32_t size, const uint8_t* data,
                    const char16_t* deps, MsProgress*)
{
    // The old object goes first, as the map owns just one. An unknown version or short body still
    // succeeds, as low quality water.
    MapWaterDestroy(static_cast<EnvWater*>(map->water));
    map->water = MapWaterImport(size, data, deps);
    return true;
}

} // namespace

const MapChunkOps kMapOpsWater = {WaterRowCreate, WaterRowDestroy, WaterRowImport, nullptr};
