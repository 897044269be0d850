// Zone definitions (levels, view distances, ids and the free-id list, the
// name table, the sweep) and the ground-cover model tables (registrations
// with texture sizes, model information from the model file's shape
// records, read through the model layer's fake).
#include "Engine/Map/Tests/Zones/ZonesKit.h"

using namespace zntest;

namespace {

// Each test gets empty definition and model tables. The model layer's fake keeps its files
// (g_modelFiles) and its record of opened names (g_opened) in globals, so both are cleared in
// SetUp; otherwise one test's files or open count would leak into the next.
struct DefTable : ::testing::Test {
    ZnDefs defs;
    ZnModels models;
    void SetUp() override
    {
        ZnDefsInit(&defs);
        ZnModelsInit(&models);
        g_modelFiles.clear();
        g_opened.clear();
    }
    void TearDown() override
    {
        ZnDefDestroyAll(&defs);
        ZnModelsDestroy(&models);
        g_modelFiles.clear();
    }
    // A definition of one layer per radius, one model each (m0.mdl, m1.mdl ...).
    ZnDef* Make(uint32_t id, std::vector<float> radii, const char16_t* name = nullptr, uint32_t viewClass = 0)
    {
        std::vector<ZnLayerDesc> layers;
        std::vector<float> weights;
        std::vector<uint32_t> flags;
        std::u16string names;
        for (size_t i = 0; i < radii.size(); ++i) {
            // The last value is the layer's model count, which must match the one weight, flag and
            // name added per pass.
            layers.push_back(ZnLayerDesc{viewClass, radii[i], 1.0f, 0.5f, 0.25f, 1, 1});
            weights.push_back(1.0f);
            // The flag is the model's own index, so a test can tell from it which slice a layer
            // points at.
            flags.push_back(uint32_t(i));
            // One digit is made per index, so the names run m0 to m9 and a call should pass at
            // most ten radii.
            names += u"m" + std::u16string(1, char16_t(u'0' + i)) + u".mdl";
            // The names go in as one run of zero-terminated strings. Appending a literal stops
            // before its terminator, so it is added by hand.
            names += char16_t(0);
        }
        return ZnDefCreate(&defs, id, name, uint32_t(layers.size()), layers.data(), weights.data(), flags.data(),
                           names.c_str());
    }
};

} // namespace

TEST(ZnDefRules, LevelFromTheFootprintRadius)
{
    // 9.6 itself already belongs to level 1. The cases at 19.0 (level 1) and 38.5 (level 3) leave
    // level 2 between them, and the top level has no upper bound.
    const struct {
        float radius;
        uint32_t level;
    } cases[] = {{0.0f, 0}, {9.5f, 0}, {9.6f, 1}, {19.0f, 1}, {38.5f, 3}, {76.7f, 3}, {80.0f, 4}, {5000.0f, 4}};
    for (const auto& c : cases) EXPECT_EQ(ZnLayerLevel(c.radius), c.level) << c.radius;
}

TEST(ZnDefRules, ViewDistanceByLevelAndClass)
{
    // At level 2, class 0 sees farthest (6796), class 2 loses 1500 (5296), and 1, 3 and the
    // out-of-range 9 all lose 500 (6296).
    const struct {
        uint32_t level, viewClass;
        float distance;
    } cases[] = {{2, 0, 6796}, {2, 2, 5296}, {0, 2, 960}, {2, 1, 6296}, {2, 3, 6296}, {2, 9, 6296},
                 {0, 0, 1420}, {1, 2, 2416}, {3, 2, 10288}, {4, 0, 14860}};
    for (const auto& c : cases) EXPECT_EQ(ZnLayerViewDistance(c.level, c.viewClass), c.distance) << c.level << c.viewClass;
}

TEST_F(DefTable, LayersTakeTheirLevelsDistancesAndModelSlices)
{
    ZnDef* def = Make(3, {9.5f, 9.6f, 80.0f}, nullptr, 2);
    ASSERT_EQ(def->layers.size(), 3u);
    EXPECT_EQ(def->id, 3u);
    const uint32_t levels[3] = {0, 1, 4};
    const float distances[3] = {960, 2416, 13360};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(def->layers[i].level, levels[i]);
        EXPECT_EQ(def->layers[i].viewDistance, distances[i]);
        EXPECT_EQ(def->layers[i].firstModel, i);
        // firstModel indexes the definition's flat per-model arrays; with one model a layer it
        // equals the layer's index.
        EXPECT_EQ(def->flags[def->layers[i].firstModel], i);
        EXPECT_EQ(std::u16string(def->names[i]), u"m" + std::u16string(1, char16_t(u'0' + i)) + u".mdl");
    }
    // The table is indexed by id, so id 3 needs four slots and the skipped ids stay null.
    EXPECT_EQ(defs.table.size(), 4u);
    EXPECT_EQ(defs.table[1], nullptr);
}

TEST_F(DefTable, ZeroModelsLogAndTheDefinitionStays)
{
    LogCatch log;
    // Two ways to have no models: a layer whose count is 0, and below a definition without layers.
    // The message gives the id when there is no name; the second definition, asked for with id 0,
    // gets 8, one past 7.
    ZnLayerDesc empty{0, 5.0f, 1.0f, 0.5f, 0.1f, 0, 0};
    ZnDef* a = ZnDefCreate(&defs, 7, nullptr, 1, &empty, nullptr, nullptr, u"");
    ZnDef* b = ZnDefCreate(&defs, 0, u"Moss", 0, nullptr, nullptr, nullptr, u"");
    EXPECT_EQ(log.Count("Zones: Zone id #7 has zero models", 1), 1u);
    EXPECT_EQ(log.Count("Zones: Zone definition Moss has zero models", 1), 1u);
    EXPECT_EQ(ZnDefGet(&defs, 7), a);
    EXPECT_EQ(ZnDefGet(&defs, 8), b);
    EXPECT_TRUE(a->names.empty());
}

TEST_F(DefTable, IdZeroTakesTheLastFreedIdElseTheNext)
{
    ZnDef* d1 = Make(0, {5.0f});
    ZnDef* d2 = Make(0, {5.0f});
    // An explicit id moves the counter past itself, so the next automatic id is 6, and 3 and 4 are
    // skipped.
    ZnDef* d5 = Make(5, {5.0f});
    ZnDef* d6 = Make(0, {5.0f});
    EXPECT_EQ(d1->id, 1u);
    EXPECT_EQ(d2->id, 2u);
    EXPECT_EQ(d5->id, 5u);
    EXPECT_EQ(d6->id, 6u);

    // The sweep frees the unreferenced ones and pushes their ids.
    ZnDefAddRef(d2);
    // Back at zero references, d5 is swept just like d1 and d6, which never had one. Only d2 is
    // still held.
    ZnDefAddRef(d5);
    ZnDefRelease(d5);
    ZnDefSweep(&defs);
    // Ids are pushed in ascending order and taken from the back, so 6 is reused first, then 5,
    // then 1.
    EXPECT_EQ(defs.freeIds, (std::vector<uint32_t>{1, 5, 6}));
    EXPECT_EQ(defs.freedCount, 3u);
    EXPECT_EQ(ZnDefGet(&defs, 2), d2);
    EXPECT_EQ(ZnDefGet(&defs, 1), nullptr);
    EXPECT_EQ(Make(0, {5.0f})->id, 6u);
    EXPECT_EQ(Make(0, {5.0f})->id, 5u);
    // An explicit id leaves the free list alone: 1 is still handed out next, and once the list is
    // empty the counter goes on at 10.
    EXPECT_EQ(Make(9, {5.0f})->id, 9u);
    EXPECT_EQ(Make(0, {5.0f})->id, 1u);
    EXPECT_EQ(Make(0, {5.0f})->id, 10u);
    ZnDefRelease(d2);
}

TEST_F(DefTable, NamesAreFoundWithoutRegardToCaseUntilSwept)
{
    ZnDef* def = Make(0, {5.0f}, u"Tall Grass");
    // Keys are stored folded, so a lookup must fold its name too. The assertion stops the test
    // before at() could throw.
    ASSERT_EQ(defs.byName.count(ZnFoldName(u"TALL grass")), 1u);
    EXPECT_EQ(defs.byName.at(ZnFoldName(u"tall GRASS")), def);
    ZnDefSweep(&defs);
    EXPECT_TRUE(defs.byName.empty());
}

TEST(ZnModelTable, TextureSizeCodes)
{
    // Odd codes double the width and even ones the height: 0 is 8 x 8, 1 is 16 x 8, 2 is 16 x 16.
    for (uint32_t k = 0; k < 16; ++k) {
        uint32_t w = 0, h = 0;
        ZnTextureSize(k, &w, &h);
        EXPECT_EQ(w, 8u << ((k + 1) / 2)) << k;
        EXPECT_EQ(h, 8u << (k / 2)) << k;
    }
    uint32_t w, h;
    ZnTextureSize(15, &w, &h);
    EXPECT_EQ(w, 2048u);
    EXPECT_EQ(h, 1024u);
}

TEST_F(DefTable, RegistrationsKeepTheFirstSizes)
{
    const char16_t* names[] = {u"a.mdl", u"B.mdl", u"A.MDL", u"c.mdl"};
    // Width and height pairs, in the order of the names. A.MDL repeats a.mdl, so its 2048 x 1024
    // is dropped and it uses up no id, which leaves c.mdl with 3.
    const uint32_t sizes[] = {8, 8, 16, 8, 2048, 1024, 32, 16};
    ZnModelRegister(&models, 4, names, sizes);
    const ZnModelReg* a = ZnModelFindRegistration(&models, u"a.MDL");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(a->width, 8u);
    EXPECT_EQ(ZnModelFindRegistration(&models, u"c.mdl")->id, 3u);
    EXPECT_EQ(ZnModelFindRegistration(&models, u"d.mdl"), nullptr);
    const char16_t* asked[] = {u"b.mdl", u"d.mdl"};
    // Filled with 9 to show that an unregistered name has zeros written, not its pair left
    // untouched.
    uint32_t pairs[4] = {9, 9, 9, 9};
    ZnModelGetSizes(&models, 2, asked, pairs);
    EXPECT_EQ(std::vector<uint32_t>(pairs, pairs + 4), (std::vector<uint32_t>{16, 8, 0, 0}));
}

TEST_F(DefTable, ModelInformationFromShapeRecords)
{
    // Scale from a type-0 record's size to a distance. The cases fit k times the larger of twice
    // the first value and the height, held within 3000 to 16000: near.mdl gives 2500 and is
    // raised, far.mdl gives 20000 and is cut.
    const float k = 5.2083335f * 1.3032253f;
    g_modelFiles[u"near.mdl"] = {0, {{0, 2500.0f / k / 2.0f, 0.0f}}};
    g_modelFiles[u"far.mdl"] = {0x41, {{0, 10.0f, 20000.0f / k}}};
    g_modelFiles[u"mid.mdl"] = {0x02, {{0, 10.0f, 0.0f}, {0, 10.0f, 7.0f}, {0, 2400.0f / k, 9.0f}}};
    // A type-1 record supplies footprint and height but no distance, so the 3000 minimum stands.
    g_modelFiles[u"box.mdl"] = {0, {{1, 12.0f, 30.0f}}};
    g_modelFiles[u"empty.mdl"] = {};
    const struct {
        const char16_t* name;
        float footprint, height, distance;
        uint32_t flag;
    } cases[] = {
        {u"near.mdl", 0, 0, 3000, 0},    {u"far.mdl", 0, 20000.0f / k, 16000, 0x40},
        {u"box.mdl", 12, 30, 3000, 0},   {u"empty.mdl", 0, 0, 3000, 0},
        {u"missing.mdl", 0, 0, 3000, 0},
    };
    for (const auto& c : cases) {
        const ZnModelInfo* info = ZnModelInfoGet(&models, c.name);
        EXPECT_EQ(info->footprint, c.footprint);
        EXPECT_FLOAT_EQ(info->height, c.height);
        EXPECT_EQ(info->distance, c.distance);
        EXPECT_EQ(info->flag, c.flag);
    }
    // The first non-zero height of the type-0 records, the last record's distance.
    const ZnModelInfo* mid = ZnModelInfoGet(&models, u"mid.mdl");
    EXPECT_EQ(mid->height, 7.0f);
    // Twice 2400 / k, times k, is 4800; the earlier records, with 10, would have ended at the 3000
    // minimum.
    EXPECT_NEAR(mid->distance, 4800.0f, 0.01f);
    EXPECT_EQ(mid->flag, 0u);
    // Each file is opened once, whatever the case of the name.
    EXPECT_EQ(ZnModelInfoGet(&models, u"NEAR.MDL"), ZnModelInfoGet(&models, u"near.mdl"));
    // Five names from the table and mid.mdl; the missing file counts as an open as well.
    EXPECT_EQ(g_opened.size(), 6u);
}

TEST_F(DefTable, ResolvingALayerModel)
{
    g_modelFiles[u"m1.mdl"] = {0, {{0, 5000.0f, 0.0f}}};   // far beyond the layer's distance
    const char16_t* regName[] = {u"M0.mdl"};
    const uint32_t size[] = {64, 32};
    ZnModelRegister(&models, 1, regName, size);
    ZnDef* def = Make(0, {5.0f, 30.0f});
    // The level-0 layer takes its registration, matched despite the capital M, and reads no file.
    // The layer of radius 30 reads the model's information instead, so m1.mdl is the only file
    // opened.
    ZnLayerResolveModel(def, &models, 0, 0);
    ZnLayerResolveModel(def, &models, 1, 0);
    ASSERT_NE(def->regs[0], nullptr);
    EXPECT_EQ(def->regs[0]->width, 64u);
    EXPECT_EQ(def->infos[0], nullptr);
    ASSERT_NE(def->infos[1], nullptr);
    EXPECT_EQ(def->distances[1], def->layers[1].viewDistance);
    EXPECT_EQ(g_opened, (std::vector<std::u16string>{u"m1.mdl"}));
}

TEST_F(DefTable, CoverTexturesAreTheLevelZeroModels)
{
    ZnDef* a = Make(2, {5.0f, 40.0f, 9.0f});   // levels 0, 3, 0: m0.mdl and m2.mdl
    // Made second but with the lower id: the collected names follow id order, not creation order.
    Make(1, {12.0f, 1.0f});                    // levels 1, 0: m1.mdl
    ZnDefAddRef(a);
    std::vector<const char16_t*> names;
    ZnDefCollectCoverTextures(&defs, false, &names);
    std::vector<std::u16string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::vector<std::u16string>{u"m1.mdl", u"m0.mdl", u"m2.mdl"}));
    names.clear();
    // With true, only referenced definitions count, which drops m1.mdl of definition 1.
    ZnDefCollectCoverTextures(&defs, true, &names);
    got.assign(names.begin(), names.end());
    EXPECT_EQ(got, (std::vector<std::u16string>{u"m0.mdl", u"m2.mdl"}));
    ZnDefRelease(a);
}
