// The water on the device, over the recording fakes of the graphics calls
// (EnvFakes.h): the form the device's capabilities and its material probe
// leave, the resources and the disc model each form makes, the model's
// colour and placement at the waves' surface, visibility, the reflection
// flag, the reflection pass's calls and the current map's water height.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MapWaterMatData.h"
#include "Engine/Map/Tests/EnvFakes.h"

namespace {

constexpr uint32_t kSurface = 0x80204060u, kAbsorption = 0x60102030u;
const uint8_t kSpecular[3] = {1, 2, 3};

EnvWaterParams Block(float bumpScale, float patternStrength, float specular, uint32_t absorption = kAbsorption,
                     uint32_t surface = kSurface)
{
    EnvWaterParams p{};
    p.kind = 2;
    p.level = 150.0f;
    const float values[9] = {4.0f, 2.0f, bumpScale, 1.0f, 3.0f, 5.0f, patternStrength, specular, 1.5f};
    for (int i = 0; i < 9; ++i)
        p.values[i] = values[i];
    p.colours[0] = absorption;
    p.colours[1] = surface;
    return p;
}

struct DeviceCase {
    const char* name;
    uint32_t caps;
    float bumpScale, patternStrength, specular;
    uint32_t refusedLayers;   // the probe refuses materials of this many layers
    uint32_t form;
    uint32_t materials;       // materials made for the chosen form
    uint32_t firstLayers;     // layers of the model's material
    bool target;              // a reflection target 1024 x 512 was made and kept
};

const DeviceCase kDevice[] = {
    {"no multitexture: plain, whatever is wanted", 0, 2, 0.5f, 1, 0, 0, 1, 1, false},
    {"multitexture, pattern without shaders: bump", 0x10000, 0, 0.5f, 0, 0, 2, 1, 4, true},
    {"shader forms without shader capabilities: bump", 0x10000, 0, 0.5f, 1, 0, 2, 1, 4, true},
    {"animated: 32 frame materials", 0x10000, 0, 0, 0, 0, 1, 32, 4, true},
    {"four-layer forms refused: plain", 0x10000, 2, 0, 0, 4, 0, 1, 1, false},
};

TEST(MapWaterDeviceTest, FormsResourcesAndModelFollowTheDevice)
{
    for (const DeviceCase& c : kDevice) {
        SCOPED_TRACE(c.name);
        envfake::Reset();
        envfake::g_caps = c.caps;
        envfake::g_state[GR_STATE_WIDTH] = 1280;
        envfake::g_state[GR_STATE_HEIGHT] = 1024;
        envfake::g_state[GR_STATE_VIDEO_MEMORY] = 0x8000000u;
        envfake::g_prepareRefused = c.refusedLayers;
        MapWaterClocksReset();
        EnvWater* w = MapWaterImport(0, nullptr, nullptr);   // high quality
        EnvWaterSetSurfaceTexture(w, u"Surface.tex");
        const EnvWaterParams p = Block(c.bumpScale, c.patternStrength, c.specular);
        const float wind[2] = {0.6f, 0.8f};
        const uint32_t flag = EnvWaterUpdate(w, Vec3{0, 0, 0}, 0.5f, Vec3{0, 0, 1}, kSpecular, &p, wind);
        EXPECT_EQ(w->form, c.form);
        // Reflecting forms need absorption alpha 0x60 (not 0) and surface
        // alpha 0x80 (not 255).
        EXPECT_EQ(flag, c.form >= 1 ? 1u : 0u);

        // The model: one disc of 1 + 16 x 24 vertices and 2142 indices on
        // layer 7, coloured by the surface colour, at the waves' surface.
        const auto models = envfake::CallsOf("GrModelCreate");
        ASSERT_EQ(models.size(), 1u);
        const auto geosets = envfake::CallsOf("GrGeosetCreate");
        ASSERT_EQ(geosets.size(), 1u);
        EXPECT_EQ(geosets[0].extra, 385u);
        EXPECT_EQ(geosets[0].a, 2142.0f);
        EXPECT_EQ(geosets[0].word, uint32_t(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEX0));
        const HHandle model = models[0].handle;
        EXPECT_EQ(envfake::CallsOn(model, "GrModelSetLayer").at(0).word, 7u);
        EXPECT_EQ(envfake::CallsOn(model, "GrModelSetColor").at(0).word, kSurface);
        const double pi2 = 6.283185307179586;
        const double z = 2.0 * 4.0 *
                             (0.75 * std::sin(pi2 / 21.96 * 0.5) + 0.5 * std::sin(pi2 / 6.73 * 0.5) +
                              0.25 * std::sin(pi2 / 2.7 * 0.5)) -
                         150.0;
        EXPECT_NEAR(envfake::CallsOn(model, "GrModelSetTransform").at(0).v.z, z, 1e-4);
        EXPECT_NEAR(MapWaterHeight(w), z, 1e-4);

        // The form's materials, the model's the first made.
        std::vector<envfake::Call> kept;
        for (const envfake::Call& m : envfake::CallsOf("GrMaterialCreate"))
            if (m.handle && uint32_t(m.c) == c.firstLayers)
                kept.push_back(m);
        EXPECT_EQ(kept.size(), c.materials);
        // The reflection target: 1024 x 512 at high quality on 1280 x 1024.
        const auto targets = envfake::CallsOf("GrTextureCreateTarget");
        if (c.target) {
            ASSERT_FALSE(targets.empty());
            EXPECT_EQ(targets.back().word, 1024u << 16 | 512u);
            EXPECT_EQ(w->targetWidth, 1024u);
            EXPECT_EQ(w->targetHeight, 512u);
        }
        EXPECT_EQ(w->target != nullptr, c.target);
        // The animated form without frame names shows 32 grey frames.
        uint32_t grey = 0;
        for (const envfake::Call& t : envfake::CallsOf("GrBuildSolidTexture"))
            grey += t.word == 0xFF808080u;
        if (c.form == 1)
            EXPECT_GE(grey, 32u);
        EXPECT_EQ(w->frameTextures[0] != nullptr, c.form == 1);
        EXPECT_EQ(w->bumpTexture != nullptr, c.form == 2);

        // A second update with the same settings keeps everything.
        const size_t made = envfake::CallsOf("GrModelCreate").size();
        EnvWaterUpdate(w, Vec3{0, 0, 0}, 0.5f, Vec3{0, 0, 1}, kSpecular, &p, wind);
        EXPECT_EQ(envfake::CallsOf("GrModelCreate").size(), made);

        TArray<HHandle> list;
        MapWaterAddDrawModels(w, &list);
        ASSERT_EQ(list.Count(), 1u);
        EXPECT_EQ(list[0], model);
        MapWaterDestroy(w);
    }
}

// The programmed forms: the capability rule, the device's programs
// (capability 0x80) and the probe decide between forms 4, 3 and 2; form 3 is
// one opaque pass of the first program pair over bump, reflection, falloff
// and surface, form 4 adds the glint pair's pass (bump, glint, falloff)
// added to the frame. Each update sets the four water constants from the
// colours: (red, green, blue, alpha) / 255, the absorption's alpha kept off
// 0 and 255, the pattern strength four times, and for form 4 the sun's
// specular colour as (blue, green, red) x specular strength / 255 and 1.
struct ProgramCase {
    const char* name;
    uint32_t caps;
    float specular;
    uint32_t refusedLayers;
    uint32_t absorption;
    uint32_t form;
    float bump = 1.0f;        // the bump scale
    bool dataRefused = false; // the stored material is refused
};

const ProgramCase kPrograms[] = {
    {"programs, no specular: form 3", 0x111080, 0, 0, kAbsorption, 3},
    {"programs and specular: form 4", 0x111080, 2, 0, kAbsorption, 4},
    {"glint material refused: form 3", 0x111080, 2, 7, kAbsorption, 3},
    {"no programs: the stored material", 0x111000, 2, 0, kAbsorption, 4},
    {"no programs, no specular: the stored material", 0x111000, 0, 0, kAbsorption, 3},
    {"no programs, stored material refused: bump", 0x111000, 2, 0, kAbsorption, 2, 1.0f, true},
    {"shader capability 0x1000 missing: bump", 0x110080, 2, 0, kAbsorption, 2},
    {"absorption alpha 0 kept off 0, no reflection flag", 0x111080, 2, 0, 0x00102030u, 4},
    {"absorption alpha 255 kept off 255", 0x111080, 0, 0, 0xFF102030u, 3},
    // The bump stack takes positive scales only: 0 and below give a scale
    // too small to move a texel, without reaching the stack's check.
    {"bump scale 0", 0x111080, 2, 0, kAbsorption, 4, 0.0f},
    {"negative bump scale, bump form", 0x110000, 2, 0, kAbsorption, 2, -3.0f},
};

// The last value a named constant was given (x, y, z, w).
std::vector<float> LastConstant(const char* name)
{
    std::vector<float> out;
    for (const envfake::Call& c : envfake::CallsOf("GrDeviceSetConstant"))
        if (c.word < envfake::g_constants.size() && envfake::g_constants[c.word] == name)
            out = {c.v.x, c.v.y, c.v.z, c.a};
    return out;
}

std::vector<float> Channels(uint32_t argb)
{
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
            float(argb >> 24) / 255.0f};
}

// The program material of forms 3 and 4: its passes, programs, textures,
// coordinate sources and transforms.
void CheckProgramMaterial(const EnvWater* w, bool glint)
{
    // The model's material is the last program material made.
    ASSERT_FALSE(envfake::g_programMaterials.empty());
    const envfake::ProgramMaterial& m = envfake::g_programMaterials.back();
    EXPECT_EQ(w->materials[0], m.handle);
    EXPECT_EQ(m.layerCounts, glint ? std::vector<uint32_t>({4, 3}) : std::vector<uint32_t>({4}));
    EXPECT_EQ(m.blends, glint ? std::vector<uint32_t>({0, 3}) : std::vector<uint32_t>({0}));
    std::vector<uint32_t> pixel = {uint32_t(g_mapWaterPixel.size)}, vertex = {uint32_t(g_mapWaterVertex.size)};
    if (glint) {
        pixel.push_back(uint32_t(g_mapWaterGlintPixel.size));
        vertex.push_back(uint32_t(g_mapWaterGlintVertex.size));
    }
    EXPECT_EQ(m.pixelBytes, pixel);
    EXPECT_EQ(m.vertexBytes, vertex);
    std::vector<HHandle> textures = {w->bumpTexture, w->target, w->falloffTexture, w->surfaceTexture};
    std::vector<int32_t> transforms = {2, 1, 0, 0};
    std::vector<int32_t> sources = {0, -1, 0, 0};
    if (glint) {
        textures.insert(textures.end(), {w->bumpTexture, w->glintTexture, w->falloffTexture});
        transforms.insert(transforms.end(), {2, 3, 0});
        sources.insert(sources.end(), {0, -1, 0});
    }
    EXPECT_EQ(m.textures, textures);
    EXPECT_EQ(m.sources, sources);
    for (size_t i = 0; i < m.flags.size(); ++i)
        if (m.flags[i] & GR_LAYER_TRANSFORM)
            EXPECT_EQ(m.transforms[i], transforms[i]) << "layer " << i;
    EXPECT_EQ(m.flags[1] & GR_LAYER_PROJECTED, uint32_t(GR_LAYER_PROJECTED));
}

TEST(MapWaterDeviceTest, ProgrammedForms)
{
    for (const ProgramCase& c : kPrograms) {
        SCOPED_TRACE(c.name);
        envfake::Reset();
        envfake::g_caps = c.caps;
        envfake::g_state[GR_STATE_WIDTH] = 1280;
        envfake::g_state[GR_STATE_HEIGHT] = 1024;
        envfake::g_state[GR_STATE_VIDEO_MEMORY] = 0x8000000u;
        envfake::g_prepareRefused = c.refusedLayers;
        envfake::g_dataRefused = c.dataRefused;
        MapWaterClocksReset();
        EnvWater* w = MapWaterImport(0, nullptr, nullptr);
        const EnvWaterParams p = Block(c.bump, 0.5f, c.specular, c.absorption);
        const float wind[2] = {1.0f, 0.0f};
        const uint32_t flag = EnvWaterUpdate(w, Vec3{0, 0, 0}, 0.5f, Vec3{0, 0, 1}, kSpecular, &p, wind);
        ASSERT_EQ(w->form, c.form);
        EXPECT_EQ(flag, (c.absorption >> 24) != 0 ? 1u : 0u);
        ASSERT_NE(w->model, nullptr);
        ASSERT_NE(w->target, nullptr);
        // The bump scale (x 0.04) in the bump-environment matrices of
        // the bumped layers' transforms: 2 in form 2; 1 and 0 in form 3; 1,
        // 0 and 3 in form 4; in forms 3 and 4 also that of 2 (the bump
        // map's own), whose entry the device looks up with the others.
        std::vector<uint32_t> bumped;
        for (const envfake::Call& b : envfake::CallsOn(w->model, "GrModelSetBumpEnvMatrix")) {
            bumped.push_back(b.word);
            EXPECT_FLOAT_EQ(b.v.x, c.bump > 0 ? c.bump * 0.04f : 1e-6f);
        }
        const std::vector<uint32_t> wantBumped[3] = {{2}, {1, 0, 2}, {1, 0, 3, 2}};
        EXPECT_EQ(bumped, wantBumped[c.form - 2]);
        if (c.form < 3) {
            EXPECT_TRUE(envfake::CallsOf("GrMaterialCreateFromPrograms").empty() || c.caps & 0x80);
            EXPECT_TRUE(LastConstant("waterPattern").empty());
            MapWaterDestroy(w);
            continue;
        }
        const bool glint = c.form == 4;
        if (!(c.caps & 0x80)) {
            // Without programs both forms take the stored material over
            // bump, reflection, falloff and surface, drawn without waiting
            // for its textures.
            EXPECT_TRUE(envfake::CallsOf("GrMaterialCreateFromPrograms").empty());
            const auto stored = envfake::CallsOf("GrMaterialCreateFromData");
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(w->materials[0], stored[0].handle);
            EXPECT_EQ(stored[0].word, uint32_t(g_mapWaterStored.size));
            EXPECT_EQ(stored[0].c, 4.0f);
            EXPECT_EQ(stored[0].zone, w->bumpTexture);
            EXPECT_EQ(stored[0].extra, 0u);
        } else {
            ASSERT_NO_FATAL_FAILURE(CheckProgramMaterial(w, glint));
        }
        // The resources the form uses, and only those.
        EXPECT_NE(w->bumpTexture, nullptr);
        EXPECT_NE(w->falloffTexture, nullptr);
        EXPECT_EQ(w->glintTexture != nullptr, glint);
        EXPECT_EQ(w->absorptionTexture, nullptr);
        EXPECT_EQ(w->frameTextures[0], nullptr);

        // The constants.
        uint32_t alpha = c.absorption >> 24;
        alpha = alpha == 0 ? 1 : (alpha == 255 ? 254 : alpha);
        const std::vector<float> absorption = Channels(alpha << 24 | (c.absorption & 0xFFFFFF));
        const std::vector<float> surface = Channels(kSurface);
        const std::vector<float> got[3] = {LastConstant("waterAbsorption"), LastConstant("waterFresnel"),
                                           LastConstant("waterPattern")};
        const std::vector<float> want[3] = {absorption, surface, {0.5f, 0.5f, 0.5f, 0.5f}};
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(got[k].size(), 4u) << k;
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[k][i], want[k][i], 1e-6) << k << " " << i;
        }
        const std::vector<float> specular = LastConstant("waterSpecularColor");
        if (glint) {
            ASSERT_EQ(specular.size(), 4u);
            const float k = c.specular / 255.0f;
            const float wantSpecular[4] = {kSpecular[2] * k, kSpecular[1] * k, kSpecular[0] * k, 1.0f};
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(specular[i], wantSpecular[i], 1e-6) << i;
        } else {
            EXPECT_TRUE(specular.empty());
        }
        MapWaterDestroy(w);
    }
}

// The generated bump map is made when no bump texture is named, from the
// bump formula's signed pairs; a named one is loaded instead.
TEST(MapWaterDeviceTest, BumpTextureGeneratedOrLoaded)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named);
        envfake::Reset();
        envfake::g_caps = 0x10000;
        EnvWater* w = MapWaterCreate();
        if (named)
            EnvWaterSetBumpTexture(w, u"Bump.tex");
        const EnvWaterParams p = Block(2, 0, 0);
        const float wind[2] = {1, 0};
        EnvWaterUpdate(w, Vec3{}, 0.1f, Vec3{0, 0, 1}, kSpecular, &p, wind);
        EXPECT_EQ(w->form, 2u);
        uint32_t generated = 0;
        for (const envfake::Call& t : envfake::CallsOf("GrTextureCreateFromImage"))
            if (t.word == IMG_FORMAT_VU_88) {
                ++generated;
                EXPECT_EQ(t.a, 256.0f);
                EXPECT_EQ(t.b, 256.0f);
                EXPECT_EQ(t.extra, 9u);   // 256 down to 1
            }
        EXPECT_EQ(generated, named ? 0u : 1u);
        uint32_t loaded = 0;
        for (const envfake::Call& t : envfake::CallsOf("GrTextureLoad"))
            loaded += t.extra == u'B';
        EXPECT_EQ(loaded, named ? 1u : 0u);
        MapWaterDestroy(w);
    }
}

// Absorption and surface alpha 0: nothing drawn, no reflection; the
// surface name's change releases the model, which the next update rebuilds.
TEST(MapWaterDeviceTest, InvisibleWaterAndTextureChanges)
{
    envfake::Reset();
    envfake::g_caps = 0x10000;
    EnvWater* w = MapWaterCreate();
    const float wind[2] = {1, 0};
    const EnvWaterParams hidden = Block(2, 0, 0, 0x00102030u, 0x00204060u);
    EXPECT_EQ(EnvWaterUpdate(w, Vec3{}, 0.1f, Vec3{0, 0, 1}, kSpecular, &hidden, wind), 0u);
    TArray<HHandle> list;
    MapWaterAddDrawModels(w, &list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(w->visible);

    const EnvWaterParams shown = Block(2, 0, 0);
    EXPECT_EQ(EnvWaterUpdate(w, Vec3{}, 0.1f, Vec3{0, 0, 1}, kSpecular, &shown, wind), 1u);
    MapWaterAddDrawModels(w, &list);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(envfake::CallsOf("GrModelCreate").size(), 1u);
    EnvWaterSetSurfaceTexture(w, u"Other.tex");
    EXPECT_EQ(w->model, nullptr);
    EXPECT_EQ(w->form, 5u);
    EnvWaterUpdate(w, Vec3{}, 0.1f, Vec3{0, 0, 1}, kSpecular, &shown, wind);
    EXPECT_EQ(envfake::CallsOf("GrModelCreate").size(), 2u);
    uint32_t other = 0;
    for (const envfake::Call& t : envfake::CallsOf("GrTextureLoad"))
        other += t.extra == u'O';
    EXPECT_EQ(other, 1u);
    MapWaterDestroy(w);
}

// The reflection pass: the target, one clip plane (0, 0, -1, z + 1), a depth
// clear, the models, then the back buffer and no clip planes.
TEST(MapWaterDeviceTest, ReflectionPassRendersIntoTheTargetBelowThePlane)
{
    envfake::Reset();
    envfake::g_caps = 0x10000;
    envfake::g_state[GR_STATE_WIDTH] = 640;
    envfake::g_state[GR_STATE_HEIGHT] = 480;
    EnvWater* w = MapWaterCreate();   // low quality
    const float wind[2] = {1, 0};
    const EnvWaterParams p = Block(2, 0, 0);
    EnvWaterUpdate(w, Vec3{}, 0.1f, Vec3{0, 0, 1}, kSpecular, &p, wind);
    ASSERT_NE(w->target, nullptr);
    EXPECT_EQ(envfake::CallsOf("GrTextureCreateTarget").back().word, 256u << 16 | 128u);
    envfake::g_calls.clear();
    const HHandle models[2] = {w->model, w->model};
    MapWaterReflect(w, 2, models);
    std::vector<std::string> names;
    for (const envfake::Call& c : envfake::g_calls)
        names.push_back(c.name);
    const std::vector<std::string> expected = {"GrDeviceSetRenderTarget", "GrDeviceSetClipPlanes", "GrDeviceClear",
                                               "GrDeviceRender",          "GrDeviceSetRenderTarget",
                                               "GrDeviceSetClipPlanes"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(envfake::g_calls.size(), expected.size());
    EXPECT_EQ(envfake::g_calls[0].handle, w->target);
    EXPECT_EQ(envfake::g_calls[1].word, 1u);
    EXPECT_EQ(envfake::g_calls[1].v.x, -1.0f);
    EXPECT_FLOAT_EQ(envfake::g_calls[1].v.y, w->surfaceZ + 1.0f);
    EXPECT_EQ(envfake::g_calls[2].word, 2u);
    EXPECT_EQ(envfake::g_calls[3].word, 2u);
    EXPECT_EQ(envfake::g_calls[4].handle, nullptr);
    EXPECT_EQ(envfake::g_calls[5].word, 0u);
    MapWaterDestroy(w);
}

// Without a current map there is no water: +infinity, kind 0.
TEST(MapWaterDeviceTest, NoMapNoWater)
{
    EXPECT_EQ(MapGetWaterLevel(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(MapGetWaterKind(), 0u);
    EXPECT_EQ(MapWaterHeight(nullptr), std::numeric_limits<float>::infinity());
}

} // namespace
