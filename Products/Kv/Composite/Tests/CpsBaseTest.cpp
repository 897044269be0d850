// The composite base class over recording fakes of the model instances and
// the game-state queries: link positions and part models, part scale,
// costume overrides, item changes, the pending pass, and NPC composites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/grint.h"
#include "Engine/Model/ModelCharacter.h"
#include "Engine/Model/ModelComposite.h"
#include "Engine/Model/ModelCompositeSlot.h"
#include "Engine/Model/ModelView.h"
#include "Products/Kv/Composite/CpsBase.h"
#include "Products/Kv/Composite/CpsData.h"
#include "Products/Kv/Composite/Tests/CpsFakes.h"
#include "Products/Kv/Composite/Tests/CpsTestKit.h"
#include "Products/Kv/Text/ConstCostume.h"
#include "Products/Kv/Text/ConstItemColor.h"

namespace {

// In hexadecimal this is 238c, the FileId spelled out in the log text that
// NpcHueWithoutSkinTextureIsLogged expects, so a new value here needs that string changed as well.
constexpr uint32_t kBody = 9100;      // the composite's model file
constexpr uint32_t kSword = 9200;     // a part model file held by the archive

// A composite of a profession that takes costume overrides.
class CpsTestPlayer : public CIComposite {
public:
    // The player is built with new and not through CompositeCreate, so the constructor has to give
    // it a model itself.
    explicit CpsTestPlayer(uint32_t profession) : m_profession(profession) {
        const float origin[3] = {0, 0, 0};
        model = ModelCreate(u"\x0100\x0101", origin, 0, nullptr);
    }
    // The costume test depends on this value: it looks up its expected costume models with the
    // profession minus one as the index.
    uint32_t GetProfession() override { return m_profession; }

private:
    uint32_t m_profession;
};

// Passes 0 for the second model file and asks for neither the model nor the scale. The caller owns
// the returned handle and has to close it.
HHandle CpsMonster() {
    const float origin[3] = {0, 0, 0};
    return CompositeCreate(kBody, 0, origin, nullptr, nullptr);
}

// The four bytes are filler that makes the id present in the archive.
// MissingPartModelFileLeavesThePositionEmpty covers the opposite case by removing its id.
void CpsStoreModelFile(uint32_t id) { cpstest::Store(id, std::vector<uint8_t>{1, 2, 3, 4}); }

// Reads a texture back as 32-bit pixels in tightly packed rows, so two textures can be compared as
// plain vectors. A 16 by 16 texture gives 1024 bytes. The handle stays with the caller.
std::vector<uint8_t> CpsTextureBytes(HGrTexture texture) {
    ImgSize size{};
    uint32_t levels = 0;
    uint32_t flags = 0;
    GrTextureFinish(texture);   // the queued modification steps first
    const uint32_t id = GrTextureGetId(texture);
    DdiTextureGetInfo(id, &size, &levels, &flags);
    std::vector<uint8_t> out(size_t(size.width) * size.height * 4);
    // The row pitch equals the width times four bytes, 64 for a 16-pixel row, which matches the
    // buffer size above and leaves no padding bytes to upset a comparison.
    const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, size.width * 4, 0};
    DdiTextureBlt(id, out.data(), &args);
    return out;
}

}  // namespace

TEST(CpsBase, TwoHandedItemTakesPositionsZeroAndOneAndItsRemovalFreesBoth) {
    cpsfake::Reset();
    CpsStoreModelFile(kSword);
    // An item record begins with the model file id, the item type and the dye byte. Type 32 is the
    // one that CompositeLinkPosition maps to -1 in the next test instead of to a single position.
    cpsfake::S().items[501] = {kSword, 32, 0};
    const HHandle h = CpsMonster();
    ASSERT_NE(h, nullptr);
    // Setting a part records the item at once but only queues the model work, which is why the
    // item id is checked before CompositeUpdate and the part models after it.
    CompositeSetPart(h, 0, 501, 0);
    EXPECT_EQ(CompositeGetSlotItem(h, 0), 501u);
    EXPECT_GE(CompositePendingCount(), 1u);
    CompositeUpdate();
    EXPECT_EQ(CompositePendingCount(), 0u) << "the update is done at once";
    // This pointer is borrowed from the handle, so it must not be used after h is closed.
    CIComposite* c = CompositeFromHandle(h);
    ASSERT_NE(c->parts[0], nullptr);
    ASSERT_NE(c->parts[1], nullptr);
    const cpsfake::FakeModel* body = cpsfake::Of(c->model);
    ASSERT_EQ(body->links.size(), 2u);
    EXPECT_EQ(body->links[0].first, 0x0932B878u);
    EXPECT_EQ(body->links[1].first, 0x5F19EA9Bu);
    EXPECT_EQ(cpsfake::Of(c->parts[0])->flags, 2u) << "part models are made with model flags 2";
    // The slot model comes back with a reference of its own, which the caller has to close.
    const HModel slotModel = CompositeGetSlotModel(h, 0);
    ASSERT_NE(slotModel, nullptr);
    EXPECT_EQ(cpsfake::Of(slotModel)->fileId, kSword);
    HandleClose(slotModel);
    // Both link positions are filled, yet only slot 0, where the item was set, reports class
    // flags.
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 0), 0x102u);
    EXPECT_EQ(CompositeGetSlotClassFlags(h, 1), 0u);

    // Item id 0 clears the slot. Slot 1 is never touched by the test, so its position can only
    // become free through the removal of the item in slot 0.
    CompositeSetPart(h, 0, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(c->parts[0], nullptr);
    EXPECT_EQ(c->parts[1], nullptr);
    EXPECT_TRUE(body->links.empty());
    EXPECT_EQ(CompositeGetSlotItem(h, 0), 0u);
    HandleClose(h);
}

TEST(CpsBase, ItemTypesMapToLinkPositions) {
    struct Case {
        uint32_t type;
        int32_t position;
    };
    // Besides positions 0 to 3 the result can be negative: -1 for type 32, and -2 for types 0, 3
    // and 46.
    const Case cases[] = {{5, 0},  {12, 0}, {15, 0}, {35, 0}, {1, 1},  {2, 1},  {6, 1}, {22, 1}, {26, 1}, {27, 1},
                          {28, 1}, {36, 1}, {42, 1}, {16, 2}, {24, 3}, {32, -1}, {0, -2}, {3, -2}, {46, -2}};
    for (const Case& c : cases)
        EXPECT_EQ(CompositeLinkPosition(c.type), c.position) << c.type;
}

TEST(CpsBase, PartScaleFollowsTheModelsHeight) {
    struct Case {
        float fileScale, modelScale, height, scale;
    };
    // Heights 60 and 96 both give 1, so there is a span in which parts are not scaled. At height
    // 40 a model scale of 2 lifts the result from 0.8 to 1. A file scale of 1.5 at height 120
    // gives 1.5 and not 1.5 times 1.2, so the two factors are not simply multiplied.
    const Case cases[] = {
        {1.0f, 1.0f, 60.0f, 1.0f},   {1.0f, 1.0f, 120.0f, 1.2f}, {1.0f, 1.0f, 40.0f, 0.8f},
        {1.0f, 2.0f, 40.0f, 1.0f}, {1.0f, 1.0f, 96.0f, 1.0f}, {1.5f, 1.0f, 120.0f, 1.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CompositePartScale(c.fileScale, c.modelScale, c.height), c.scale, 1e-4) << c.height;

    // Through the composite: a body 120 high scales its parts to 1.2.
    cpsfake::Reset();
    CpsStoreModelFile(kSword);
    cpsfake::S().items[502] = {kSword, 5, 0};
    // The fake looks heights up by model file id, so this applies to the body and not to the part.
    cpsfake::S().heights[kBody] = 120.0f;
    const HHandle h = CpsMonster();
    CompositeSetPart(h, 3, 502, 0);
    CompositeUpdate();
    const HModel part = CompositeGetSlotModel(h, 3);
    ASSERT_NE(part, nullptr);
    EXPECT_FLOAT_EQ(cpsfake::Of(part)->scale, 1.2f);
    HandleClose(part);
    HandleClose(h);
}

TEST(CpsBase, MissingPartModelFileLeavesThePositionEmpty) {
    cpsfake::Reset();
    // Removing the id explicitly keeps the test independent of whatever was stored in the archive
    // before.
    cpstest::Remove(9300);
    cpsfake::S().items[503] = {9300, 16, 0};
    const HHandle h = CpsMonster();
    CompositeSetPart(h, 2, 503, 0);
    CompositeUpdate();
    EXPECT_EQ(CompositeGetSlotModel(h, 2), nullptr);
    // The slot still remembers its item even though no model could be made for it.
    EXPECT_EQ(CompositeGetSlotItem(h, 2), 503u);
    HandleClose(h);
}

TEST(CpsBase, BodyCostumeRewritesTheBodySlotsOfItsProfession) {
    cpsfake::Reset();
    // Row 1 of the costume table is used throughout this test. The assertion below checks that the
    // model id leads back to set 1, without which the later expectations would mean nothing.
    const uint32_t costumeModel = ConstGetCostumeSetEntry(1, 0, 0);   // the set's model id
    ASSERT_EQ(ConstGetCostumeSetValue(costumeModel, 0), 1u);
    cpsfake::S().items[600] = {costumeModel, 0, 0};
    // Each worn item gets a model id of 800 plus its item id, so item 602 has model 1402. That
    // makes an overridden slot easy to tell from a restored one.
    for (uint32_t item : {602u, 603u, 605u, 606u})
        cpsfake::S().items[item] = {800 + item, 0, 0};
    const uint32_t profession = 4;
    {
        // The test takes its own reference on the new object and gives it up with RefRelease at
        // the end of the block.
        CpsTestPlayer* player = new CpsTestPlayer(profession);
        player->RefAdd();
        // The worn items go on before the costume, so the costume has four filled slots to cover
        // and the worn ids have to survive underneath.
        for (uint32_t slot : {2u, 3u, 5u, 6u})
            player->SetPart(slot, 600 + slot, 0);
        player->SetPart(7, 600, 0x35);
        EXPECT_EQ(player->overrides[7], costumeModel);
        EXPECT_EQ(player->slots[7].colour, 0x35u);
        struct Slot {
            uint32_t slot, column;
        };
        // Pairs each covered body slot with its column in the costume set. The order differs
        // between the two: slot 2 reads column 3, while slot 5 reads column 0.
        for (const Slot s : {Slot{2, 3}, Slot{3, 1}, Slot{5, 0}, Slot{6, 2}}) {
            const uint32_t expected = ConstGetCostumeSetEntry(1, s.column, profession - 1);
            EXPECT_EQ(player->overrides[s.slot], expected) << s.slot;
            EXPECT_EQ(player->slots[s.slot].id, expected) << s.slot;
            EXPECT_EQ(player->slots[s.slot].flags & COMPOSITE_ITEM_OVERRIDE, COMPOSITE_ITEM_OVERRIDE) << s.slot;
            EXPECT_EQ(player->slots[s.slot].colour, 0x35u) << "the costume's dye, slot " << s.slot;
            EXPECT_EQ(player->items[s.slot], 600 + s.slot) << "the worn item stays, slot " << s.slot;
        }
        // The item changes: every slot holding it takes its block again and
        // the costume passes its (now undyed) colour to the covered slots.
        CompositeItemChanged(600);
        EXPECT_EQ(player->slots[7].colour, CONST_DYE_WORD_NONE);
        for (uint32_t slot : {2u, 3u, 5u, 6u})
            EXPECT_EQ(player->slots[slot].colour, CONST_DYE_WORD_NONE) << slot;
        EXPECT_EQ(player->slots[7].id, costumeModel);
        // Taking the costume off restores the worn items.
        player->SetPart(7, 0, 0);
        // With the overrides back at 0 the slots show their own item models again, for example 800
        // + 602 = 1402 in slot 2.
        for (uint32_t slot : {2u, 3u, 5u, 6u}) {
            EXPECT_EQ(player->overrides[slot], 0u) << slot;
            EXPECT_EQ(player->slots[slot].id, 800 + 600 + slot) << slot;
        }
        player->RefRelease();
    }
    // A monster (profession 11) takes no override.
    const HHandle h = CpsMonster();
    CIComposite* monster = CompositeFromHandle(h);
    // The same worn item and costume as for the player, so the different outcome comes from the
    // composite's profession alone.
    monster->SetPart(2, 602, 0);
    monster->SetPart(7, 600, 0x35);
    EXPECT_EQ(monster->overrides[2], 0u);
    EXPECT_EQ(monster->overrides[7], 0u);
    EXPECT_EQ(monster->slots[2].id, 800u + 602u);
    EXPECT_EQ(monster->slots[7].flags & COMPOSITE_ITEM_PACKED_DYE, COMPOSITE_ITEM_PACKED_DYE);
    HandleClose(h);
}

TEST(CpsBase, ItemChangedRefreshesEveryCompositeShowingTheItem) {
    cpsfake::Reset();
    CpsStoreModelFile(kSword);
    cpsfake::S().items[700] = {kSword, 1, 0};
    const HHandle a = CpsMonster();
    const HHandle b = CpsMonster();
    // The two composites hold the item in different slots, so the refresh has to search the slots
    // and cannot rely on one index.
    CompositeSetPart(a, 1, 700, 0);
    CompositeSetPart(b, 5, 700, 0);
    CompositeUpdate();
    ASSERT_EQ(CompositePendingCount(), 0u);
    // This reference stays open until after the comparison below. It keeps the old model alive, so
    // a rebuilt model cannot turn up at the same address and look unchanged.
    const HModel before = CompositeGetSlotModel(a, 1);
    ASSERT_NE(before, nullptr);
    // The full record is file id, type, dye byte, colour and item flags. The file and type stay
    // the same, so only the colouring differs.
    cpsfake::S().items[700] = {kSword, 1, 0x35, 0x1234, 0x4};
    CompositeItemChanged(700);
    // One entry per composite. The slot blocks already carry the new values at this point, while
    // the part models wait for CompositeUpdate.
    EXPECT_EQ(CompositePendingCount(), 2u);
    for (const ItemModelBlock& slot : {CompositeFromHandle(a)->slots[1], CompositeFromHandle(b)->slots[5]}) {
        EXPECT_EQ(slot.flags, 0x4u) << "the item flags";
        EXPECT_EQ(slot.dye, 0x35u) << "the dye byte";
        EXPECT_EQ(slot.colour, 0x1234u);
    }
    CompositeUpdate();
    EXPECT_EQ(CompositePendingCount(), 0u);
    const HModel after = CompositeGetSlotModel(a, 1);
    EXPECT_NE(cpsfake::Of(after), cpsfake::Of(before)) << "the part model was rebuilt";
    HandleClose(before);
    HandleClose(after);
    HandleClose(a);
    HandleClose(b);
}

// A dyed item tints the armour texture of its part model with the item
// colour adjustment; an undyed one (colour none for its encoding) leaves it.
TEST(CpsBase, DyedItemTintsItsPartModelsArmourTexture) {
    struct Case {
        uint32_t dye, colour, itemFlags;
        bool tinted;
    };
    const Case cases[] = {
        {0x35, 0x0021, COMPOSITE_ITEM_PACKED_DYE, true},   // packed dye
        {0x00, 0x0000, COMPOSITE_ITEM_PACKED_DYE, false},  // packed, colour 0: none
        {0x00, CONST_DYE_WORD_NONE, 0, false},             // default encoding, none value
        {0x00, 0x0300, 0, true},                           // default encoding, a colour
    };
    for (const Case& c : cases) {
        cpsfake::Reset();
        CpsStoreModelFile(kSword);
        cpsfake::S().fileTextures[kSword][COMPOSITE_BLIT_ARMOR] = 16;
        cpsfake::S().items[504] = {kSword, 5, c.dye, c.colour, c.itemFlags};
        const HHandle h = CpsMonster();
        CompositeSetPart(h, 3, 504, 0);
        CompositeUpdate();
        const HModel part = CompositeGetSlotModel(h, 3);
        ASSERT_NE(part, nullptr) << c.colour;
        const HGrTexture reference = cpsfake::SolidTexture(16, 16, 0xFF806040);
        // The expected pixels come from the same colour lookup and texture adjustment that are
        // available to the composite, so no dyed pixel values are written into the test.
        if (c.tinted) {
            ConstDyeParams params;
            ConstGetItemColorDefault(uint16_t(c.colour), c.itemFlags, uint8_t(c.dye), &params);
            GrTextureAdjust(reference, params.p[0], params.p[1], params.p[2], params.p[3], params.p[4]);
        }
        const std::vector<uint8_t> expected = CpsTextureBytes(reference);
        EXPECT_EQ(CpsTextureBytes(cpsfake::Of(part)->textures[COMPOSITE_BLIT_ARMOR]), expected) << c.colour;
        const HGrTexture plain = cpsfake::SolidTexture(16, 16, 0xFF806040);
        // Checks the reference itself: a tinted case must really differ from the plain colour. If
        // the adjustment changed nothing, the comparison above would also pass for a part that was
        // never dyed.
        EXPECT_EQ(expected != CpsTextureBytes(plain), c.tinted) << c.colour;
        HandleClose(plain);
        HandleClose(reference);
        HandleClose(part);
        HandleClose(h);
    }
}

// With a file-level mask the dye reaches only what the mask covers: the
// clear left half stays undyed, the opaque right half takes the dyed colour.
TEST(CpsBase, DyedItemWithAMaskTintsOnlyTheCoveredHalf) {
    cpsfake::Reset();
    CpsStoreModelFile(kSword);
    cpsfake::S().fileTextures[kSword][COMPOSITE_BLIT_ARMOR] = 16;
    // The mask has the same size as the texture, so mask and texture pixels correspond one to one.
    cpsfake::S().fileMasks[kSword][COMPOSITE_BLIT_ARMOR] = 16;
    cpsfake::S().items[505] = {kSword, 5, 0x35, 0x0021, COMPOSITE_ITEM_PACKED_DYE};
    const HHandle h = CpsMonster();
    CompositeSetPart(h, 3, 505, 0);
    CompositeUpdate();
    const HModel part = CompositeGetSlotModel(h, 3);
    ASSERT_NE(part, nullptr);
    const HGrTexture plain = cpsfake::SolidTexture(16, 16, 0xFF806040);
    const HGrTexture dyed = cpsfake::SolidTexture(16, 16, 0xFF806040);
    ConstDyeParams params;
    ConstGetItemColorDefault(0x0021, COMPOSITE_ITEM_PACKED_DYE, 0x35, &params);
    GrTextureAdjust(dyed, params.p[0], params.p[1], params.p[2], params.p[3], params.p[4]);
    const std::vector<uint8_t> undyedPixels = CpsTextureBytes(plain);
    const std::vector<uint8_t> dyedPixels = CpsTextureBytes(dyed);
    // If the dye had no visible effect, the two halves would be equal and the test could not show
    // where the mask applies.
    ASSERT_NE(undyedPixels, dyedPixels);
    std::vector<uint8_t> expected = undyedPixels;
    // The index counts bytes, four to a pixel, and the remainder by 16 gives the column. Byte 28
    // is column 7 and stays undyed, byte 32 is column 8 and takes the dyed pixel, and byte 64 is
    // column 0 of the next row.
    for (size_t i = 0; i < expected.size(); i += 4)
        if ((i / 4) % 16 >= 8)
            std::copy(dyedPixels.begin() + i, dyedPixels.begin() + i + 4, expected.begin() + i);
    EXPECT_EQ(CpsTextureBytes(cpsfake::Of(part)->textures[COMPOSITE_BLIT_ARMOR]), expected);
    for (HGrTexture t : {plain, dyed})
        HandleClose(t);
    HandleClose(part);
    HandleClose(h);
}

TEST(CpsBase, NpcScaleComesFromAppearanceByteThree) {
    struct Case {
        uint32_t percent;
        float scale;
        bool set;
    };
    // Percentages of 100 and 0 both report a scale of 1 and leave the model's scale unset. A zero
    // byte therefore counts as no scaling and not as a model of size zero.
    const Case cases[] = {{100, 1.0f, false}, {120, 1.2f, true}, {50, 0.5f, true}, {0, 1.0f, false}};
    for (const Case& c : cases) {
        cpsfake::Reset();
        cpsfake::S().nameRecords[77] = {kBody, 0, 0, 0, 0, 0, 0, 0};
        // The percentage fills the top byte, so 120 becomes 0x78000000. The three lower bytes hold
        // the hue values and stay zero here.
        cpsfake::S().appearance[1] = c.percent << 24;
        HModel model = nullptr;
        // Starting from 0, which no case expects, shows that the call really writes the scale.
        float scale = 0;
        const float origin[3] = {0, 0, 0};
        const HHandle h = CompositeCreateNpc(1, 77, origin, &model, &scale);
        ASSERT_NE(h, nullptr);
        EXPECT_FLOAT_EQ(scale, c.scale) << c.percent;
        EXPECT_EQ(cpsfake::Of(model)->scaleSet, c.set) << c.percent;
        if (c.set)
            EXPECT_FLOAT_EQ(cpsfake::Of(model)->scale, c.scale);
        EXPECT_EQ(cpsfake::Of(model)->sortLayer, 1u);
        HandleClose(model);
        HandleClose(h);
    }
}

TEST(CpsBase, NpcHueAdjustsTheSkinOnceAndCachesItByNameId) {
    cpsfake::Reset();
    cpsfake::S().fileTextures[kBody][0] = 16;
    cpsfake::S().nameRecords[88] = {kBody, 0, 0, 0, 0, 0, 0, 0};
    // Hue bytes 10, -20, 30; scale 100.
    cpsfake::S().appearance[2] = (100u << 24) | (30u << 16) | (uint32_t(uint8_t(-20)) << 8) | 10u;
    const float origin[3] = {0, 0, 0};
    HModel model = nullptr;
    const HHandle h = CompositeCreateNpc(2, 88, origin, &model, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CompositeSkinCacheCount(), 1u);
    // The engine's adjustment with the hue values on an untouched copy.
    const HGrTexture reference = cpsfake::SolidTexture(16, 16, 0xFF806040);
    // The first hue byte becomes 0.628, and the other two are percentages around 1: -20 gives 0.8
    // and 30 gives 1.3.
    GrTextureAdjust(reference, 0.0f, 1.0f, 10 * 0.0628f, 1.0f - 0.2f, 1.0f + 0.3f);
    const std::vector<uint8_t> expected = CpsTextureBytes(reference);
    const std::vector<uint8_t> skin = CpsTextureBytes(cpsfake::Of(model)->textures[0]);
    ASSERT_EQ(skin.size(), expected.size());
    EXPECT_EQ(skin, expected);
    EXPECT_NE(skin, CpsTextureBytes(cpsfake::SolidTexture(16, 16, 0xFF806040)));
    // A second NPC of the name takes the cached skin, not adjusted again.
    HModel second = nullptr;
    // Adjusting the cached skin a second time would shift its colours again and no longer match
    // the single adjustment in the reference.
    const HHandle h2 = CompositeCreateNpc(2, 88, origin, &second, nullptr);
    EXPECT_EQ(CpsTextureBytes(cpsfake::Of(second)->textures[0]), expected);
    HandleClose(reference);
    for (HHandle x : {model, second, h, h2})
        HandleClose(x);
    EXPECT_EQ(CompositeSkinCacheCount(), 0u) << "the caches go with the last composite";
}

TEST(CpsBase, NpcHueWithoutSkinTextureIsLogged) {
    cpsfake::Reset();
    // No skin texture is registered for the body in this test, while the low appearance byte below
    // still asks for a hue.
    cpsfake::S().nameRecords[89] = {kBody, 0, 0, 0, 0, 0, 0, 0};
    cpsfake::S().appearance[3] = (100u << 24) | 5u;
    // The log capture has to exist before the composite is created, because the message is written
    // during creation.
    cpstest::CpsLog log;
    const float origin[3] = {0, 0, 0};
    const HHandle h = CompositeCreateNpc(3, 89, origin, nullptr, nullptr);
    EXPECT_TRUE(log.Has("E Monster class 89 specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  "
                        "FileId=238c."));
    EXPECT_EQ(CompositeSkinCacheCount(), 0u);
    HandleClose(h);
}

TEST(CpsBase, NpcCompositeIdsAndSpecialModelMode) {
    // The first record is empty, so composite id n lands on file 9400 + n: id 1 is 9401 and id 8
    // is 9408.
    cpstest::Store(4343, cpstest::CpsFile(R"({"race_count": 0, "records": [{},
        {"fields": {"0": 9401}}, {"fields": {"0": 9402}}, {"fields": {"0": 9403}}, {"fields": {"0": 9404}},
        {"fields": {"0": 9405}}, {"fields": {"0": 9406}}, {"fields": {"0": 9407}}, {"fields": {"0": 9408}}]})"));
    CompositeDataLoad(4343);
    struct Case {
        std::vector<uint32_t> ids;
        uint32_t flags, instanceType;
        std::vector<uint32_t> combined;
        bool truncated;
        uint32_t modelFlags;
        bool sound;
    };
    // Ids are combined only when agent flag 0x4 is set, and eight ids are cut to the first seven
    // with a warning. Flag 0x8000 sets the sound value for both instance types, but model flags 4
    // appear only with instance type 0.
    const Case cases[] = {
        {{1, 2}, 0x4, 0, {9401, 9402}, false, 0, false},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 0x4, 0, {9401, 9402, 9403, 9404, 9405, 9406, 9407}, true, 0, false},
        {{1, 2}, 0x0, 0, {}, false, 0, false},
        {{}, 0x8004, 0, {}, false, 4, true},
        {{}, 0x8000, 1, {}, false, 0, true},
    };
    for (const Case& c : cases) {
        cpsfake::Reset();
        cpsfake::S().nameRecords[90] = {kBody, 0, 0, 0, 0, 0, 0, 0};
        cpsfake::S().appearance[4] = 100u << 24;
        cpsfake::S().agentRecords[4] = {0, 0, 0, 0, c.flags, 0, 0, 0};
        cpsfake::S().compositeIds[4] = c.ids;
        cpsfake::S().instanceType = c.instanceType;
        cpstest::CpsLog log;
        const float origin[3] = {0, 0, 0};
        HModel model = nullptr;
        const HHandle h = CompositeCreateNpc(4, 90, origin, &model, nullptr);
        ASSERT_NE(h, nullptr);
        const cpsfake::FakeModel* m = cpsfake::Of(model);
        EXPECT_EQ(m->combined, c.combined) << c.flags;
        EXPECT_EQ(m->composite, !c.combined.empty()) << c.flags;
        EXPECT_EQ(m->flags, c.modelFlags) << c.flags;
        // The count is tested first because at throws for a missing key. An absent sound value is
        // treated as 0.
        EXPECT_EQ(m->soundValues.count(0xD0997AE3u) ? m->soundValues.at(0xD0997AE3u) : 0u, c.sound ? 1u : 0u);
        EXPECT_EQ(log.Has("W CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model "
                          "geometry was truncated."),
                  c.truncated)
            << c.ids.size();
        // The agent's ids again, into the existing composite.
        cpsfake::Of(model)->combined.clear();
        CompositeSetNpcComposites(h, 4);
        EXPECT_EQ(cpsfake::Of(model)->combined, c.combined);
        HandleClose(model);
        HandleClose(h);
    }
}

TEST(CpsBase, ModelFileCompositeCombinesItsSecondFile) {
    cpsfake::Reset();
    const float origin[3] = {0, 0, 0};
    HModel model = nullptr;
    float scale = 0;
    // The second file id is what makes this model a composite. CpsMonster passes 0 in the same
    // place.
    const HHandle h = CompositeCreate(kBody, 9500, origin, &model, &scale);
    ASSERT_NE(h, nullptr);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_TRUE(cpsfake::Of(model)->composite);
    EXPECT_EQ(cpsfake::Of(model)->combined, std::vector<uint32_t>{9500});
    EXPECT_EQ(cpsfake::Of(model)->sortLayer, 1u);
    // A second reference to the same model and not a copy, so it has to be closed separately from
    // the first.
    const HModel again = CompositeGetModel(h);
    EXPECT_EQ(cpsfake::Of(again), cpsfake::Of(model));
    for (HHandle x : {again, model, h})
        HandleClose(x);
    // Holds only once all three handles are closed, and only if no other composite in the process
    // is still alive.
    EXPECT_EQ(CompositeLiveCount(), 0u);
}
