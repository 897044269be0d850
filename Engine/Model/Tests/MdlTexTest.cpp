// Model textures and material sets on the recording graphics engine: key
// words against a set model, texture loads, set sharing and the idle list
// on the material-set clock, the texture setting, the stage textures and
// the white block texture (decoded by libsquish).

#include <gtest/gtest.h>

#include <squish.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlProgramData.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Tests/GrFake.h"
#include "Engine/Model/Tests/MdlTestKit.h"

namespace {

using mdltest::Encoded;
using mdltest::Held;

uint32_t Word(std::initializer_list<uint8_t> keys) {
    uint32_t word = 0, shift = 0;
    for (uint8_t k : keys) {
        word |= uint32_t(k) << shift;
        shift += 8;
    }
    return word;
}

TEST(MdlTex, KeyWordsKeepFourKeysInDescendingOrder) {
    struct Step {
        bool add;
        uint32_t key;
        uint32_t word;
        bool changed;
    };
    const Step steps[] = {
        {true, 5, Word({5}), true},
        {true, 9, Word({9, 5}), true},
        {true, 1, Word({9, 5, 1}), true},
        {true, 7, 0x01050709, true},
        {true, 3, Word({9, 7, 5, 3}), true},   // the 1 falls out
        {true, 2, Word({9, 7, 5, 3}), false},  // smaller than all four
        {true, 9, Word({9, 7, 5, 3}), false},  // present
        {true, 8, Word({9, 8, 7, 5}), true},
        {false, 4, Word({9, 8, 7, 5}), false},
        {false, 8, Word({9, 7, 5, 0}), true},
    };
    uint32_t word = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        bool changed = false;
        word = s.add ? MdlKeyWordAdd(word, s.key, &changed) : MdlKeyWordRemove(word, s.key, &changed);
        EXPECT_EQ(word, s.word);
        EXPECT_EQ(changed, s.changed);
    }
    bool changed = false;
    EXPECT_EQ(MdlKeyWordRemove(Word({9, 7, 5, 1}), 7, &changed), Word({9, 5, 1, 0}));

    // Against a model: the four largest of the keys added and not removed,
    // while nothing falls out that was not the smallest.
    std::mt19937 random(7);
    std::set<uint32_t, std::greater<uint32_t>> model;
    word = 0;
    for (int i = 0; i < 5000; ++i) {
        const uint32_t key = 1 + random() % 12;
        if (random() % 3) {
            word = MdlKeyWordAdd(word, key, &changed);
            if (model.size() < 4 || key > *model.rbegin())
                model.insert(key);
            while (model.size() > 4)
                model.erase(std::prev(model.end()));
        } else {
            word = MdlKeyWordRemove(word, key, &changed);
            model.erase(key);
        }
        uint32_t want = 0, shift = 0;
        for (uint32_t k : model) {
            want |= k << shift;
            shift += 8;
        }
        ASSERT_EQ(word, want) << i;
    }
}

TEST(MdlTexDeathTest, KeysAndSetsAreChecked) {
    bool changed = false;
    EXPECT_EXIT(MdlKeyWordAdd(0, 256, &changed), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(MdlKeyWordRemove(0, 300, &changed), testing::ExitedWithCode(1), "");
}

// A texture's load name and flags ("" when not a load).
std::pair<std::u16string, uint32_t> Load(HGrTexture texture) {
    const FakeTexture* t = FakeTextureOf(texture);
    return t && t->how == "load" ? std::make_pair(t->name, t->flags) : std::make_pair(std::u16string(), 0u);
}

// Material sets of one model, with the clock and setting restored.
class MdlSet : public testing::Test {
protected:
    void SetUp() override {
        MdlTexTick(-0x7FFFFFFF - 1);   // clock to 0, idle sets freed
        MdlTexTick(-1);
        ModelSetTextureSetting(0);
    }
    void TearDown() override {
        ModelSetTextureSetting(0);
        MdlTexFreeIdleSets();
    }
    MdlMaterialSet* Build(Held& model, int32_t key, uint32_t* flags, const HGrTexture* blits = nullptr) {
        HGrTexture none[MDL_BLIT_SLOTS] = {};
        MdlMaterialSet* set = nullptr;
        MdlTexBuildSet(model.g, key, blits ? blits : none, 3, &set, flags);
        return set;
    }
};

TEST_F(MdlSet, TexturesAreLoadedOnceWithTheirFlags) {
    Held model(Encoded(1100));
    ASSERT_EQ(model.g->geometry.materialCount1, 5u);
    HGrTexture blits[MDL_BLIT_SLOTS] = {};
    MdlTexLoadTextures(model.g, blits, 0x80);
    const MdlTexGeometry& t = model.g->tex;
    ASSERT_EQ(t.textures.size(), 3u);
    using L = std::pair<std::u16string, uint32_t>;
    EXPECT_EQ(Load(t.textures[0]), L(Encoded(5001), 0));
    EXPECT_EQ(Load(t.textures[1]), L(Encoded(5002), 0));   // by table 2's stage
    EXPECT_EQ(Load(t.textures[2]), L(Encoded(5003), 0));
    EXPECT_EQ(Load(t.defaults[0]), L(Encoded(5002), 0x40 | 0x80));
    EXPECT_EQ(Load(t.paired[0]), L(Encoded(5003), 0));
    EXPECT_EQ(FakeTextureOf(blits[0]), FakeTextureOf(t.defaults[0]));   // a duplicate of the default
    EXPECT_NE(blits[0], t.defaults[0]);
    for (uint32_t i = 1; i < MDL_BLIT_SLOTS; ++i)
        EXPECT_EQ(blits[i], nullptr);
    // A second load changes nothing; model flag 0x1 leaves empty slots empty.
    const HGrTexture before = t.textures[0];
    HGrTexture empty[MDL_BLIT_SLOTS] = {};
    MdlTexLoadTextures(model.g, empty, 0x1);
    EXPECT_EQ(t.textures[0], before);
    EXPECT_EQ(empty[0], nullptr);

    // The stages of the generic build (key word 0): textures, ops, flags.
    uint32_t flags = 0;
    MdlMaterialSet* set = Build(model, 0, &flags, blits);
    const FakeMaterial* m0 = FakeMaterialOf(set->materials[0]);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(m0->textures, (std::vector<HGrTexture>{t.textures[0], blits[0]}));
    EXPECT_EQ(m0->ops, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(m0->stageFlags, (std::vector<uint32_t>{0x22, 0}));
    EXPECT_EQ(m0->flags, 2u);   // creation flag 2: textures are waited for
    // Texture index 9 is beyond the table of 3: the dark-red texture.
    const FakeMaterial* m1 = FakeMaterialOf(set->materials[1]);
    EXPECT_EQ(FakeTextureText(m1->textures[0]), "solid:ff300000");
    // Table 2: the material files with their own stages' textures.
    const FakeMaterial* w0 = FakeMaterialOf(set->materials[5]);
    EXPECT_TRUE(w0->fromFile);
    EXPECT_EQ(w0->file, Encoded(6001));
    EXPECT_EQ(w0->textures, (std::vector<HGrTexture>{t.textures[1], t.textures[2]}));
    EXPECT_EQ(w0->transforms, std::vector<uint32_t>{4});
    EXPECT_EQ(w0->flags, 2u | 0x4000u);
    MdlTexReleaseSet(set);
    for (HGrTexture& b : blits)
        HandleCloseSafe(b);
}

// A stage texture whose name was refused (outside data) has no engine
// texture: the stage draws white, with a log line, instead of reaching the
// engine's check that every texture exists.
TEST_F(MdlSet, AStageWhoseTextureNameIsRefusedDrawsWhite) {
    mdltest::LogRecorder log;
    Held model(Encoded(1101));
    HGrTexture blits[MDL_BLIT_SLOTS] = {};
    MdlTexLoadTextures(model.g, blits, 0);
    EXPECT_EQ(model.g->tex.textures[0], nullptr);
    EXPECT_TRUE(log.Has("E Model: texture name in '0x00044d' is not an archive name; refused"));
    uint32_t flags = 0;
    MdlMaterialSet* set = Build(model, 0, &flags, blits);
    const FakeMaterial* m0 = FakeMaterialOf(set->materials[0]);
    ASSERT_NE(m0, nullptr);
    ASSERT_EQ(m0->textures.size(), 2u);
    EXPECT_EQ(FakeTextureText(m0->textures[0]), "solid:ffffffff");
    EXPECT_EQ(m0->textures[1], blits[0]);   // the other stage keeps its own
    EXPECT_TRUE(log.Has("E Model: '0x00044d' has no texture 0 for a stage; it is drawn white"));
    MdlTexReleaseSet(set);
    for (HGrTexture& b : blits)
        HandleCloseSafe(b);
}

// A material without stages (outside data) draws as one white stage, with
// a log line, instead of reaching the engine's check that a material has
// stages.
TEST_F(MdlSet, AMaterialWithoutStagesDrawsWhite) {
    mdltest::LogRecorder log;
    Held model(Encoded(1100));
    model.g->geometry.materials[0].stageCount = 0;
    uint32_t flags = 0;
    MdlMaterialSet* set = Build(model, 0, &flags);
    const FakeMaterial* m0 = FakeMaterialOf(set->materials[0]);
    ASSERT_NE(m0, nullptr);
    ASSERT_EQ(m0->textures.size(), 1u);
    EXPECT_EQ(FakeTextureText(m0->textures[0]), "solid:ffffffff");
    EXPECT_EQ(m0->ops, std::vector<uint32_t>{0});
    EXPECT_TRUE(log.Has("E Model: a material without stages is drawn white"));
    MdlTexReleaseSet(set);
}

TEST_F(MdlSet, SetsAreSharedAndKeptIdleForTenSeconds) {
    Held model(Encoded(1100));
    uint32_t flagsA = 0, flagsB = 0, flagsC = 0x20;
    MdlMaterialSet* a = Build(model, 0, &flagsA);
    const int made = g_fakeMaterialsMade;
    MdlMaterialSet* b = Build(model, 0, &flagsB);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refs, 2);
    EXPECT_EQ(g_fakeMaterialsMade, made);
    MdlMaterialSet* c = Build(model, 0, &flagsC);   // model flag 0x20: other creation flags
    EXPECT_NE(c, a);
    EXPECT_EQ(c->creationFlags, 0u);
    MdlTexReleaseSet(c);
    MdlTexReleaseSet(b);
    MdlTexTick(5);
    MdlTexReleaseSet(a);   // idle at T = 5
    EXPECT_EQ(MdlTexIdleCount(), 2u);
    MdlTexTick(MDL_SET_IDLE_UNITS - 1);   // T + 999,999: c (idle since 0) goes, a stays
    EXPECT_EQ(MdlTexIdleCount(), 1u);
    MdlMaterialSet* again = Build(model, 0, &flagsA);
    EXPECT_EQ(again, a);
    EXPECT_EQ(g_fakeMaterialsMade, made + int(a->materials.size()));   // only c's were made since
    EXPECT_EQ(MdlTexIdleCount(), 0u);
    MdlTexReleaseSet(again);   // idle at T' = 1,000,004
    MdlTexTick(MDL_SET_IDLE_UNITS - 1);
    EXPECT_EQ(MdlTexIdleCount(), 1u);
    MdlTexTick(1);   // the clock reaches T' + 1,000,000
    EXPECT_EQ(MdlTexIdleCount(), 0u);
    EXPECT_TRUE(model.g->tex.sets.empty());

    // A clock that turns negative frees every idle set.
    MdlTexReleaseSet(Build(model, 0, &flagsA));
    MdlTexReleaseSet(Build(model, 9, &flagsB));
    EXPECT_EQ(MdlTexIdleCount(), 2u);
    MdlTexTick(0x7FFFFFFF);
    EXPECT_EQ(MdlTexIdleCount(), 0u);
    EXPECT_EQ(MdlTexClock(), 0);
}

TEST_F(MdlSet, TheTextureSettingChangesStagesAndFreesIdleSets) {
    Held model(Encoded(1100));
    uint32_t flags = 0;
    MdlTexReleaseSet(Build(model, 0, &flags));
    ModelSetTextureSetting(0);   // its own value: nothing freed
    EXPECT_EQ(MdlTexIdleCount(), 1u);
    ModelSetTextureSetting(3);
    EXPECT_EQ(MdlTexIdleCount(), 0u);
    EXPECT_EQ(ModelGetTextureSetting(), 3);
    MdlMaterialSet* set = Build(model, 0, &flags);
    const FakeMaterial* m0 = FakeMaterialOf(set->materials[0]);
    EXPECT_EQ(m0->stageFlags, (std::vector<uint32_t>{0x04 | 0x20, 0}));
    EXPECT_EQ(m0->flags, 2u | 0x2000u);
    EXPECT_EQ(FakeMaterialOf(set->materials[5])->flags, 2u);   // file materials lose 0x4000
    MdlTexReleaseSet(set);
    // Deferred texture loads: no creation flag 2.
    ModelDeferTextureLoads(1);
    set = Build(model, 0, &flags);
    EXPECT_EQ(set->creationFlags, 0u);
    MdlTexReleaseSet(set);
    ModelDeferTextureLoads(0);
    EXPECT_EQ(MdlTexDeferCount(), 0u);
}

TEST_F(MdlSet, TranslucentAndExtraStageBuilders) {
    Held model(Encoded(1100));
    uint32_t flags = 0x1000;
    MdlMaterialSet* main = Build(model, 0, &flags);
    MdlMaterialSet* translucent = Build(model, MDL_KEY_TRANSLUCENT, &flags, nullptr);
    EXPECT_NE(translucent, main);
    EXPECT_EQ(flags & MDL_SET_TRANSLUCENT, MDL_SET_TRANSLUCENT);
    MdlTexReleaseSet(main);
    // Every stage op 3 without flags 0x07: ops 4, flags + 0x12, kind 11.
    const FakeMaterial* m3 = FakeMaterialOf(translucent->materials[3]);
    EXPECT_EQ(m3->ops, std::vector<uint32_t>{4});
    EXPECT_EQ(m3->stageFlags, std::vector<uint32_t>{0x12});
    EXPECT_EQ(m3->kind, 11u);
    // Others: the generic build without a key.
    EXPECT_EQ(FakeMaterialOf(translucent->materials[0])->ops, (std::vector<uint32_t>{0, 1}));
    MdlTexReleaseSet(translucent);

    MdlMaterialSet* extra = nullptr;
    HGrTexture none[MDL_BLIT_SLOTS] = {};
    uint32_t f2 = 0;
    MdlTexBuildSet(model.g, MDL_KEY_EXTRA_STAGE, none, 0, &extra, &f2);
    // First op 3: its stages and a transparent black one with op 1, slot -1.
    const FakeMaterial* e3 = FakeMaterialOf(extra->materials[3]);
    EXPECT_EQ(e3->ops, (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(FakeTextureText(e3->textures[1]), "solid:00000000");
    EXPECT_EQ(e3->slots[1], uint32_t(-1));
    EXPECT_EQ(e3->flags & 0x10, 0x10u);
    // First op 0: one white stage with the material's first-stage data.
    const FakeMaterial* e0 = FakeMaterialOf(extra->materials[0]);
    EXPECT_EQ(e0->textures.size(), 1u);
    EXPECT_EQ(FakeTextureText(e0->textures[0]), "solid:ffffffff");
    EXPECT_EQ(e0->stageFlags, std::vector<uint32_t>{0x22});
    MdlTexReleaseSet(extra);
}

std::vector<uint8_t> Bytes(const MdlProgramBlob& blob) { return {blob.bytes, blob.bytes + blob.size}; }

// What a test reads of a material built.
struct Built {
    std::string form;
    std::vector<uint8_t> program;
    uint32_t programNames, blend;
    std::vector<HGrTexture> textures;
    std::vector<uint32_t> ops;
    uint32_t flags, kind;
    std::vector<uint32_t> stageFlags;
};

// Builds the set of key and returns what material i was made from; the set
// and every idle set are freed again.
Built MaterialOf(Held& model, int32_t key, uint32_t i) {
    HGrTexture none[MDL_BLIT_SLOTS] = {};
    MdlMaterialSet* set = nullptr;
    uint32_t flags = 0;
    MdlTexBuildSet(model.g, key, none, 3, &set, &flags);
    const FakeMaterial* m = FakeMaterialOf(set->materials[i]);
    const Built copy{m->form, m->program, m->programNames, m->blend, m->textures, m->ops, m->flags, m->kind,
                     m->stageFlags};
    MdlTexReleaseSet(set);
    MdlTexFreeIdleSets();
    return copy;
}

TEST_F(MdlSet, TheProgrammableBuilderFollowsTheDevice) {
    Held model(Encoded(1100));
    ModelMaterial& m0 = model.g->geometry.materials[0];   // two stages, ops 0 and 1
    m0.shaderKind = 1;
    struct Case {
        const char* what;
        uint32_t caps, kind, accept;
        int32_t setting;
        std::string form;
        std::vector<uint8_t> program;
        uint32_t blend, names;
    };
    const std::vector<uint8_t> none;
    const Case cases[] = {
        {"shared program", 0x1080, 0, 1, 0, "programs", Bytes(g_mdlSharedProgram), 7, 12},
        {"shared program, kind 2", 0x1080, 2, 1, 0, "programs", Bytes(g_mdlSharedProgram), 0, 12},
        {"description", 0x1000, 0, 1, 0, "data", Bytes(g_mdlDesc_blend2), 0, 0},
        {"description, half colour", 0x1000, 0, 1, 1, "data", Bytes(g_mdlDesc_blend2Half), 0, 0},
        {"description, kind 2", 0x1000, 2, 1, 0, "data", Bytes(g_mdlDesc_modulate2), 0, 0},
        {"composed (op 1 multiplies)", 0x80, 0, 1, 0, "programs", Bytes(g_mdlComposed[1]), 7, 0},
        {"composed, kind 2", 0, 2, 1, 0, "programs", Bytes(g_mdlComposed[1]), 0, 0},
        {"composed, refused", 0, 0, 0, 0, "stages", none, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_fakeCaps = c.caps;
        g_fakeAcceptPrograms = c.accept;
        ModelSetTextureSetting(c.setting);
        m0.kind = c.kind;
        const int prepares = g_fakePrepareCalls;
        const Built m = MaterialOf(model, 0, 0);
        EXPECT_EQ(m.form, c.form);
        if (c.form != "stages") {
            EXPECT_EQ(m.program, c.program);
            EXPECT_EQ(m.textures.size(), 2u);
        } else {
            EXPECT_EQ(m.ops, (std::vector<uint32_t>{0, 1}));
        }
        if (c.form == "programs") {
            EXPECT_EQ(m.blend, c.blend);
            EXPECT_EQ(m.programNames, c.names);
            EXPECT_EQ(m.kind, c.kind);
            EXPECT_EQ(m.flags & 0x1800000, c.names ? 0x1800000u : 0u);
        }
        // Only a composed program asks the device.
        EXPECT_EQ(g_fakePrepareCalls - prepares, c.caps & 0x1000 ? 0 : 1);
    }
    ModelSetTextureSetting(0);

    // The translucent chain asks with kind 15; the extra-stage builder with
    // its added stage (one stage of its own: two in all).
    g_fakeCaps = 0x1080;
    g_fakeAcceptPrograms = 1;
    m0.kind = 0;
    Built t = MaterialOf(model, MDL_KEY_TRANSLUCENT, 0);
    EXPECT_EQ(t.form, "programs");
    EXPECT_EQ(t.kind, 15u);
    ModelMaterial& m3 = model.g->geometry.materials[3];   // one stage, op 3
    m3.shaderKind = 2;
    Built e = MaterialOf(model, MDL_KEY_EXTRA_STAGE, 3);
    EXPECT_EQ(e.form, "programs");
    ASSERT_EQ(e.textures.size(), 2u);
    EXPECT_EQ(FakeTextureText(e.textures[1]), "solid:00000000");
    EXPECT_EQ(e.flags & 0x10, 0x10u);
    m3.shaderKind = 0;
    m0.shaderKind = 0;

    // Without a shader kind the translucent chain composes one-pass
    // programs (material 1: one stage, op 0); when the device refuses them
    // it builds the same pass from stages, its first stage laid over by its
    // alpha (op 7) rather than drawn opaque (op 0), that alpha modulated by
    // the part colour's (stage flags 0x12).
    g_fakeCaps = 0;
    t = MaterialOf(model, MDL_KEY_TRANSLUCENT, 1);
    EXPECT_EQ(t.form, "programs");
    EXPECT_EQ(t.program, Bytes(g_mdlComposed[0]));
    EXPECT_EQ(t.blend, 7u);
    g_fakeAcceptPrograms = 0;
    t = MaterialOf(model, MDL_KEY_TRANSLUCENT, 1);
    EXPECT_EQ(t.form, "stages");
    EXPECT_EQ(t.ops, std::vector<uint32_t>{7});
    EXPECT_EQ(t.stageFlags, std::vector<uint32_t>{0x200000 | 0x12});
    EXPECT_EQ(MaterialOf(model, 0, 1).ops, std::vector<uint32_t>{0});   // the main set's stays opaque
    // Ops 0 and 5 with flags 0x22 on the second: the two-stage builder.
    ModelStage& second = model.g->geometry.stages1[m0.firstStage + 1];
    const ModelStage kept = second;
    second.op = 5;
    second.flags = 0x22;
    g_fakeAcceptPrograms = 1;
    t = MaterialOf(model, MDL_KEY_TRANSLUCENT, 0);
    EXPECT_EQ(t.program, Bytes(g_mdlComposed[1]));
    // Op 14 laid after op 0 gives the one-pass builder's doubling program.
    second.op = 14;
    t = MaterialOf(model, MDL_KEY_TRANSLUCENT, 0);
    EXPECT_EQ(t.program, Bytes(g_mdlComposed[2]));
    second = kept;
    g_fakeCaps = 0;
    EXPECT_LE(g_fakePrograms, 1);   // only the shared program lives on
}

TEST_F(MdlSet, AShaderKindOfThreeIsAnAssertion) {
    Held model(Encoded(1100));
    model.g->geometry.materials[0].shaderKind = 3;
    EXPECT_EXIT(MaterialOf(model, 0, 0), testing::ExitedWithCode(1), "");
    model.g->geometry.materials[0].shaderKind = 0;
}

TEST(MdlTexWhite, TheWhiteBlockTextureIsThreeWhiteLevels) {
    const HGrTexture texture = MdlTexWhiteBlockTexture(0x10);
    const FakeTexture* t = FakeTextureOf(texture);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, 15u);
    EXPECT_EQ(t->width, 4u);
    EXPECT_EQ(t->height, 4u);
    EXPECT_EQ(t->flags, 0x10u);
    ASSERT_EQ(t->levels, 3u);
    for (const std::vector<uint8_t>& level : t->levelBytes) {
        EXPECT_EQ(level, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA}));
        uint8_t rgba[64];
        squish::Decompress(rgba, level.data(), squish::kDxt1);
        EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 64), std::vector<uint8_t>(64, 0xFF));   // libsquish: white
    }
    HandleClose(texture);
}

}  // namespace
