// Model effect definitions over blocks written by Tools/AmetWrite.py
// (Tests/cache_fixtures.py): the stages a key adds to table-1 materials,
// the replacements of table-2 materials by id and by path, the constants
// given to parts, the failure lines, and mutated blocks that must be
// refused or used without a read outside the block.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Tests/GrFake.h"
#include "Engine/Model/Tests/GrMatConstFake.h"
#include "Engine/Model/Tests/MdlTestKit.h"

namespace {

using mdltest::Encoded;
using mdltest::Held;
using mdltest::LogRecorder;

// Gives the full path of a fixture block from its bare name, in the UTF-16 form that the loader
// takes.
std::u16string Block(const std::string& name) {
    return std::filesystem::path(mdltest::Folder() + "/" + name + ".amet").u16string();
}

class MdlEffect : public testing::Test {
protected:
    // The effect sets are shared by the whole process, so a block left behind would change the
    // next test. Material sets carry effect entries, so the idle ones are freed before the effects
    // they were built from are replaced.
    void TearDown() override {
        MdlTexFreeIdleSets();
        ModelEffectsLoad(0, nullptr);
    }
    // Loads the model's textures, then builds its material set for the key with no caller textures
    // in the blit slots. The caller owns the result and must hand it to MdlTexReleaseSet; flags
    // should start at 0 where its value is checked afterwards.
    MdlMaterialSet* Build(Held& model, int32_t key, uint32_t* flags, uint32_t stageValue = 3) {
        HGrTexture none[MDL_BLIT_SLOTS] = {};
        MdlTexLoadTextures(model.g, none, 0);
        MdlMaterialSet* set = nullptr;
        MdlTexBuildSet(model.g, key, none, stageValue, &set, flags);
        return set;
    }
};

TEST_F(MdlEffect, AKeyWithoutAnEntryGivesTheMissingEffectMaterial) {
    ModelEffectsInitialize(ModelEffectsGetSet(false), Block("empty").c_str());
    // Makes sure that the block was accepted, so the missing entries below come from a block
    // without the key and not from a load that failed.
    ASSERT_NE(ModelEffectsGetSet(false)->block, nullptr);
    Held model(Encoded(1100));
    LogRecorder log;
    uint32_t flags = 0;
    MdlMaterialSet* set = Build(model, 7, &flags);
    // Materials 0, 1 and 4 take part; 2 (kind 11) and 3 (first op 3) do not.
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const FakeMaterial* m = FakeMaterialOf(set->materials[i]);
        const bool missing = i == 0 || i == 1 || i == 4;
        // Compares in both directions: the materials that take part must have exactly the one
        // missing-effect stage, and the other two must not have it.
        EXPECT_EQ(m->stageFlags == std::vector<uint32_t>{0x400062}, missing);
        if (missing) {
            EXPECT_EQ(FakeTextureText(m->textures[0]), "solid:ffffffff");
        }
    }
    // Table 2 under a key the block lacks: missing too.
    EXPECT_EQ(FakeMaterialOf(set->materials[5])->stageFlags, std::vector<uint32_t>{0x400062});
    EXPECT_EQ(set->effectEntries[0], nullptr);
    // Materials 0, 1 and 4 give the three warnings, and the two table-2 materials, at 5 and 6,
    // give the two errors. The recorder starts after the model is loaded, so only lines from the
    // build are expected.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"W no effect found for 0x7", "W no effect found for 0x7",
                                                     "W no effect found for 0x7", "E no effect found for 0x7",
                                                     "E no effect found for 0x7"}));
    MdlTexReleaseSet(set);
}

TEST_F(MdlEffect, KeyEntriesAppendTheirStages) {
    ModelEffectsLoad(MDL_EFFECTS_FILE_ID, nullptr);   // not in the archive: logged, empty
    ModelEffectsInitialize(ModelEffectsGetSet(false), Block("by_id").c_str());
    const MdlEffectSet* effects = ModelEffectsGetSet(false);
    ASSERT_NE(effects->block, nullptr);
    Held model(Encoded(1100));
    uint32_t flags = 0;
    MdlMaterialSet* set = Build(model, 9, &flags);
    const FakeMaterial* m0 = FakeMaterialOf(set->materials[0]);
    // The added stages follow the material's own two, so every comparison below starts at index 2.
    ASSERT_EQ(m0->ops.size(), 5u);   // 2 own + 3
    EXPECT_EQ(std::vector<uint32_t>(m0->ops.begin() + 2, m0->ops.end()),
              (std::vector<uint32_t>{ModelTranslateTextureOp(8), ModelTranslateTextureOp(4),
                                     ModelTranslateTextureOp(1)}));
    EXPECT_EQ(std::vector<uint32_t>(m0->stageFlags.begin() + 2, m0->stageFlags.end()),
              (std::vector<uint32_t>{ModelTranslateStageFlags(0x000A), ModelTranslateStageFlags(1), 0}));
    // The three added stages show the three texture sources: a solid colour, a texture file, and
    // none at all, which has slot -1 and a null texture.
    EXPECT_EQ(std::vector<uint32_t>(m0->slots.begin() + 2, m0->slots.end()),
              (std::vector<uint32_t>{1, 2, uint32_t(-1)}));
    EXPECT_EQ(FakeTextureText(m0->textures[2]), "solid:ff112233");
    EXPECT_EQ(FakeTextureOf(m0->textures[3])->name, Encoded(5010));
    EXPECT_EQ(m0->textures[4], nullptr);
    EXPECT_EQ(std::vector<uint32_t>(m0->keys.begin() + 2, m0->keys.end()), std::vector<uint32_t>(3, 0));
    // The material stops at 16 stages: after its own 14 only two of the entry's three fit, and the
    // last is dropped.
    EXPECT_EQ(FakeMaterialOf(set->materials[4])->ops.size(), 16u);   // 14 own + 2 of 3
    EXPECT_EQ(set->resultFlags, 0u);
    MdlTexReleaseSet(set);

    // Flag bit 1: the added stage's key is the caller's stage value; the set
    // gets 0x800 (and 0x1000 from bit 0).
    flags = 0;
    // Passes 6 instead of the helper's default 3, so the key checked below can only have come from
    // this argument.
    set = Build(model, 11, &flags, 6);
    const FakeMaterial* k0 = FakeMaterialOf(set->materials[0]);
    ASSERT_EQ(k0->keys.size(), 3u);
    EXPECT_EQ(k0->keys[2], 6u);
    EXPECT_EQ(set->resultFlags & (MDL_SET_ENV_TRANSFORM | MDL_SET_FIXED_COLOURS),
              MDL_SET_ENV_TRANSFORM | MDL_SET_FIXED_COLOURS);
    // The flags reach the caller as well as the set. They were reset to 0 above, so nothing from
    // the first build is mixed in.
    EXPECT_EQ(flags, set->resultFlags);
    MdlTexReleaseSet(set);
}

// Table-2 materials follow the five of table 1, so materials 5 and 6 of the set are effectEntries
// 0 and 1. Key 13 is the 0xd of the log line, and 0x1772 there is 6002.
TEST_F(MdlEffect, TableTwoMaterialsAreReplacedByIdAndGiveConstants) {
    ModelEffectsInitialize(ModelEffectsGetSet(false), Block("by_id").c_str());
    Held model(Encoded(1100));
    LogRecorder log;
    uint32_t flags = 0;
    MdlMaterialSet* set = Build(model, 13, &flags);
    const FakeMaterial* w0 = FakeMaterialOf(set->materials[5]);
    EXPECT_EQ(w0->file, Encoded(6003));
    ASSERT_EQ(w0->textures.size(), 2u);
    EXPECT_EQ(FakeTextureOf(w0->textures[0])->name, Encoded(5010));   // effect texture 0
    // The effect's own textures come first and the material's follow, so the replacement's second
    // texture is the very handle that the model had loaded.
    EXPECT_EQ(w0->textures[1], model.g->tex.textures[2]);               // the material's stage 1
    EXPECT_NE(set->effectEntries[0], nullptr);
    // Animated values: kind-4 value 1 (+ first constant 0), and 7 beyond
    // the two constants, which becomes 0.
    EXPECT_EQ(std::vector<uint32_t>(set->values.begin() + set->rangeFirst[5], set->values.begin() + set->rangeEnd[5]),
              (std::vector<uint32_t>{1, 0}));
    // 6002 has replacement 0.
    EXPECT_EQ(set->effectEntries[1], nullptr);
    EXPECT_EQ(FakeMaterialOf(set->materials[6])->stageFlags, std::vector<uint32_t>{0x400062});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W binary material 0x1772 lacks effect entry for for 0xd"});
    EXPECT_EQ(set->resultFlags & MDL_SET_FIXED_COLOURS, MDL_SET_FIXED_COLOURS);

    // Kind-3 parameters reach the parts at their registered registers.
    g_fakeConstants.clear();
    // Position is the part and the value is its material. Parts 1 and 3 use material 5, which has
    // an entry; part 0 uses a table-1 material, and part 2 uses material 6, whose entry is null.
    // Two constants for each of two parts make the four calls expected.
    const uint32_t parts[] = {0, 5, 6, 5};
    // Not a real object: the handle can only be passed on, never followed.
    const HGrModel fakeModel = reinterpret_cast<HGrModel>(uintptr_t(0x1234));
    ModelEffectsApplyConstants(fakeModel, 4, parts, set);
    ASSERT_EQ(g_fakeConstants.size(), 4u);
    for (const FakeConstant& c : g_fakeConstants) {
        EXPECT_TRUE(c.part == 1 || c.part == 3);
        // The fake's keys start at 100 in order of registration, so key 100 is the first name. A
        // key beyond the list makes at() throw, which fails the test.
        const std::string& name = g_registeredConstants.at(c.key - 100);
        if (name == "Wave") {
            EXPECT_EQ(std::vector<float>(c.value, c.value + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
        } else {
            EXPECT_EQ(name, "Glow");
            EXPECT_EQ(std::vector<float>(c.value, c.value + 4), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
        }
    }
    MdlTexReleaseSet(set);
}

TEST_F(MdlEffect, TableTwoMaterialsByPathBelowTheArtRoot) {
    const std::string root = mdltest::Folder() + "/art/";
    // Set only around the load and removed before any model is built, so the builds below cannot
    // depend on the variable still being there. The trailing slash lets file names be appended
    // directly.
    setenv("ArtRoot", root.c_str(), 1);
    ModelEffectsLoad(0, Block("by_path").c_str());
    unsetenv("ArtRoot");
    ASSERT_NE(ModelEffectsGetSet(true)->block, nullptr);
    LogRecorder log;
    {
        Held model(mdltest::Loose("art/water.mdl"));
        uint32_t flags = 0;
        MdlMaterialSet* set = Build(model, 13, &flags);
        const FakeMaterial* w0 = FakeMaterialOf(set->materials[0]);
        EXPECT_EQ(w0->file, std::filesystem::path(root + "fx/water_fx.amat").u16string());
        ASSERT_EQ(w0->textures.size(), 1u);
        EXPECT_EQ(FakeTextureOf(w0->textures[0])->name, std::filesystem::path(root + "fx/sheen.dds").u16string());
        MdlTexReleaseSet(set);
        // Without a key: the material file beside the model.
        set = Build(model, 0, &flags);
        std::u16string plain = mdltest::Loose("art/mats/water.amat");
        // The expected path is folded to lower case, A to Z only, because that is the form in
        // which the built material holds it.
        for (char16_t& c : plain)
            c = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        EXPECT_EQ(FakeMaterialOf(set->materials[0])->file, plain);
        MdlTexReleaseSet(set);
    }
    // One line for two builds: the build with key 0 asks for no effect, so it has nothing to warn
    // about.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"W binary material 'mats/absent.amat' lacks effect entry for 0xd"});
    log.Clear();
    {
        Held model(mdltest::Loose("elsewhere/water.mdl"));
        uint32_t flags = 0;
        // This model lies outside the art root, so no path relative to it can be formed and no
        // lookup is possible. The one build logs the same line twice.
        MdlTexReleaseSet(Build(model, 13, &flags));
    }
    const std::string line = "W unable to create effect key for model " + mdltest::Folder() + "/elsewhere/water.mdl";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{line, line}));
}

TEST_F(MdlEffect, RefusedBlocksLeaveTheSetEmpty) {
    LogRecorder log;
    const std::u16string path = Block("by_id");
    std::ifstream in(mdltest::Folder() + "/by_id.amet", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string bad = mdltest::Folder() + "/bad.amet";
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
    };
    // Header fields and the first key entry's fields (found through 28).
    const uint32_t entries = 28 + ModelGet32(good.data() + 28);
    const uint32_t entry = entries + ModelGet32(good.data() + entries);
    const Case cases[] = {
        {"version 2", 4, 2},
        {"key count beyond the block", 16, 0x40000000},
        {"key array before the block", 20, uint32_t(-1000)},
        {"identifier array past the end", 36, 0x7FFFFFF0},
        {"stage count beyond its arrays", entry + 4, 5000},
        {"solid index beyond the colours", 0, 0},   // patched below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        // Position 0 marks the one case whose place must first be looked up through an offset; the
        // others are patched where the table says.
        if (c.at) {
            std::memcpy(bytes.data() + c.at, &c.value, 4);
        } else {
            const uint32_t indices = entry + 16 + ModelGet32(good.data() + entry + 16);
            const uint32_t two = 2;
            std::memcpy(bytes.data() + indices, &two, 4);   // stage 0 is a solid colour; there is one
        }
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file.
        std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        log.Clear();
        ModelEffectsInitialize(ModelEffectsGetSet(false), std::filesystem::path(bad).u16string().c_str());
        // A refusal must clear both the block pointer and the bytes, so nobody can use a
        // half-checked block.
        EXPECT_EQ(ModelEffectsGetSet(false)->block, nullptr);
        EXPECT_TRUE(ModelEffectsGetSet(false)->bytes.empty());
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"E ModelEffectsInitialize() failed on file '" + bad + "'"});
    }
    // The same set takes the good file after six refusals, so a failed load leaves nothing behind
    // that blocks a later one.
    ModelEffectsInitialize(ModelEffectsGetSet(false), path.c_str());
    EXPECT_NE(ModelEffectsGetSet(false)->block, nullptr);
}

// Mutated blocks are refused or used without a read outside the block
// (AddressSanitizer watches the exact-size block).
TEST_F(MdlEffect, MutatedBlocksLoadOrAreRefused) {
    std::ifstream in(mdltest::Folder() + "/by_id.amet", std::ios::binary);
    const std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Held model(Encoded(1100));
    // A fixed seed gives the same rounds on every run, so a failure can be repeated.
    std::mt19937 random(1100);
    // Small counts and offsets along with the edges of signed and unsigned range; 0xFFFFFFFC, for
    // one, is -4 when read as a signed offset.
    const uint32_t kValues[] = {0, 1, 2, 3, 4, 7, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFC, 16, 28, 32};
    uint32_t accepted = 0;
    LogRecorder log;
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> bytes = good;
        const int changes = 1 + random() % 3;
        for (int i = 0; i < changes; ++i) {
            // The first 12 bytes, which include the version at 4, are left alone. Damage there
            // could get a block refused before its counts and offsets were ever looked at.
            const uint32_t at = 12 + random() % (bytes.size() - 12);
            if (random() % 2) {
                bytes[at] = uint8_t(random());
            } else if (at + 4 <= bytes.size()) {
                // Half of these writes take a listed value; the rest move the present one by -32
                // to +32, so many offsets stay plausible but point slightly wrong. The subtraction
                // wraps in unsigned arithmetic, which gives the right sum.
                const uint32_t value = random() % 2 ? kValues[random() % std::size(kValues)]
                                                    : ModelGet32(bytes.data() + at) + (random() % 65) - 32;
                std::memcpy(bytes.data() + at, &value, 4);
            }
        }
        if (random() % 10 == 0)
            bytes.resize(12 + random() % (bytes.size() - 12));
        MdlEffectSet* set = ModelEffectsGetSet(false);
        ModelEffectsInitializeBytes(set, std::move(bytes), u"fuzz");
        if (!set->block)
            continue;
        ++accepted;
        // Walks a copy of the keys, so the loop does not depend on the set's own list while
        // materials are built and released.
        const std::vector<uint32_t> keys = set->keys;
        for (uint32_t key : keys) {
            uint32_t flags = 0;
            // The mask clears the top bit, so a mutated key such as 0x80000001 is asked for as 1
            // and is never negative.
            MdlMaterialSet* built = Build(model, int32_t(key & 0x7FFFFFFF), &flags);
            const uint32_t parts[] = {0, 5, 6};
            ModelEffectsApplyConstants(reinterpret_cast<HGrModel>(uintptr_t(0x1234)), 3, parts, built);
            MdlTexReleaseSet(built);
        }
        // Released sets can linger as idle ones, so they are freed before the next round replaces
        // the block.
        MdlTexFreeIdleSets();
        // Keeps the fake's record from growing through 10000 rounds.
        g_fakeConstants.clear();
    }
    // The mutations must leave enough blocks acceptable to exercise their use.
    EXPECT_GE(accepted, 1000u);
}

}  // namespace
