// The player composite over recording fakes of the model instances, with
// composite data files written by Tools/CpsWrite.py: asset search and
// substitution, height scale, appearance changes, items and their
// refusals, costumes, combination with and without the base piece,
// substitute textures, emblems, equipment, the flat calls' handle rules,
// kind queries, manifests and interface textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTexInt.h"
#include "Engine/Gr/grint.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeApi.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsPlayer.h"
#include "Products/Kv/Composite/Tests/CpsFakes.h"
#include "Products/Kv/Composite/Tests/CpsTestKit.h"
#include "Products/Kv/Text/ConstChar.h"
#include "Products/Kv/Text/ConstItemColor.h"

namespace {

constexpr uint32_t kPlayerDataFile = 4343;
constexpr uint32_t kProfession = 3;

// Record ids of the player data file.
enum : uint32_t {
    kSkeleton = 1,
    kFaceA = 2,
    kFaceB = 3,
    kHairA = 4,
    kHairB = 5,
    kBody3 = 6,
    kBody5 = 7,
    kBody6 = 8,
    kBody4 = 9,
    kEmblem = 10,
    kArmour = 11,          // kind 14 (component 6), replaces the base piece
    kArmourKeeps = 12,     // kind 14 with header bit 14: combined with the base piece
    kOtherProfession = 13,
    kDevItem = 14,
    kNoComponent = 15,     // kind 2: no component
    kGloves = 16,          // kind 19 (component 1)
    kHelm = 17,            // kind 17 (component 2)
    kManifest = 18,        // kind 15 (component 3) with texture fields
    kTexturedFace = 19,    // a face with a sex-1 texture A
    kNoGeometry = 20,      // kind 16 without geometry
};
constexpr uint32_t kFaceTexture = 8000;

// The default race of the profession (its lists stand in for a race
// without its own) and the race that holds every asset.
uint32_t CpsDefaultRace() {
    const uint32_t value = ConstGetProfessionValue(kProfession);
    return value == 0 || value > 3 ? 0 : value - 1;
}
uint32_t CpsAssetRace() { return (CpsDefaultRace() + 1) % 3; }

std::string CpsRecord(uint32_t kind, uint32_t profession, const std::string& fields, const std::string& extra = "") {
    std::ostringstream out;
    out << R"({"kind": )" << kind << R"(, "profession": )" << profession << R"(, "fields": {)" << fields << "}"
        << extra << "}";
    return out.str();
}

std::string CpsList(uint32_t race, uint32_t kind, const std::string& ids) {
    std::ostringstream out;
    out << R"({"race": )" << race << R"(, "profession": )" << kProfession << R"(, "kind": )" << kind
        << R"(, "ids": [)" << ids << "]}";
    return out.str();
}

// Face and hair lists in every race (the face and hair groups come from
// the appearance tables), the skeleton and body lists only in the asset race.
std::string CpsPlayerJson(const std::string& faces) {
    const uint32_t t = CpsAssetRace();
    std::ostringstream lists;
    for (uint32_t race = 0; race < 3; ++race)
        lists << CpsList(race, 10, faces) << "," << CpsList(race, 11, faces) << "," << CpsList(race, 12, "4, 5")
              << "," << CpsList(race, 13, "4, 5") << ",";
    lists << CpsList(t, 1, "1") << "," << CpsList(t, 3, "6") << "," << CpsList(t, 5, "7") << "," << CpsList(t, 6, "8")
          << "," << CpsList(t, 4, "9") << "," << CpsList(t, 9, "10");
    const std::string records[] = {
        "{}",
        CpsRecord(0, kProfession, R"("0": 5000, "5": 5001)"),
        CpsRecord(10, kProfession, R"("0": 5100, "5": 5101)"),
        CpsRecord(10, kProfession, R"("0": 5102, "5": 5103)"),
        CpsRecord(12, kProfession, R"("0": 5200, "5": 5201)"),
        CpsRecord(12, kProfession, R"("0": 5202, "5": 5203)"),
        CpsRecord(3, kProfession, R"("0": 5300, "5": 5301)"),
        CpsRecord(5, kProfession, R"("0": 5400, "5": 5401)"),
        CpsRecord(6, kProfession, R"("0": 5500, "5": 5501)"),
        CpsRecord(4, kProfession, R"("0": 5600, "5": 5601)"),
        CpsRecord(7, kProfession, R"("0": 5700, "5": 5701)"),
        CpsRecord(14, kProfession, R"("0": 6000, "5": 6001)"),
        CpsRecord(14, kProfession, R"("0": 6010, "5": 6011)", R"(, "combine": 1)"),
        CpsRecord(14, 4, R"("0": 6020, "5": 6021)"),
        CpsRecord(14, kProfession, R"("0": 6030, "5": 6031)", R"(, "dev": 1)"),
        CpsRecord(2, kProfession, R"("0": 6040, "5": 6041)"),
        CpsRecord(19, kProfession, R"("0": 6100, "5": 6101)"),
        CpsRecord(17, kProfession, R"("0": 6200, "5": 6201)"),
        CpsRecord(15, kProfession, R"("0": 7000, "1": 7010, "3": 7030, "9": 7090, "10": 7100)"),
        CpsRecord(10, kProfession, R"("0": 5104, "5": 5105, "6": 8000)"),
        CpsRecord(16, kProfession, R"("2": 7200)"),
    };
    std::ostringstream json;
    json << R"({"race_count": 3, "lists": [)" << lists.str() << R"(], "records": [)";
    for (size_t i = 0; i < std::size(records); ++i)
        json << (i != 0 ? ", " : "") << records[i];
    json << "]}";
    return json.str();
}

void CpsLoadPlayerData(const std::string& faces = "2, 3") {
    cpstest::Store(kPlayerDataFile, cpstest::CpsFile(CpsPlayerJson(faces)));
    CompositeDataLoad(kPlayerDataFile);
}

// An appearance word packed as the character client packs it.
uint32_t CpsWord(uint32_t race, uint32_t sex, uint32_t profession, int32_t height = 0, uint32_t face = 0,
                 uint32_t hairStyle = 0, uint32_t hairColour = 0, uint32_t skin = 0) {
    return (face & 31) << 15 | (hairColour & 31) << 10 | (hairStyle & 63) << 24 | (profession & 15) << 20 |
           (race & 3) << 30 | (uint32_t(height) & 15) << 1 | (sex & 1) | (skin & 31) << 5;
}

struct CpsPlayerFixture : ::testing::Test {
    void SetUp() override {
        cpsfake::Reset();
        CpsLoadPlayerData();
    }
    void TearDown() override {
        CompositeSetLocalPlayer(nullptr);
        for (HHandle h : handles)
            HandleClose(h);
        EXPECT_EQ(CompositeLiveCount(), 0u);
    }
    CICompositePlayer* Make(uint32_t word, float* scale = nullptr, uint32_t flags = 0) {
        const float origin[3] = {0, 0, 0};
        const HHandle h = CompositePlayerCreate(flags, 0, word, origin, nullptr, scale);
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return CompositePlayerOrLocal(h);
    }
    std::vector<HHandle> handles;
};

}  // namespace

TEST_F(CpsPlayerFixture, ARaceWithoutSkeletonIsReplacedByTheNextWithEveryAsset) {
    const uint32_t start = CpsDefaultRace();
    ASSERT_TRUE(CompositeCheckAssets(CpsAssetRace(), 1, kProfession, false)) << "the fixture's race has its assets";
    cpstest::CpsLog log;
    CICompositePlayer* c = Make(CpsWord(start, 1, kProfession));
    ASSERT_NE(c, nullptr);
    std::ostringstream missing;
    missing << "W Composite: Missing skeleton [race " << start << ", sex 1, profession 3]";
    std::ostringstream substituting;
    substituting << "W Composite: Substituting [race " << CpsAssetRace() << ", sex 1, profession 3]";
    EXPECT_EQ(log.Count(missing.str()), 1u);
    EXPECT_EQ(log.Count(substituting.str()), 1u);
    uint32_t reasons = 0;
    for (const std::string& line : log.Lines())
        reasons += line.rfind("W Composite: Missing", 0) == 0 ? 1 : 0;
    EXPECT_EQ(reasons, 1u) << "only the first failed check tells its reason";
    EXPECT_EQ(c->race, CpsAssetRace());
    EXPECT_EQ(c->sex, 1u);
    const cpsfake::FakeModel* model = cpsfake::Of(c->model);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->composite);
    EXPECT_EQ(model->fileId, 5001u) << "the skeleton's sex-1 geometry";
    EXPECT_EQ(model->flags, 0x100u);
    EXPECT_EQ(cpsfake::S().cubeQueries, 1u) << "the map's cube texture is asked for";
    for (uint32_t blit : {0u, 1u, 2u})
        EXPECT_NE(model->textures[blit], nullptr) << blit;

    // The pending pass combines skeleton pieces of the base components in
    // component order: face, hair, body pieces 3-6.
    CompositeUpdate();
    EXPECT_EQ(model->combined, (std::vector<uint32_t>{5101, 5201, 5301, 5401, 5501, 5601}));
    EXPECT_EQ(CompositePendingCount(), 0u);
}

TEST_F(CpsPlayerFixture, WithoutAnyAssetsTheCompositeStandsOnTheEmptyModel) {
    cpstest::Store(kPlayerDataFile, cpstest::CpsFile(R"({"race_count": 3, "records": [{}]})"));
    CompositeDataLoad(kPlayerDataFile);
    cpstest::CpsLog log;
    CICompositePlayer* c = Make(CpsWord(0, 0, kProfession));
    ASSERT_NE(c, nullptr);
    bool logged = false;
    for (const std::string& line : log.Lines())
        logged |= line.rfind("E Failed to find any composite assets", 0) == 0;
    EXPECT_TRUE(logged);
    ASSERT_NE(c->model, nullptr);
    EXPECT_EQ(cpsfake::Of(c->model)->fileId, 0u) << "the empty placeholder model";
    EXPECT_FALSE(cpsfake::Of(c->model)->name.empty()) << "a model is made from a name, even the empty one";
    CompositeUpdate();
    EXPECT_EQ(CompositePendingCount(), 0u) << "nothing to combine, nothing pending";
}

TEST_F(CpsPlayerFixture, HeightFieldSpansTheProfessionsRange) {
    struct Case {
        uint32_t profession, sex;
        int32_t height;
        float scale;
    };
    const Case cases[] = {{3, 1, -8, 0.81f}, {3, 1, 7, 0.97f}, {3, 0, -8, 0.87f}, {1, 0, 7, 1.13f}, {0, 1, 0, 0.94533f}};
    for (const Case& k : cases)
        EXPECT_NEAR(CompositeHeightScale(CpsWord(0, k.sex, k.profession, k.height)), k.scale, 1e-4f) << k.height;
    float scale = 0;
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession, 7), &scale);
    EXPECT_NEAR(scale, 0.97f, 1e-5f);
    EXPECT_TRUE(cpsfake::Of(c->model)->scaleSet);
    EXPECT_NEAR(cpsfake::Of(c->model)->scale, 0.97f, 1e-5f);
    // Creation flag bit 1 asks for model flags 0x110.
    CICompositePlayer* flagged = Make(CpsWord(CpsAssetRace(), 1, kProfession), nullptr, COMPOSITE_CREATE_FLAGS110);
    EXPECT_EQ(cpsfake::Of(flagged->model)->flags, 0x110u);
}

TEST_F(CpsPlayerFixture, AppearanceChangesRebuildOnlyWhatChanged) {
    const uint32_t t = CpsAssetRace();
    const uint32_t word = CpsWord(t, 1, kProfession, 0);
    CICompositePlayer* c = Make(word);
    const HHandle h = handles.back();
    CompositeUpdate();
    ASSERT_EQ(c->filesChanged | c->texturesChanged, 0u);

    // Profession, race or sex differ: refused, nothing changes.
    for (const uint32_t other : {CpsWord(t, 0, kProfession), CpsWord((t + 1) % 3, 1, kProfession),
                                 CpsWord(t, 1, kProfession + 1)}) {
        EXPECT_EQ(CompositeSetAppearance(h, other, nullptr), 0u);
        EXPECT_EQ(c->appearance, word);
        EXPECT_EQ(CompositePendingCount(), 0u);
    }
    // Only the height: rescaled, nothing to paint.
    float scale = 0;
    EXPECT_EQ(CompositeSetAppearance(h, CpsWord(t, 1, kProfession, -8), &scale), 1u);
    EXPECT_NEAR(scale, 0.81f, 1e-5f);
    EXPECT_NEAR(cpsfake::Of(c->model)->scale, 0.81f, 1e-5f);
    EXPECT_EQ(c->filesChanged | c->texturesChanged, 0u);
    EXPECT_EQ(CompositePendingCount(), 0u);

    struct Case {
        uint32_t word;
        uint32_t files, textures;   // the masks after the change (before the update)
    };
    const Case cases[] = {
        {CpsWord(t, 1, kProfession, -8, 0, 0, 0, 1), 0x0, 0xFFFF},   // skin colour
        {CpsWord(t, 1, kProfession, -8, 1, 0, 0, 1), 0x1, 0x1},      // face
        {CpsWord(t, 1, kProfession, -8, 1, 1, 0, 1), 0x4, 0x4},      // hair style
        {CpsWord(t, 1, kProfession, -8, 1, 1, 1, 1), 0x0, 0x5},      // hair colour: face and hair repainted
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CompositeSetAppearance(h, k.word, nullptr), 1u);
        EXPECT_EQ(c->filesChanged, k.files) << std::hex << k.word;
        EXPECT_EQ(c->texturesChanged, k.textures) << std::hex << k.word;
        EXPECT_EQ(c->appearance, k.word);
        EXPECT_EQ(CompositePendingCount(), 1u);
        CompositeUpdate();
        EXPECT_EQ(CompositePendingCount(), 0u);
    }
    // With neither a handle nor a local player nothing happens.
    EXPECT_EQ(CompositeSetAppearance(nullptr, word, nullptr), 0u);
    CompositeSetLocalPlayer(h);
    EXPECT_EQ(CompositeSetAppearance(nullptr, CpsWord(t, 1, kProfession, 3), nullptr), 1u);
    EXPECT_EQ(CpsWord(t, 1, kProfession, 3), c->appearance);
}

TEST_F(CpsPlayerFixture, ItemsAreRefusedWithTheirReasons) {
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession));
    CompositeUpdate();
    struct Case {
        uint32_t id;
        const char* line;
    };
    const Case cases[] = {
        {kOtherProfession, "E Composite item 13 is not compatible with character profession 3"},
        {kDevItem, "E Composite::ValidateComposite(): Composite item 14 marked with DEV flag used in LIVE build"},
        {kNoComponent, "E CICompositePlayer::SetItem(): Undefined component for composite item 15."},
        {999, "E Composite item 999 is not in the composite data file"},
    };
    for (const Case& k : cases) {
        cpstest::CpsLog log;
        EXPECT_EQ(c->SetItem(k.id, 57400, 0, 0), 0u);
        EXPECT_TRUE(log.Has(k.line)) << k.id;
        EXPECT_EQ(CompositePendingCount(), 0u) << "a refused item changes nothing";
    }
    // Item 0 from a server record (a mannequin's, an equipment word's) is
    // no item: logged, nothing pending.
    {
        cpstest::CpsLog log;
        CompositeSetItem(handles.back(), 0, 57400, 0);
        EXPECT_TRUE(log.Has("E Composite: item 0 is no item; not worn"));
        EXPECT_EQ(CompositePendingCount(), 0u);
    }
    EXPECT_EQ(c->SetItem(kArmour, 57400, 0, 0), 1u);
    EXPECT_EQ(c->item[6].id, kArmour);
}

TEST_F(CpsPlayerFixture, AnItemReplacesItsBasePieceUnlessItCombinesWithIt) {
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession));
    const HHandle h = handles.back();
    cpsfake::S().fileFlags[6001] = 0x1234;
    CompositeSetItem(h, kArmour, 57400, 0);
    CompositeUpdate();
    const cpsfake::FakeModel* model = cpsfake::Of(c->model);
    EXPECT_EQ(model->combined, (std::vector<uint32_t>{5101, 5201, 5301, 5401, 5501, 6001}));
    EXPECT_EQ(c->itemFileIndex[6], 5u);

    CompositeSetItem(h, kArmourKeeps, 57400, 0);
    CompositeUpdate();
    EXPECT_EQ(model->combined, (std::vector<uint32_t>{5101, 5201, 5301, 5401, 5501, 5601, 6011}));
    EXPECT_EQ(c->itemFileIndex[6], 6u);

    // The slot's class flags are the combination's word of the item's file.
    cpsfake::S().items[700] = {kArmour, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    CompositeSetPart(h, 6, 700, 0);
    CompositeUpdate();
    EXPECT_EQ(c->item[6].id, kArmour);
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 6), 0x1234u);
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 5), 0u) << "an empty slot";
    // Removing it takes the item piece out and the base piece back.
    CompositeSetPart(h, 6, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(c->item[6].id, 0u);
    EXPECT_EQ(model->combined, (std::vector<uint32_t>{5101, 5201, 5301, 5401, 5501, 5601}));
}

TEST_F(CpsPlayerFixture, DyeSelectsThePackedDyeFlag) {
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession));
    const HHandle h = handles.back();
    struct Case {
        uint32_t colour, dye, flags;
    };
    const Case cases[] = {{0x1234, 0, 0}, {0x1234, 0x35, COMPOSITE_ITEM_PACKED_DYE}};
    for (const Case& k : cases) {
        c->item[6].Destroy();
        CompositeSetItem(h, kArmour, k.colour, k.dye);
        ConstDyeParams expected;
        ConstGetItemColorDefault(k.colour, k.flags, k.dye, &expected);
        ASSERT_NE(c->item[6].colourA, nullptr);
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(c->item[6].colourA->p[i], expected.p[i]) << k.dye << " " << i;
            EXPECT_FLOAT_EQ(c->item[6].colourB->p[i], expected.p[i]) << k.dye << " " << i;
        }
    }
    ConstDyeParams packed;
    ConstDyeParams plain;
    ConstGetItemColorDefault(0x1234, COMPOSITE_ITEM_PACKED_DYE, 0x35, &packed);
    ConstGetItemColorDefault(0x1234, 0, 0x35, &plain);
    bool differ = false;
    for (uint32_t i = 0; i < 5; ++i)
        differ |= packed.p[i] != plain.p[i];
    EXPECT_TRUE(differ) << "the two flag words tint differently, so the case tells them apart";
}

TEST_F(CpsPlayerFixture, BodyCostumeHidesFaceAndHairUntilItComesOff) {
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession));
    const HHandle h = handles.back();
    cpsfake::S().items[801] = {2801, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    cpsfake::S().items[802] = {2784, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    CompositeSetPart(h, 7, 801, 0);
    EXPECT_EQ(c->baseVisible & 7, 0u);
    EXPECT_EQ(c->itemVisible & 7, 0u);
    CompositeUpdate();
    EXPECT_EQ(cpsfake::Of(c->model)->combined, (std::vector<uint32_t>{5301, 5401, 5501, 5601}));
    CompositeSetPart(h, 8, 802, 0);
    EXPECT_EQ(c->baseVisible & 7, 0u);
    CompositeSetPart(h, 8, 0, 0);
    EXPECT_EQ(c->baseVisible & 7, 0u) << "the body costume still hides them";
    EXPECT_EQ(c->itemVisible & 7, 0u);
    CompositeSetPart(h, 7, 0, 0);
    EXPECT_EQ(c->baseVisible & 7, 7u);
    EXPECT_EQ(c->itemVisible & 7, 7u);
    CompositeUpdate();
    EXPECT_EQ(cpsfake::Of(c->model)->combined, (std::vector<uint32_t>{5101, 5201, 5301, 5401, 5501, 5601}));

    // The head costume alone hides the face.
    CompositeSetPart(h, 8, 802, 0);
    EXPECT_EQ(c->baseVisible & 7, 6u);
    CompositeSetPart(h, 8, 0, 0);
    EXPECT_EQ(c->baseVisible & 7, 7u);
}

TEST_F(CpsPlayerFixture, VisibilityMasksAndRemovalOfLinkedComponents) {
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession));
    const HHandle h = handles.back();
    CompositeUpdate();
    CompositeSetVisibility(h, 0, 0x8, 0, 0);
    EXPECT_EQ(c->baseVisible, 0xFFF7u);
    EXPECT_EQ(c->filesChanged, 0x8u);
    CompositeUpdate();
    EXPECT_EQ(cpsfake::Of(c->model)->combined, (std::vector<uint32_t>{5101, 5201, 5401, 5501, 5601}));
    CompositeSetVisibility(h, 0x8, 0, 0, 0);
    EXPECT_EQ(c->baseVisible, 0xFFFFu);

    // Gloves (component 1) and helm (component 2) go together.
    cpsfake::S().items[901] = {kGloves, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    cpsfake::S().items[902] = {kHelm, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    CompositeSetPart(h, 2, 901, 0);
    CompositeSetPart(h, 4, 902, 0);
    EXPECT_EQ(c->item[1].id, kGloves);
    EXPECT_EQ(c->item[2].id, kHelm);
    CompositeUpdate();
    CompositeSetPart(h, 4, 0, 0);
    EXPECT_EQ(c->item[1].id, 0u);
    EXPECT_EQ(c->item[2].id, 0u);
    EXPECT_EQ(c->filesChanged & 0x6, 0x6u);

    CompositeSetItem(h, kArmour, 57400, 0);
    CompositeRemoveAllItems(h);
    EXPECT_EQ(c->item[6].id, 0u);
    EXPECT_EQ(c->filesChanged, 0xFFFFu);
}

TEST_F(CpsPlayerFixture, ASubstituteFaceKeepsTheCompositePendingUntilItsTextureArrives) {
    cpstest::Remove(kFaceTexture);
    // The half-resolution face texture is held, the full one not yet.
    const std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0x20};
    std::vector<uint8_t> half = tga;
    for (uint32_t i = 0; i < 64; ++i)
        half.insert(half.end(), {10, 20, 30});
    cpstest::Store(kFaceTexture + 1, half);
    CpsLoadPlayerData("19");
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession));
    EXPECT_EQ(c->base[0].id, kTexturedFace);
    EXPECT_EQ(c->pendingTextures, 1u);
    const cpsfake::FakeModel* model = cpsfake::Of(c->model);
    CompositeUpdate();
    EXPECT_EQ(CompositePendingCount(), 1u) << "still a substitute";
    EXPECT_TRUE(c->pending);
    const uint32_t rebuilds = model->rebuilds;
    const uint32_t paints = model->textureSets[COMPOSITE_BLIT_ARMOR];
    CompositeUpdate();
    EXPECT_EQ(model->rebuilds, rebuilds) << "nothing changed while the texture is missing";

    std::vector<uint8_t> full = tga;
    full[12] = 16;
    full[14] = 16;
    for (uint32_t i = 0; i < 256; ++i)
        full.insert(full.end(), {200, 100, 50});
    cpstest::Store(kFaceTexture, full);
    CompositeUpdate();
    EXPECT_EQ(c->pendingTextures, 0u);
    EXPECT_FALSE(c->pending);
    EXPECT_EQ(CompositePendingCount(), 0u);
    EXPECT_EQ(model->rebuilds, rebuilds + 1) << "the face is combined again";
    EXPECT_GT(model->textureSets[COMPOSITE_BLIT_ARMOR], paints) << "and painted again";
    cpstest::Remove(kFaceTexture);
    cpstest::Remove(kFaceTexture + 1);
}

TEST_F(CpsPlayerFixture, EmblemDrawsTheCapeAndSetsTheTeamColour) {
    CICompositePlayer* c = Make(CpsWord(CpsAssetRace(), 1, kProfession));
    const HHandle h = handles.back();
    CompositeUpdate();
    CompositeSetEmblem(h, 2);
    EXPECT_EQ(c->base[7].id, kEmblem);
    EXPECT_EQ(c->filesChanged & 0x80, 0x80u);
    const cpsfake::FakeModel* model = cpsfake::Of(c->model);
    ASSERT_TRUE(model->vectorSet[3]);
    uint32_t argb = 0;
    ConstGetColorA(2, &argb);
    EXPECT_FLOAT_EQ(model->vectors[3][0], float((argb >> 16) & 0xFF) / 255.0f);
    EXPECT_FLOAT_EQ(model->vectors[3][1], float((argb >> 8) & 0xFF) / 255.0f);
    EXPECT_FLOAT_EQ(model->vectors[3][2], float(argb & 0xFF) / 255.0f);
    EXPECT_EQ(model->vectors[3][3], 0.0f);
    EXPECT_GE(model->textureSets[COMPOSITE_BLIT_EMBLEM], 1u);
    CompositeUpdate();
    EXPECT_EQ(model->combined.back(), 5701u);
    CompositeRemoveEmblem(h);
    EXPECT_EQ(c->base[7].id, 0u);
    CompositeUpdate();
    EXPECT_EQ(model->combined.back(), 5601u);
}

TEST_F(CpsPlayerFixture, EquipmentListsCompositeItemsWithTheDyeRule) {
    Make(CpsWord(CpsAssetRace(), 1, kProfession));
    const HHandle h = handles.back();
    CompositeEquipment none{};
    EXPECT_EQ(CompositeGetEquipment(nullptr, &none), 0u) << "no local player";
    CompositeEquipment empty{};
    EXPECT_EQ(CompositeGetEquipment(h, &empty), 1u);
    EXPECT_EQ(empty.appearance, CpsWord(CpsAssetRace(), 1, kProfession));
    EXPECT_EQ(empty.count, 0u);

    // Slot, id, colour, dye byte, item flags.
    struct Slot {
        uint32_t slot, id, colour, dye, flags;
    };
    const Slot slots[] = {
        {2, kGloves, 0x11, 0x22, COMPOSITE_ITEM_COMPOSITE | COMPOSITE_ITEM_PACKED_DYE},
        {3, kManifest, 0x33, 0x44, COMPOSITE_ITEM_COMPOSITE},
        {4, kHelm, 0x55, 0x00, COMPOSITE_ITEM_COMPOSITE | COMPOSITE_ITEM_PACKED_DYE},
        {5, 4000, 0x66, 0x77, 0},   // a part model, not a composite item
        {6, kArmour, 57400, 0x09, COMPOSITE_ITEM_COMPOSITE},
    };
    CIComposite* base = CompositeFromHandle(h);
    for (const Slot& s : slots) {
        base->slots[s.slot] = ItemModelBlock{s.id, 0, uint8_t(s.dye), uint16_t(s.colour), 0, s.flags};
        base->items[s.slot] = 100 + s.slot;
    }
    CompositeSetLocalPlayer(h);
    CompositeEquipment e{};
    EXPECT_EQ(CompositeGetEquipment(nullptr, &e), 1u);
    EXPECT_EQ(e.count, 4u);
    const uint32_t ids[5] = {kHelm, kGloves, kArmour, kManifest, 0};
    const uint32_t colours[5] = {0x55, 0x11, 57400, 0x33, 0};
    const uint32_t dyes[5] = {43, 0x22, 0, 0, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(e.composites[i], ids[i]) << i;
        EXPECT_EQ(e.colours[i], colours[i]) << i;
        EXPECT_EQ(e.dyes[i], dyes[i]) << i;
    }
}

TEST_F(CpsPlayerFixture, SimpleCompositesAreNoPlayersAndKindQueries) {
    Make(CpsWord(CpsAssetRace(), 1, kProfession));
    const float origin[3] = {0, 0, 0};
    cpstest::Store(9100, std::vector<uint8_t>{1, 2, 3, 4});
    const HHandle monster = CompositeCreate(9100, 0, origin, nullptr, nullptr);
    ASSERT_NE(monster, nullptr);
    EXPECT_EQ(CompositePlayerOrLocal(monster), nullptr) << "a simple composite is no player composite";
    CompositeSetItem(monster, kArmour, 57400, 0);   // nothing happens
    EXPECT_EQ(CompositeSetAppearance(monster, 0, nullptr), 0u);
    HandleClose(monster);

    uint32_t count = 0;
    CompositeDataGetRecords(&count);
    struct Case {
        uint32_t id, kind, item;
    };
    const Case cases[] = {{0, 20, 0}, {count, 20, 0}, {count + 50, 20, 0}, {kSkeleton, 0, 0},
                          {kFaceA, 10, 0}, {kArmour, 14, 1}, {kGloves, 19, 1}, {kManifest, 15, 1}};
    for (const Case& k : cases) {
        EXPECT_EQ(CompositeGetKind(k.id), k.kind) << k.id;
        EXPECT_EQ(CompositeIsItem(k.id), k.item) << k.id;
    }
    EXPECT_EQ(CompositeIsKindFor(kArmour, kProfession, 14), 1u);
    EXPECT_EQ(CompositeIsKindFor(kArmour, 4, 14), 0u);
    EXPECT_EQ(CompositeIsKindFor(0, 0, 20), 0u);
    EXPECT_EQ(CompositeIsKindFor(kOtherProfession, 4, 14), 1u);
}

TEST_F(CpsPlayerFixture, ManifestsCollectTheRecordsFiles) {
    std::vector<uint32_t> files;
    const uint32_t ids[] = {kManifest, kFaceA, kDevItem};
    cpstest::CpsLog log;
    CompositeCollectItemFiles(3, ids, &files);
    EXPECT_EQ(files, (std::vector<uint32_t>{7000, 7010, 7030, 7090, 7100, 5100, 5101}));
    EXPECT_TRUE(log.Has("W Non-item composite 2 requested for manifest"));
    EXPECT_FALSE(log.Has("W Non-item composite 18 requested for manifest"));

    // Every record, texture fields at their half-resolution id.
    files.clear();
    CompositeCollectAllFiles(&files);
    const auto at = std::find(files.begin(), files.end(), 7000u);
    ASSERT_NE(at, files.end());
    EXPECT_EQ(std::vector<uint32_t>(at, at + 5), (std::vector<uint32_t>{7000, 7011, 7031, 7091, 7100}));
    EXPECT_EQ(std::count(files.begin(), files.end(), 6030u), 0) << "a DEV record adds nothing";
    EXPECT_EQ(std::count(files.begin(), files.end(), 8001u), 1) << "the face texture at half resolution";
    EXPECT_EQ(std::count(files.begin(), files.end(), 8000u), 0);
}

TEST_F(CpsPlayerFixture, ItemGeometryAndItemModels) {
    struct Case {
        uint32_t id;
        uint32_t sex;
        uint32_t geometry;
        const char* line;
    };
    const Case cases[] = {
        {kArmour, 0, 6000, nullptr},
        {kArmour, 1, 6001, nullptr},
        {kManifest, 1, 7100, nullptr},   // the stand-alone geometry first
        {kFaceA, 0, 0, "E CICompositePlayer::GetCompositeGeometry(): Composite id 2 is not an item."},
        {kNoGeometry, 0, 0, "E CICompositePlayer::GetCompositeGeometry(): Composite id 20 does not have a geometry file."},
    };
    for (const Case& k : cases) {
        CICompositePlayer* player = k.sex == 1 ? Make(CpsWord(CpsAssetRace(), 1, kProfession)) : nullptr;
        cpstest::CpsLog log;
        EXPECT_EQ(CICompositePlayer::GetCompositeGeometry(k.id, player), k.geometry) << k.id;
        if (k.line != nullptr)
            EXPECT_TRUE(log.Has(k.line)) << k.id;
    }
    // A stand-alone item: the skeleton of the profession's default race
    // (none in this file) is missing, so the empty model comes back.
    cpsfake::S().items[950] = {kArmour, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    cpsfake::S().items[951] = {kManifest, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    cpsfake::S().items[952] = {kFaceA, 0, 0, 57400, COMPOSITE_ITEM_COMPOSITE};
    cpsfake::S().items[953] = {4000, 0, 0, 57400, 0};
    const float origin[3] = {0, 0, 0};
    {
        cpstest::CpsLog log;
        const HModel m = CompositeCreateItemModel(951, origin);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(cpsfake::Of(m)->fileId, 7100u);
        HandleClose(m);
        const HModel face = CompositeCreateItemModel(952, origin);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(cpsfake::Of(face)->fileId, 0u);
        EXPECT_TRUE(log.Has("E CICompositePlayer::CreateItemModel(): Composite id 2 is not an item."));
        HandleClose(face);
        EXPECT_EQ(CompositeCreateItemModel(953, origin), nullptr);
    }
    cpstest::CpsLog log;
    const HModel armour = CompositeCreateItemModel(950, origin);
    ASSERT_NE(armour, nullptr);
    EXPECT_EQ(cpsfake::Of(armour)->fileId, 0u) << "no skeleton for the profession's default race";
    EXPECT_TRUE(log.Has("E Composite: Failed to find skeleton for composite item 11"));
    HandleClose(armour);
}

namespace {

// A 32-bit top-down TGA of w x h texels of colour(x, y) (ARGB).
template <typename F>
std::vector<uint8_t> CpsUiTga(uint32_t w, uint32_t h, F colour) {
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h),
                                uint8_t(h >> 8), 32, 0x28};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    return out;
}

// A model file's interface image stream: the 16-byte header, then the image.
std::vector<uint8_t> CpsUiImageStream(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0};
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

// The texels of a texture as ARGB words, with its format.
std::vector<uint32_t> CpsUiTexels(HGrTexture texture, ImgSize* size, uint32_t* format) {
    GrTextureFinish(texture);
    const CIGrTexture2d* object = GrTex2dResolve(texture);
    *format = object != nullptr ? uint32_t(object->format) : 0;
    uint32_t levels = 0;
    uint32_t flags = 0;
    const uint32_t id = GrTextureGetId(texture);
    DdiTextureGetInfo(id, size, &levels, &flags);
    std::vector<uint32_t> out(size_t(size->width) * size->height);
    const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, size->width * 4, 0};
    DdiTextureBlt(id, reinterpret_cast<uint8_t*>(out.data()), &args);
    return out;
}

uint32_t CpsChannelGap(uint32_t a, uint32_t b) {
    uint32_t gap = 0;
    for (uint32_t shift : {0u, 8u, 16u}) {
        const int32_t d = int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF);
        gap = std::max(gap, uint32_t(d < 0 ? -d : d));
    }
    return gap;
}

}  // namespace

TEST_F(CpsPlayerFixture, InterfaceTexturesFallBackAndDyeThroughTheirMask) {
    constexpr uint32_t kIconModel = 7300;
    constexpr uint32_t kBare = 7301;   // a model file without an interface image
    constexpr uint32_t kImage = 0xFFB45A28;
    cpstest::Store(54560, CpsUiTga(8, 8, [](uint32_t, uint32_t) { return 0xFF102030u; }));
    cpstest::Store(54561, CpsUiTga(8, 8, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
    cpstest::Store(kIconModel, CpsUiImageStream(CpsUiTga(64, 64, [](uint32_t, uint32_t) { return kImage; })), 1);
    cpstest::Store(kIconModel,
                   CpsUiImageStream(CpsUiTga(64, 64, [](uint32_t x, uint32_t) { return x < 32 ? 0x00FFFFFFu : 0xFFFFFFFFu; })),
                   12);
    ImgSize size{};
    uint32_t format = 0;
    {
        // A composite item without geometry: opaque white.
        cpstest::CpsLog log;
        const HGrTexture white = LoadUiTexture(kNoGeometry, COMPOSITE_ITEM_COMPOSITE, 0, 0);
        ASSERT_NE(white, nullptr);
        EXPECT_TRUE(log.Has("E LoadUiTexture(): Composite 20 does not have geometry."));
        for (uint32_t texel : CpsUiTexels(white, &size, &format))
            EXPECT_EQ(texel, 0xFFFFFFFFu);
        // A caller may grey it as a loaded picture (a book's missing page):
        // the white becomes a grey of value 0.8, its channels equal but for
        // the 5:6:5 block format's rounding.
        GrTextureAdjust(white, 0, 1.0f, 0, 0.3f, 0.8f);
        for (uint32_t texel : CpsUiTexels(white, &size, &format))
            EXPECT_LE(CpsChannelGap(texel, 0xFFCCCCCCu), 4u) << std::hex << texel;
        HandleClose(white);
    }
    {
        // No interface image: the default texture (its mask is dropped undyed).
        cpstest::CpsLog log;
        const HGrTexture fallback = CompositeLoadUiTexture(kBare);
        ASSERT_NE(fallback, nullptr);
        EXPECT_TRUE(log.Has("E LoadUiTexture(): Model (fileId = 0x1c85) missing ui texture."));
        const std::vector<uint32_t> texels = CpsUiTexels(fallback, &size, &format);
        EXPECT_EQ(size.width, 8u);
        EXPECT_EQ(texels[0], 0xFF102030u);
        HandleClose(fallback);
    }
    {
        // Without the default pair either: still a texture, white.
        cpstest::Remove(54560);
        cpstest::Remove(54561);
        const HGrTexture none = CompositeLoadUiTexture(kBare + 1);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(CpsUiTexels(none, &size, &format)[0], 0xFFFFFFFFu);
        HandleClose(none);
    }
    {
        // Undyed (the none colour): the image itself.
        const HGrTexture plain = CompositeLoadModelUiTexture(kIconModel, 0);
        ASSERT_NE(plain, nullptr);
        const std::vector<uint32_t> texels = CpsUiTexels(plain, &size, &format);
        ASSERT_EQ(size.width, 64u);
        EXPECT_EQ(texels[5], kImage);
        HandleClose(plain);
    }
    // Dyed: a 64 x 64 DXT3 texture, the image where the mask is clear and
    // the adjusted image where it covers.
    const uint32_t colour = 0x23;
    const uint32_t dye = 0x10;
    ConstDyeParams params;
    ConstGetItemColorDefault(colour, COMPOSITE_ITEM_PACKED_DYE, dye, &params);
    const HGrTexture adjusted = cpsfake::SolidTexture(4, 4, kImage);
    GrTextureAdjust(adjusted, params.p[0], params.p[1], params.p[2], params.p[3], params.p[4]);
    const uint32_t dyedColour = CpsUiTexels(adjusted, &size, &format)[0];
    HandleClose(adjusted);
    ASSERT_GT(CpsChannelGap(dyedColour, kImage), 24u) << "the dye must change the colour for the case to tell";
    const HGrTexture dyed = CompositeLoadDyedUiTexture(kIconModel, 0, colour, dye);
    ASSERT_NE(dyed, nullptr);
    const std::vector<uint32_t> texels = CpsUiTexels(dyed, &size, &format);
    EXPECT_EQ(format, uint32_t(IMG_FORMAT_DXT3));
    ASSERT_EQ(size.width, 64u);
    ASSERT_EQ(size.height, 64u);
    for (uint32_t y : {0u, 17u, 63u})
        for (uint32_t x : {0u, 20u, 27u, 36u, 50u, 63u}) {
            const uint32_t want = x < 32 ? kImage : dyedColour;
            EXPECT_LE(CpsChannelGap(texels[y * 64 + x], want), 8u)
                << x << "," << y << std::hex << " got " << texels[y * 64 + x] << " want " << want;
        }
    HandleClose(dyed);
}
