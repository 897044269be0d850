// Model instances end to end on the real graphics engine (recording back
// end, decoded by ddi.py) with a recording sound layer: the placeholder of a
// file without geometry sources, the build of a renderable model (its tag,
// part colours, shared level-of-detail geosets, lights and ambient sounds),
// the creation flags and the sound values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Model/E2E/MdlE2EKit.h"
#include "Engine/Model/E2E/SndFake.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFx.h"
#include "Engine/Model/MdlInstance.h"
#include "TestSupport/KvTest.h"

namespace {

using mdle2e::Encoded;
using mdle2e::Rec;

constexpr uint32_t kPlaceholder = 7200;
constexpr uint32_t kInstance = 7201;
constexpr uint32_t kMissing = 7999;

class MdlInstanceE2E : public mdle2e::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        g_sndCalls.clear();
    }
    void TearDown() override {
        EXPECT_EQ(ModelInstanceCount(), 0u);
        EXPECT_EQ(g_sndLive, 0);
        Fixture::TearDown();
    }
    std::vector<Rec> Draws(HModel model) {
        std::vector<Rec> draws;
        for (const Rec& r : Render({ModelInstanceOf(model)->grModel}))
            if (r.name == "DRAW_GEOSET")
                draws.push_back(r);
        return draws;
    }
    // The archive ids of the textures each drawn part samples (0: another).
    std::vector<std::vector<uint32_t>> PartTextures(const std::vector<Rec>& records,
                                                    const std::map<uint32_t, uint32_t>& names) const {
        std::vector<std::vector<uint32_t>> parts;
        std::vector<uint32_t> textures;
        for (const Rec& r : records) {
            if (r.name == "SET_TEXTURES") {
                textures = CollageTextures(r.U("collage"), names);
            } else if (r.name == "DRAW_GEOSET") {
                if (parts.size() <= r.U("part"))
                    parts.resize(r.U("part") + 1);
                parts[r.U("part")] = textures;
            }
        }
        return parts;
    }
    std::vector<SndFakeCall> Calls(const std::string& what) const {
        std::vector<SndFakeCall> out;
        for (const SndFakeCall& c : g_sndCalls)
            if (c.what == what)
                out.push_back(c);
        return out;
    }
};

// 7102's geosets have a bone group of five bones, which the engine cannot
// take, and 7103's bone groups name more bones than their bone lists hold
// (the engine would read past them; the reader refuses the geometry): both
// are the placeholder too.
constexpr uint32_t kFiveBoneGroup = 7102;
constexpr uint32_t kGroupsPast = 7103;

TEST_F(MdlInstanceE2E, AFileWithoutSourcesIsTheWhitePlaceholder) {
    const float at[3] = {0, 0, 0};
    for (uint32_t id : {kPlaceholder, kMissing, kFiveBoneGroup, kGroupsPast}) {
        SCOPED_TRACE(id);
        const HModel model = ModelCreate(Encoded(id).c_str(), at, 0x10, nullptr);
        ASSERT_NE(model, nullptr);
        const CModelInstance* m = ModelInstanceOf(model);
        // Not renderable; an impostor registration follows the skeleton's flag.
        EXPECT_EQ(m->flags & ~MDL_INST_IMPOSTOR, 0x10u | 0x4020000u);
        EXPECT_EQ((m->flags & MDL_INST_IMPOSTOR) != 0, m->impostorId != 0);
        const std::vector<Rec> draws = Draws(model);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].X("colour"), 0xFFFFFFFFu);
        // A closed cylinder of four sides: 4n + 6 vertices and 12n indices.
        uint32_t indexCount = 0, vertexCount = 0;
        const uint16_t* indices = nullptr;
        services_->geosetGetIndexInfo(draws[0].U("source"), &indexCount, &indices, &vertexCount);
        EXPECT_EQ(indexCount, 48u);
        EXPECT_EQ(vertexCount, 22u);
        HandleClose(model);
    }
}

TEST_F(MdlInstanceE2E, ARenderableModelIsBuiltWithItsPartsLightsAndSounds) {
    // Creation flag 0x20: the materials do not wait for their textures,
    // so the parts draw while the texture files load.
    const float at[3] = {1, 2, 3};
    const HModel model = ModelCreate(Encoded(kInstance).c_str(), at, 0x20, nullptr);
    ASSERT_NE(model, nullptr);
    const CModelInstance* m = ModelInstanceOf(model);
    EXPECT_EQ(m->flags & 0xFF, 0x20u);
    EXPECT_EQ(m->buildFlags, 0x21u);
    EXPECT_EQ(m->flags & (0x4020000 | MDL_INST_RENDERABLE), 0x4020000u | MDL_INST_RENDERABLE);
    // Registered with the impostors, at the skeleton's distance squared.
    EXPECT_NE(m->impostorId, 0u);
    EXPECT_TRUE(m->flags & MDL_INST_IMPOSTOR);
    const float distance = m->skeleton->skeleton.impostorDistance;
    EXPECT_EQ(m->impostorDistance2, distance * distance);
    EXPECT_EQ(m->lights.size(), 1u);

    // Two parts, tagged with the file id, coloured by the tint (0.4, 0.4,
    // 0.5) and alpha 255.
    const std::vector<Rec> draws = Draws(model);
    ASSERT_EQ(draws.size(), 2u);
    for (const Rec& d : draws) {
        EXPECT_EQ(services_->modelGetTag(d.U("model")), 0xF0000000u | kInstance);
        EXPECT_EQ(d.X("colour"), 0xFF66667Fu);
    }

    // The geometry's levels: the first geoset's three levels are one
    // geoset; the second's level 1 is its own, shared by level 2.
    const MdlBuildData& b = m->geometry->build;
    ASSERT_EQ(b.levels[0].size(), 2u);
    auto object = [](HGrGeoset g) { return HandleGet(g, HandleKey("grgm")); };
    EXPECT_EQ(object(b.levels[1][0]), object(b.levels[0][0]));
    EXPECT_EQ(object(b.levels[2][0]), object(b.levels[0][0]));
    EXPECT_NE(object(b.levels[1][1]), object(b.levels[0][1]));
    EXPECT_EQ(object(b.levels[2][1]), object(b.levels[1][1]));
    const std::vector<HGrGeoset> first[3] = {b.levels[0], b.levels[1], b.levels[2]};

    // The ambient sounds (sequence numbers at or beyond the count), walked
    // back from the end: each at the position plus its offset, flags 0x811,
    // the record's value.
    const std::vector<SndFakeCall> started = Calls("play3d");
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].name, u"drip.wav");
    EXPECT_EQ(started[1].name, u"hum.wav");
    const float want[2][3] = {{1 - 4, 2, 3}, {1 + 10, 2 + 20, 3 - 30}};
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(started[i].flags, 0x811u);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(started[i].position[k], want[i][k]) << i << k;
    }
    EXPECT_FLOAT_EQ(started[0].value, 2.0f);
    EXPECT_FLOAT_EQ(started[1].value, 100.0f);
    EXPECT_EQ(m->flags & MDL_INST_SOUNDS, MDL_INST_SOUNDS);

    // Sound values: passed to every sound; the same value again passes
    // nothing; the table stays sorted.
    g_sndCalls.clear();
    ModelSetSoundValue(model, 5, 7);
    EXPECT_EQ(Calls("value").size(), 2u);
    g_sndCalls.clear();
    ModelSetSoundValue(model, 5, 7);
    EXPECT_TRUE(g_sndCalls.empty());
    ModelSetSoundValue(model, 3, 1);
    ModelSetSoundValue(model, 9, 2);
    ModelSetSoundValue(model, 5, 8);
    const std::vector<std::pair<uint32_t, uint32_t>> table = {{3, 1}, {5, 8}, {9, 2}};
    EXPECT_EQ(m->soundValues, table);

    // A second instance shares the prepared geometry; creation flag 0x04
    // starts no sound.
    g_sndCalls.clear();
    const HModel quiet = ModelCreate(Encoded(kInstance).c_str(), at, 0x24, nullptr);
    EXPECT_TRUE(Calls("play3d").empty());
    for (uint32_t l = 0; l < 3; ++l)
        EXPECT_EQ(ModelInstanceOf(quiet)->geometry->build.levels[l], first[l]);
    // Blit slot 0 holds each instance's own duplicate of the slot's
    // default, and sets are keyed by handle: the two do not share a set.
    EXPECT_NE(ModelInstanceOf(quiet)->sets[0], m->sets[0]);
    HandleClose(quiet);
    HandleClose(model);
}

TEST_F(MdlInstanceE2E, KeysAndBlitTexturesRebuildThePartsMaterials) {
    const float at[3] = {0, 0, 0};
    const HModel model = ModelCreate(Encoded(kInstance).c_str(), at, 0x24, nullptr);
    CModelInstance* m = ModelInstanceOf(model);
    const MdlTexGeometry& t = m->geometry->tex;
    ASSERT_EQ(t.textures.size(), 2u);
    const uint32_t grey = 0xFF808080;
    const HGrTexture solid = GrBuildSolidTexture(&grey);
    std::map<uint32_t, uint32_t> names = {{GrTextureGetId(t.textures[0]), 7001},
                                          {GrTextureGetId(t.textures[1]), 7002},
                                          {GrTextureGetId(ModelEffectsGetSet(false)->textures[0]), 7003},
                                          {GrTextureGetId(solid), 1}};
    // Part 1's stage is blit slot 0: its default is a duplicate of 7002.
    using Parts = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(PartTextures(Render({m->grModel}), names), (Parts{{7001, 7002}, {7002}}));
    // The effect key adds its stage to every part; removing it takes it off.
    ModelAddMaterialKey(model, 9);
    EXPECT_EQ(m->keyWord, 9u);
    EXPECT_EQ(PartTextures(Render({m->grModel}), names), (Parts{{7001, 7002, 7003}, {7002, 7003}}));
    ModelRemoveMaterialKey(model, 9);
    EXPECT_EQ(m->keyWord, 0u);
    EXPECT_EQ(PartTextures(Render({m->grModel}), names), (Parts{{7001, 7002}, {7002}}));
    // A blit texture replaces the slot's default.
    ModelSetTexture(model, 0, solid);
    EXPECT_EQ(PartTextures(Render({m->grModel}), names), (Parts{{7001, 7002}, {1}}));
    HandleClose(solid);
    EXPECT_EQ(ModelMaterialsReady(model), 1u);   // creation flag 0x20: nothing waits
    HandleClose(model);
}

TEST_F(MdlInstanceE2E, BlitTexturesAreDuplicatedAndVectorSlotsStored) {
    const float at[3] = {0, 0, 0};
    const uint32_t grey = 0xFF808080;
    const HGrTexture texture = GrBuildSolidTexture(&grey);
    HGrTexture textures[6] = {nullptr, texture, nullptr, nullptr, nullptr, nullptr};
    const HModel model = ModelCreate(Encoded(kInstance).c_str(), at, 0x04, textures);
    const CModelInstance* m = ModelInstanceOf(model);
    EXPECT_NE(m->textures[1], nullptr);
    EXPECT_NE(m->textures[1], texture);
    // An empty slot that a stage names gets a duplicate of its default.
    EXPECT_NE(m->textures[0], nullptr);
    EXPECT_NE(m->textures[0], m->geometry->tex.defaults[0]);
    EXPECT_EQ(m->textures[2], nullptr);
    HandleClose(texture);
    const float tint[4] = {1, 0, 0, 1};
    ModelSetVectorSlot(model, 3, tint);
    EXPECT_EQ(m->flags & MDL_INST_COLOURS_PENDING, MDL_INST_COLOURS_PENDING);
    EXPECT_EQ(ModelBaseColour(m), 0xFFFF0000u);
    HandleClose(model);
}

}  // namespace

namespace {

constexpr uint32_t kPose = 7202;

// Runs the numpy pose model and returns its lines of numbers.
std::vector<std::vector<double>> PoseModel(const std::string& arguments) {
    const std::string command =
        std::string("python3 ") + KV_SOURCE_DIR + "/Engine/Model/E2E/pose_model.py " + arguments;
    std::string out;
    EXPECT_EQ(KvRunCommand(command, &out), 0) << command;
    std::vector<std::vector<double>> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream values(line);
        lines.emplace_back();
        for (double v; values >> v;)
            lines.back().push_back(v);
    }
    return lines;
}

TEST_F(MdlInstanceE2E, ABlendedPoseMatchesTheNumpyModel) {
    const float at[3] = {1, 2, 3};
    const HModel model = ModelCreate(Encoded(kPose).c_str(), at, 0x24, nullptr);
    CModelInstance* m = ModelInstanceOf(model);
    ASSERT_EQ(m->flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    ASSERT_EQ(m->links.size(), 1u);
    // Slot A at 0.25 s of sequence 0, slot B at 0.75 s of sequence 1,
    // weight 0.3; the camera looks along (1, 2, -0.5).
    m->slots[0].time = 25000;
    m->slots[1].sequence = 1;
    m->slots[1].time = 75000;
    const float direction[3] = {1, 2, -0.5f};
    MdlViewRows view;
    MdlViewRowsFromDirection(direction, &view);
    GrTransIdentity(GR_STACK_MODEL);
    GrTransTranslate(GR_STACK_MODEL, {at[0], at[1], at[2]});
    const uint32_t depth = GrTransGetDepth(GR_STACK_MODEL);
    MdlPoseBones(m, 0.3f, view);
    EXPECT_EQ(GrTransGetDepth(GR_STACK_MODEL), depth);   // the bones' levels are popped again

    const std::vector<Rec> records = Render({m->grModel});
    uint32_t modelId = 0;
    for (const Rec& r : records)
        if (r.name == "DRAW_GEOSET")
            modelId = r.U("model");
    ASSERT_NE(modelId, 0u);
    const GrMatrix* matrices = nullptr;
    services_->modelGetTransforms(modelId, 0, &matrices);
    ASSERT_NE(matrices, nullptr);
    const std::vector<std::vector<double>> want = PoseModel("25000 75000 0.3 1 2 -0.5 1 2 3");
    ASSERT_EQ(want.size(), 6u);
    // Bones 3 and 4 are billboards: the engine's rotation strip takes the
    // row lengths with its table square root (8 bits of mantissa), so they
    // match within 2^-8 of the length; the others within 1e-5.
    for (uint32_t bone = 0; bone < 5; ++bone)
        for (uint32_t k = 0; k < 12; ++k) {
            const double tolerance = bone < 3 ? 1e-5 : 1e-5 + std::fabs(want[bone][k]) / 256;
            EXPECT_NEAR(matrices[bone].m[k / 4][k % 4], want[bone][k], tolerance) << bone << ":" << k;
        }
    // The link point on bone 1: top x offset and the forward.
    const ModelLinkPoint& link = m->links[0];
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(link.position[k], want[5][k], 1e-5) << k;
        EXPECT_NEAR(link.direction[k], want[5][3 + k], 1e-5) << k;
    }
    EXPECT_EQ(link.id, 77u);
    HandleClose(model);
}

}  // namespace

namespace {

TEST(MdlFx, ClothForceDividesTheWindAndAddsTheWeight) {
    const float wind[3] = {10, 0, 0};
    float force[3];
    MdlClothForce(wind, 2, force);
    EXPECT_FLOAT_EQ(force[0], 5);
    EXPECT_FLOAT_EQ(force[1], 0);
    EXPECT_FLOAT_EQ(force[2], 1960);
}

TEST_F(MdlInstanceE2E, AttachedSoundsFollowTheModelAndGoneVoicesAreDropped) {
    const float at[3] = {1, 2, 3};
    const HModel model = ModelCreate(Encoded(kInstance).c_str(), at, 0x20, nullptr);
    CModelInstance* m = ModelInstanceOf(model);
    ASSERT_EQ(m->ambientSounds.size(), 2u);
    // Moved: the model now stands at (10, 20, 30) facing +x.
    m->position[0] = 10;
    m->position[1] = 20;
    m->position[2] = 30;
    m->forward[0] = 1;
    m->forward[1] = 0;
    g_sndCalls.clear();
    MdlFxMoveSounds(m);
    const std::vector<SndFakeCall> moved = Calls("position");
    ASSERT_EQ(moved.size(), 2u);
    // Sound 2 (hum.wav) has local (10, 20, -30); facing +x with up -z its
    // x axis (right) is -y: the rows are (0, 1, 0), (-1, 0, 0), (0, 0, 1).
    EXPECT_EQ(moved[1].sound, moved[0].sound + 1);   // started second
    EXPECT_FLOAT_EQ(moved[1].position[0], 10 + 20);
    EXPECT_FLOAT_EQ(moved[1].position[1], 20 - 10);
    EXPECT_FLOAT_EQ(moved[1].position[2], 30 - 30);
    EXPECT_EQ(m->flags & MDL_INST_SOUNDS, MDL_INST_SOUNDS);
    // Voices reported gone: their handles are closed and the entries dropped.
    g_sndVoicesLive = false;
    MdlFxMoveSounds(m);
    g_sndVoicesLive = true;
    EXPECT_TRUE(m->ambientSounds.empty());
    EXPECT_EQ(g_sndLive, 0);
    EXPECT_EQ(m->flags & MDL_INST_SOUNDS, 0u);
    // Finishing: the flag, and no particle life without clouds.
    EXPECT_EQ(ModelFinishEffects(model, 1), 0.0f);
    EXPECT_EQ(m->flags & MDL_INST_FINISHING, MDL_INST_FINISHING);
    HandleClose(model);
}

}  // namespace

namespace {

constexpr uint32_t kAnimated = 7203;

TEST_F(MdlInstanceE2E, PartColoursAndConstantsFollowTheirTracks) {
    const float at[3] = {0, 0, 0};
    const HModel model = ModelCreate(Encoded(kAnimated).c_str(), at, 0x24, nullptr);
    CModelInstance* m = ModelInstanceOf(model);
    ASSERT_EQ(m->flags & MDL_INST_RENDERABLE, MDL_INST_RENDERABLE);
    EXPECT_EQ(m->flags & (MDL_INST_COLOURS_ANIMATED | MDL_INST_CONSTANTS_ANIMATED),
              MDL_INST_COLOURS_ANIMATED | MDL_INST_CONSTANTS_ANIMATED);
    m->slots[0].time = 25000;
    MdlPoseColours(m, 25000);
    MdlPoseConstants(m, 25000);
    Render({m->grModel});
    std::map<uint32_t, DdiDraw> draws;
    for (const ddirec::Exec& e : ddirec::RecordsOf(DDI_OP_DRAW_GEOSET)) {
        const DdiDraw d = e.As<DdiDraw>();
        draws[d.part] = d;
    }
    ASSERT_EQ(draws.size(), 2u);
    // A quarter of the way: bytes 63, 63, 63 and alpha 255 - 127 / 4 = 223.
    EXPECT_EQ(draws[0].colour, 0xDF3F3F3Fu);
    // The byte track at a quarter: 50, as 50 / 255 in all four components.
    ASSERT_EQ(draws[1].constantCount, 1u);
    float constant[5];
    std::memcpy(constant, draws[1].constants, sizeof(constant));
    for (int k = 1; k < 5; ++k)
        EXPECT_FLOAT_EQ(constant[k], 50.0f / 255.0f) << k;
    // Fixed colours: the part colours are left alone.
    m->flags |= MDL_INST_FIXED_COLOURS;
    m->slots[0].time = 100000;
    MdlPoseColours(m, 100000);
    Render({m->grModel});
    for (const ddirec::Exec& e : ddirec::RecordsOf(DDI_OP_DRAW_GEOSET))
        if (e.As<DdiDraw>().part == 0)
            EXPECT_EQ(e.As<DdiDraw>().colour, 0xDF3F3F3Fu);
    HandleClose(model);
}

}  // namespace
