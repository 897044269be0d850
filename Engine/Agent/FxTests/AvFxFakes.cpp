/*
 * Answers the model, terrain and graphics calls of the effect code from values scripted in g_fx,
 * and logs many of them as text in g_fx.calls, which tests fetch with AvFxCallsOf. Textures,
 * materials and models are counted objects, so g_fx.openObjects tells how many are still held.
 * Vertex sets are not in that count; they are AvFxDynaset records with real byte storage that the
 * code under test writes into.
 */
#include "Engine/Agent/FxTests/AvFxFakes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/ModelInstApi.h"
#include "Engine/Model/ModelPreload.h"

AvFxFakes g_fx;

namespace {

struct FxCounted : AvFxObject {
    // Runs when the last reference goes. The count is unsigned, so an object that outlives
    // AvFxFakesReset would wrap it below zero.
    ~FxCounted() override { --g_fx.openObjects; }
};

HHandle FxMake(const std::string& what)
{
    auto* o = new FxCounted;
    o->what = what;
    ++g_fx.openObjects;
    return HandleCreate(o, u"HFxFake", 0, nullptr, nullptr);
}

// A file-id name is logged as its decimal id, such as 4242; another name is narrowed character by
// character, which suits ASCII only.
std::string FxName(const char16_t* name)
{
    uint32_t stream = 0;
    if (const uint32_t id = FileIdDecode(name, &stream)) return std::to_string(id);
    std::string s;
    for (; name && *name; ++name) s += static_cast<char>(*name);
    return s;
}

std::string FxNum(float v)
{
    // Six significant digits hide float noise: 0.1f logs as 0.1. Tests that build the expected
    // text must use the same format.
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", static_cast<double>(v));
    return b;
}

// The cast is unchecked, so the handle must come from this file's GrDynasetCreate.
AvFxDynaset* FxDynasetOf(HHandle h) { return static_cast<AvFxDynaset*>(HandleGet(h, 0)); }

} // namespace

// Overwrites g_fx.texture without closing it; the test that set it closes it first.
void AvFxFakesReset() { g_fx = AvFxFakes{}; }

std::vector<std::string> AvFxCallsOf(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : g_fx.calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

uint32_t ModelPreload(const char16_t* name) { return g_fx.loading.count(name) ? 0 : 1; }

float ModelFinishEffects(HModel, uint32_t flag)
{
    g_fx.calls.push_back("ModelFinishEffects " + std::to_string(flag));
    return g_fx.effectsLife;
}

void ModelSetSortLayer(HModel, uint32_t layer) { g_fx.calls.push_back("ModelSetSortLayer " + std::to_string(layer)); }

// The caller receives its own handle to close, and the test's stays open.
void ModelGetTexture(HModel, uint32_t, HGrTexture* instance, HGrTexture* alternate)
{
    *instance = g_fx.texture ? HandleDuplicate(g_fx.texture) : nullptr;
    if (alternate) *alternate = nullptr;
}

uint32_t MapQueryTerrainLine(float fromX, float fromY, float toX, float toY, TArray<Vec3>* samples)
{
    // Emptied before the terrain check, so samples of an earlier query never remain.
    samples->Shrink(0);
    if (!g_fx.terrain) return 0;
    const float dx = toX - fromX, dy = toY - fromY;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Length 100 with step 32 gives n = 4: samples at 0, 32, 64, 96 and 100. For a zero length n
    // is 0, and the single sample takes the i == n branch, which avoids dividing by the length.
    const uint32_t n = static_cast<uint32_t>(std::ceil(length / g_fx.step));
    for (uint32_t i = 0; i <= n; ++i) {
        const float f = i == n ? 1.0f : static_cast<float>(i) * g_fx.step / length;
        samples->Add(Vec3{fromX + dx * f, fromY + dy * f, g_fx.terrain(f * length)});
    }
    return samples->Count();
}

// ---- graphics engine ----

HGrDynaset GrDynasetCreate(GrFvf format, uint32_t transformIndex)
{
    auto* d = new AvFxDynaset;
    d->format = format;
    // A plain pointer that holds no reference: read it only while some handle keeps the set alive.
    g_fx.dynasets.push_back(d);
    g_fx.calls.push_back("GrDynasetCreate " + std::to_string(format) + " " + std::to_string(transformIndex));
    return HandleCreate(d, u"HFxDynaset", 0, nullptr, nullptr);
}

void* GrDynasetLockVertices(HGrDynaset dynaset, uint32_t count)
{
    AvFxDynaset* d = FxDynasetOf(dynaset);
    // A wrong lock order does not stop the test; it only adds a line to the log that a test can
    // look for.
    if (d->locked) g_fx.calls.push_back("GrDynasetLockVertices twice");
    d->locked = true;
    ++d->locks;
    // Room for 24 bytes a vertex whatever the format, so 100 vertices give 2400 bytes.
    d->bytes.resize(size_t(count) * 24);
    d->vertexCount = count;
    return d->bytes.data();
}

void GrDynasetUnlockVertices(HGrDynaset dynaset, const Vec3* minimum, const Vec3* maximum)
{
    AvFxDynaset* d = FxDynasetOf(dynaset);
    if (!d->locked) g_fx.calls.push_back("GrDynasetUnlockVertices unlocked");
    d->locked = false;
    // Both bounds are read unconditionally, so neither may be null.
    d->minimum = *minimum;
    d->maximum = *maximum;
}

void GrDynasetSetIndices(HGrDynaset dynaset, uint32_t count, const uint16_t*) { FxDynasetOf(dynaset)->indexCount = count; }

HGrTexture GrTextureLoad(const char16_t* name, uint32_t flags)
{
    g_fx.calls.push_back("GrTextureLoad " + FxName(name) + " " + std::to_string(flags));
    return FxMake("texture");
}

HGrTexture GrBuildSolidTextureEx(const uint32_t* colour, uint32_t flags)
{
    char b[64];
    // Only the first colour is logged, in hex with 0x, except that zero prints as a bare 0.
    std::snprintf(b, sizeof b, "GrBuildSolidTextureEx %#x %u", *colour, flags);
    g_fx.calls.push_back(b);
    return FxMake("texture");
}

void GrTextureAdjust(HGrTexture, float brightness, float contrast, float hue, float saturation, float value)
{
    g_fx.calls.push_back("GrTextureAdjust " + FxNum(brightness) + " " + FxNum(contrast) + " " + FxNum(hue) + " " +
                         FxNum(saturation) + " " + FxNum(value));
}

HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture*, const uint32_t* ops, const uint32_t* layerFlags,
                             const uint32_t*, const uint32_t*, uint32_t flags, uint32_t sortOrder)
{
    // Only the first layer's op and flags are logged. A null flags array logs as 0, but ops must
    // hold at least one entry.
    g_fx.calls.push_back("GrMaterialCreate " + std::to_string(count) + " " + std::to_string(ops[0]) + " " +
                         std::to_string(layerFlags ? layerFlags[0] : 0) + " " + std::to_string(flags) + " " +
                         std::to_string(sortOrder));
    return FxMake("material");
}

HGrModel GrModelCreate(uint32_t count, const HGrGeoset*, const HGrMaterial*, const uint32_t*, const uint32_t*)
{
    // Takes no reference to the materials passed in, so closing them lowers openObjects even while
    // the model lives.
    g_fx.calls.push_back("GrModelCreate " + std::to_string(count));
    return FxMake("model");
}

// The log leaves out which model was meant; with several models only the order of the lines tells
// them apart.
void GrModelSetTransform(HGrModel, uint32_t index) { g_fx.calls.push_back("GrModelSetTransform " + std::to_string(index)); }
void GrModelSetLayer(HGrModel, uint32_t layer) { g_fx.calls.push_back("GrModelSetLayer " + std::to_string(layer)); }
void GrTransIdentity(uint32_t s) { g_fx.calls.push_back("GrTransIdentity " + std::to_string(s)); }
