// The skill icon control and its effect layers on the frame framework over
// the graphics engine's recording fake, with the windows' test kit standing
// in for the skill records, the avatars and the item client: borders and
// kind colours, the icon cache traffic, the requirement and visibility
// rules, the animated layers on the manual clock, the capture burst, the
// selection highlight and the preference tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSelection.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImageEffect.h"
#include "Products/Kv/Windows/Controls/GmCtlTextureCache.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

namespace {

constexpr uint32_t kPlayer = 7, kFoe = 9, kInventory = 70, kWeapon = 700;

std::u16string SkArtName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// A skill record of the kit.
ConstSkillRecord& SkSkill(uint32_t id)
{
    ConstSkillRecord& s = WinKit().skills[id];
    s.id = id;
    s.icon = 600000 + id;
    return s;
}

// The quads a frame's content layer draws: {x0, y0, x1, y1, s0, t0, s1, t1}
// from the graphics fake's geosets (vertices 0 and 3 are opposite corners).
std::vector<std::vector<float>> SkQuads(HFrame frame, uint32_t layer)
{
    std::vector<std::vector<float>> out;
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    for (HGrModel handle : models) {
        const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(handle));
        const std::vector<float>& v = GrFakeGeosetRec(model.geosets.at(0)).vertices;
        if (v.size() < 20) {
            out.push_back({});
            continue;
        }
        out.push_back({std::min(v[0], v[15]), std::min(v[1], v[16]), std::max(v[0], v[15]), std::max(v[1], v[16]),
                       std::min(v[3], v[18]), std::min(v[4], v[19]), std::max(v[3], v[18]), std::max(v[4], v[19])});
    }
    return out;
}

// The textures (archive names) of the models a frame's layer draws.
std::vector<std::u16string> SkTextures(HFrame frame, uint32_t layer)
{
    std::vector<std::u16string> out;
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(frame), layer, &models);
    for (HGrModel handle : models) {
        const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(handle));
        const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
        out.push_back(material.textures.empty() ? u"" : GrFakeTextureRec(material.textures.at(0)).name);
    }
    return out;
}

std::vector<WinKitGrCall> SkCalls(const std::string& fn)
{
    std::vector<WinKitGrCall> out;
    for (const WinKitGrCall& c : WinKit().grCalls)
        if (c.fn == fn) out.push_back(c);
    return out;
}

class GmCtlSkImageTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        WinKitReset();
        RandomSeed(1234);
        SetCaps(0x1000);
        UiKitMap().observing = false;
        WinKit().playerAgent = kPlayer;
        WinKit().inventories[kPlayer] = kInventory;
        WinKit().storedFiles = {GMCTL_SK_EMPTY_ICON};
    }
    void TearDown() override
    {
        UiKitTest::TearDown();
        WinKitReset();
    }

    static void SetCaps(uint32_t caps)
    {
        for (uint32_t set = 0; set < 3; ++set) GrFakeSetStateValue(set, 18, caps);
    }

    HFrame MakeIcon(uint32_t style, float size = 56)
    {
        const HFrame icon = FrCreate(0, style, 1, GmCtlSkImageProc, 0, nullptr);
        const float pos[2] = {20, 20}, extent[2] = {size, size};
        FrSetPos(icon, pos, extent);
        Step();
        return icon;
    }
    static HFrame ChildOf(HFrame icon, int32_t id) { return FrGetChildById(icon, id); }

    // Whether the requirement layer holds these values (message 65 reports
    // no change exactly when they are the stored ones).
    static bool Holds(HFrame icon, GmCtlSkRequirement values)
    {
        const HFrame layer = ChildOf(icon, GMCTL_SK_CHILD_REQUIREMENTS);
        if (layer == 0) return false;
        uint32_t changed = 2;
        FrSendMsg(layer, GMCTL_SKFX_MSG_SET2, reinterpret_cast<uintptr_t>(&values), &changed);
        return changed == 0;
    }
};

TEST_F(GmCtlSkImageTest, BordersKindColoursAndAtlasCells)
{
    struct Case {
        uint32_t type, flags, profession;
        bool kind;
        uint32_t border, colour;
    };
    const Case cases[] = {
        {4, 0, 0, false, 8, 0xFFC3C1BB},  {4, 4, 0, false, 9, 0xFFC3C1BB},  {4, 0, 0, true, 4, 0xFFE93DB5},
        {4, 4, 0, true, 5, 0xFFE93DB5},   {6, 0, 3, true, 2, 0xFFA8D438},   {6, 4, 3, true, 3, 0xFFA8D438},
        {6, 0, 10, true, 10, 0xFFBE9F49}, {6, 4, 10, true, 11, 0xFFBE9F49}, {8, 0, 0, true, 0, 0xFFDFB13E},
        {8, 4, 0, true, 1, 0xFFDFB13E},            {12, 0, 0, true, 6, 0xFF4E9C49},  {12, 4, 0, true, 7, 0xFF4E9C49},
    };
    EXPECT_EQ(GmCtlSkBorderIndex(0, true), 8u);
    EXPECT_EQ(GmCtlSkBorderIndex(0, false), 8u);
    EXPECT_EQ(GmCtlSkKindColour(0, true), 0xFFFFFFFFu);
    EXPECT_EQ(GmCtlSkKindColour(0, false), 0xFFFFFFFFu);
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        ConstSkillRecord& s = SkSkill(id);
        s.type = c.type;
        s.flags = c.flags;
        s.profession = uint8_t(c.profession);
        EXPECT_EQ(GmCtlSkBorderIndex(id, c.kind), c.border);
        EXPECT_EQ(GmCtlSkKindColour(id, c.kind), c.colour);
        ++id;
    }

    // The class's twelve border geosets: the cropped icon in uv set 0 and
    // the atlas cell of the border (256 x 256 in 56 x 56 cells, half a texel
    // inside) in set 1, t running opposite to y.
    const HFrame icon = MakeIcon(GMCTL_SK_STYLE_KIND);
    const std::vector<WinKitGrCall> geosets = SkCalls("GrGeosetCreateEx");
    ASSERT_EQ(geosets.size(), 12u);
    const uint32_t cellOf[12] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    for (uint32_t b = 0; b < 12; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(geosets[b].words.at(0), 0x301u);
        const std::vector<float>& v = geosets[b].values;   // 4 x {x, y, z, s0, t0, s1, t1}
        ASSERT_EQ(v.size(), 28u);
        const float cx = float(56 * (cellOf[b] % 4)), cy = float(56 * (cellOf[b] / 4));
        // Vertex 0 at (0, 0): the bottom-left, so the largest t.
        EXPECT_FLOAT_EQ(v[0], 0);
        EXPECT_FLOAT_EQ(v[1], 0);
        EXPECT_FLOAT_EQ(v[3], 0.0625f);
        EXPECT_FLOAT_EQ(v[4], 0.9375f);
        EXPECT_FLOAT_EQ(v[5], (cx + 0.5f) / 256);
        EXPECT_FLOAT_EQ(v[6], (cy + 55.5f) / 256);
        // Vertex 3 at (1, 1).
        EXPECT_FLOAT_EQ(v[21], 1);
        EXPECT_FLOAT_EQ(v[22], 1);
        EXPECT_FLOAT_EQ(v[24], 0.9375f);
        EXPECT_FLOAT_EQ(v[25], 0.0625f);
        EXPECT_FLOAT_EQ(v[26], (cx + 55.5f) / 256);
        EXPECT_FLOAT_EQ(v[27], (cy + 0.5f) / 256);
    }
    // A new icon without a skill draws the empty-slot icon with border 8.
    TArray<HGrModel> models;
    FrContentAppendLayer(FrResolve(icon), 5, &models);
    ASSERT_EQ(models.Count(), 1u);
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(models[0]));
    EXPECT_EQ(model.layer, 6u);
    EXPECT_FLOAT_EQ(model.transformMatrix.m[0][0], 56);
    const GrFakeMaterial& material = GrFakeMaterialRec(model.materials.at(0));
    ASSERT_EQ(material.textures.size(), 2u);
    EXPECT_EQ(GrFakeTextureRec(material.textures[1]).name, SkArtName(GMCTL_SK_BORDER_ATLAS));
    EXPECT_EQ(material.flags, 994u);
}

TEST_F(GmCtlSkImageTest, SkillChangesMoveTheCacheLocks)
{
    SkSkill(20);
    SkSkill(21);
    const HFrame icon = MakeIcon(0);
    CTextureCache* const cache = GmCtlSkCacheAcquire();
    EXPECT_EQ(cache->LockCount(GMCTL_SK_EMPTY_ICON), 1u);

    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 20, nullptr);
    EXPECT_EQ(cache->LockCount(600020), 1u);
    Step();
    const size_t loads = GrFakeCallsOf("GrTextureLoad").size();
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 20, nullptr);   // the current id: no cache traffic
    EXPECT_EQ(cache->LockCount(600020), 1u);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 21, nullptr);
    // A's lock is gone and B's taken before the next build.
    EXPECT_EQ(cache->LockCount(600020), 0u);
    EXPECT_EQ(cache->LockCount(600021), 1u);
    EXPECT_EQ(GrFakeCallsOf("GrTextureLoad").size(), loads + 1);
    // A dimmed icon takes the three-texture material: icon, border atlas, grey.
    FrSendMsg(icon, GMCTL_SK_MSG_DIMMED, 1, nullptr);
    Step();
    const std::vector<WinKitGrCall> made = SkCalls("GrMaterialCreateFromData");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back().words.at(1), 3u);
    EXPECT_EQ(made.back().words.at(3), 4u);   // AMAT version 4
    EXPECT_EQ(made.back().words.at(0), g_gmCtlSkIconDimmedMaterial.size);
    // Message 65 answers a clone of the icon model and a unit size.
    GmCtlSkModelAnswer answer{};
    FrSendMsg(icon, GMCTL_SK_MSG_GET_MODEL, 0, &answer);
    ASSERT_NE(answer.model, nullptr);
    EXPECT_FLOAT_EQ(answer.width, 1);
    EXPECT_FLOAT_EQ(answer.height, 1);

    // A skill id from outside the table shows the empty icon (logged).
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 5000, nullptr);
    EXPECT_EQ(cache->LockCount(600021), 0u);
    FrDestroy(icon);
    Step();
    HandleClose(answer.model);
    // The empty-slot icon stays locked for the class's life.
    EXPECT_EQ(cache->LockCount(GMCTL_SK_EMPTY_ICON), 1u);
    GmCtlSkCacheRelease();
}

TEST_F(GmCtlSkImageTest, DevicesWithoutDirectIconsConvertToDxt1)
{
    struct Case {
        uint32_t caps;
        bool converts;
    };
    const Case cases[] = {{0x1000, false}, {0, true}, {0x1080, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        TearDown();
        SetUp();
        SetCaps(c.caps);
        SkSkill(30);
        const HFrame icon = MakeIcon(0);
        const uint32_t before = GrFakeCount('t');
        FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 30, nullptr);
        bool converted = false;
        for (uint32_t id = before + 1; id <= GrFakeCount('t'); ++id) {
            const GrFakeTexture& t = GrFakeTextureRec(id);
            if (t.format == 15 && t.width == 64 && t.height == 64) converted = true;
        }
        EXPECT_EQ(converted, c.converts);
    }
}

TEST_F(GmCtlSkImageTest, RequirementsFollowSkillOwnerWeaponAndTarget)
{
    struct Case {
        const char* what;
        uint32_t style, weaponReq, targetKinds, itemType, indicator;
        bool observing;
        uint32_t allegiance, mark;
        GmCtlSkRequirement want;   // kind 6, target 6, weapon 9: no layer
    };
    const Case cases[] = {
        {"all of 0xB9 wins over single bits", 0x800, 0xBD, 0, 0, 0, false, 0, 0, {6, 6, 4, 1}},
        {"all of 0x46", 0x800, 0x46, 0, 0, 0, false, 0, 0, {6, 6, 5, 1}},
        {"a weapon of type 2 satisfies bit 1", 0x800, 0x1, 0, 2, 0, false, 0, 0, {6, 6, 9, 0}},
        {"another type does not", 0x800, 0x1, 0, 5, 0, false, 0, 0, {6, 6, 0, 1}},
        {"observing keeps the state, never missing", 0x800, 0x1, 0, 0, 0, true, 0, 0, {6, 6, 9, 0}},
        {"without 0x800 the weapon state is 9", 0, 0x1, 0, 5, 0, false, 0, 0, {6, 6, 9, 0}},
        {"target kind 2 without 0x800", 0, 0, 2, 0, 0, false, 2, 1, {6, 1, 9, 0}},
        {"target kind 2 satisfied with 0x800", 0x800, 0, 2, 0, 0, false, 2, 1, {6, 6, 9, 0}},
        {"target kind 2 missing with 0x800", 0x800, 0, 2, 0, 0, false, 1, 1, {6, 1, 9, 1}},
        {"indicator byte 3 gives kind 0", 0, 0, 0, 0, 3, false, 0, 0, {0, 6, 9, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WinKit().skills.clear();
        ConstSkillRecord& s = SkSkill(40);
        s.values5[2] = c.weaponReq;
        s.values5[1] = c.targetKinds;
        s.value55 = uint8_t(c.indicator);
        s.type = 12;
        WinKit().items[kWeapon] = {1, 0, 0, c.itemType};
        WinKit().equipped[kInventory] = c.itemType != 0 ? kWeapon : 0;
        UiKitMap().observing = c.observing;
        WinKit().selectedAgent = kFoe;
        WinKit().avatars[kFoe] = {c.allegiance, c.mark, 0};
        const HFrame icon = MakeIcon(c.style);
        FrSendMsg(icon, GMCTL_SK_MSG_SET_OWNER, kPlayer, nullptr);
        FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 40, nullptr);
        if (c.want.kind == 6 && c.want.target == 6 && c.want.weapon == 9)
            EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_REQUIREMENTS), 0u);
        else
            EXPECT_TRUE(Holds(icon, c.want));
        FrDestroy(icon);
        Step();
    }

    // The inventory message of the owner's inventory refreshes: equipping
    // a weapon of the required type removes the indicator.
    WinKit().skills.clear();
    SkSkill(41).values5[2] = 0x1;
    WinKit().equipped[kInventory] = 0;
    const HFrame icon = MakeIcon(0x800);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_OWNER, kPlayer, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 41, nullptr);
    ASSERT_TRUE(Holds(icon, {6, 6, 0, 1}));
    WinKit().items[kWeapon] = {1, 0, 0, 2};
    WinKit().equipped[kInventory] = kWeapon;
    const uint32_t other[3] = {kInventory + 1, 0, 0};
    FrBroadcastMsg(0x100000EC, other, nullptr);
    EXPECT_NE(ChildOf(icon, GMCTL_SK_CHILD_REQUIREMENTS), 0u);
    const uint32_t mine[3] = {kInventory, 0, 0};
    FrBroadcastMsg(0x100000EF, mine, nullptr);
    EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_REQUIREMENTS), 0u);
}

TEST_F(GmCtlSkImageTest, RequirementRectanglesAndCells)
{
    // Kind 2 and weapon 4 on a 56-unit icon: the kind cell top right at 4/7,
    // the weapon cell from the left at 8/7 of the height and 0.375 of the
    // width; the weapon hides the target cell.
    SkSkill(42).values5[2] = 0xB9;
    WinKit().skills[42].value55 = 2;
    WinKit().skills[42].values5[1] = 2;
    WinKit().selectedAgent = kFoe;
    WinKit().avatars[kFoe] = {1, 0, 0};
    const HFrame icon = MakeIcon(0x800);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_OWNER, kPlayer, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 42, nullptr);
    Step();
    const HFrame layer = ChildOf(icon, GMCTL_SK_CHILD_REQUIREMENTS);
    ASSERT_NE(layer, 0u);
    const std::vector<std::vector<float>> quads = SkQuads(layer, 5);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_FLOAT_EQ(quads[0][0], 56 - 0.5714286f * 56);
    EXPECT_FLOAT_EQ(quads[0][1], 56 - 0.5714286f * 56);
    EXPECT_FLOAT_EQ(quads[0][2], 56);
    EXPECT_FLOAT_EQ(quads[1][0], 0);
    EXPECT_FLOAT_EQ(quads[1][1], 56 - 1.1428572f * 56);
    EXPECT_FLOAT_EQ(quads[1][2], 0.375f * 56);
    EXPECT_FLOAT_EQ(quads[1][3], 56);
    const std::vector<std::u16string> arts = SkTextures(layer, 5);
    EXPECT_EQ(arts[0], SkArtName(164476));
    EXPECT_EQ(arts[1], SkArtName(158160));
    // The unusable cell covers the icon in layer 0.
    EXPECT_EQ(SkTextures(layer, 0), std::vector<std::u16string>{SkArtName(158162)});
    // The cell tables.
    const uint32_t weapon[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1}, kind[6] = {3, 0, 1, 2, 4, 5}, target[5] = {3, 0, 1, 2, 4};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(GmCtlSkWeaponCell(i), weapon[i]);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(GmCtlSkKindCell(i), kind[i]);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(GmCtlSkTargetCell(i), target[i]);
}

TEST_F(GmCtlSkImageTest, VisibilityRuleAndReadyHighlight)
{
    const HFrame icon = MakeIcon(0);
    const float clock[2] = {4, 4};
    const uint32_t fill[2] = {1, 4};
    FrSendMsg(icon, GMCTL_SK_MSG_READY, 1, nullptr);
    EXPECT_NE(ChildOf(icon, GMCTL_SK_CHILD_READY), 0u);
    FrSendMsg(icon, GMCTL_SK_MSG_RECHARGE, reinterpret_cast<uintptr_t>(clock), nullptr);
    EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_READY), 0u);   // an effect removes it
    FrSendMsg(icon, GMCTL_SK_MSG_FILL, reinterpret_cast<uintptr_t>(fill), nullptr);
    ASSERT_NE(ChildOf(icon, GMCTL_SK_CHILD_FILL), 0u);
    EXPECT_EQ(FrIsShown(ChildOf(icon, GMCTL_SK_CHILD_RECHARGE)), 1u);
    EXPECT_EQ(FrIsShown(ChildOf(icon, GMCTL_SK_CHILD_FILL)), 1u);
    FrSendMsg(icon, GMCTL_SK_MSG_HIGHLIGHT_E, 1, nullptr);
    EXPECT_EQ(FrIsShown(ChildOf(icon, GMCTL_SK_CHILD_HIGHLIGHT_E)), 0u);   // the clock came first
    FrSendMsg(icon, GMCTL_SK_MSG_NOT_USABLE, 1, nullptr);
    EXPECT_EQ(FrIsShown(ChildOf(icon, GMCTL_SK_CHILD_NOT_USABLE)), 1u);
    for (int32_t id : {GMCTL_SK_CHILD_RECHARGE, GMCTL_SK_CHILD_HIGHLIGHT_E, GMCTL_SK_CHILD_FILL})
        EXPECT_EQ(FrIsShown(ChildOf(icon, id)), 0u) << id;
    FrSendMsg(icon, GMCTL_SK_MSG_NOT_USABLE, 0, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_RECHARGE, 0, nullptr);
    EXPECT_EQ(FrIsShown(ChildOf(icon, GMCTL_SK_CHILD_HIGHLIGHT_E)), 1u);
    EXPECT_EQ(FrIsShown(ChildOf(icon, GMCTL_SK_CHILD_FILL)), 0u);   // layer 9 hides the fill
    FrSendMsg(icon, GMCTL_SK_MSG_HIGHLIGHT_E, 0, nullptr);
    EXPECT_EQ(FrIsShown(ChildOf(icon, GMCTL_SK_CHILD_FILL)), 1u);

    // {5, 5}, {0, 0} and null remove the fill.
    const uint32_t full[2] = {5, 5}, none[2] = {0, 0};
    for (const uint32_t* arg : {full, none, static_cast<const uint32_t*>(nullptr)}) {
        FrSendMsg(icon, GMCTL_SK_MSG_FILL, reinterpret_cast<uintptr_t>(fill), nullptr);
        ASSERT_NE(ChildOf(icon, GMCTL_SK_CHILD_FILL), 0u);
        FrSendMsg(icon, GMCTL_SK_MSG_FILL, reinterpret_cast<uintptr_t>(arg), nullptr);
        EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_FILL), 0u);
    }
    // Nothing marked again: the ready highlight returns.
    EXPECT_NE(ChildOf(icon, GMCTL_SK_CHILD_READY), 0u);
    // Children take their order values and let the mouse through.
    FrSendMsg(icon, GMCTL_SK_MSG_HIGHLIGHT_A, 1, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_HIGHLIGHT_G, 1, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_HIGHLIGHT_D, 1, nullptr);
    std::vector<int32_t> order;
    for (HFrame c = FrGetRelated(icon, FR_REL_FIRST_SIBLING_ORDER); c != 0;
         c = FrGetRelated(icon, FR_REL_NEXT_SIBLING_ORDER, c))
        order.push_back(FrGetChildId(c));
    // Orders: G 5, ready 7, A 8, D 13.
    EXPECT_EQ(order, (std::vector<int32_t>{GMCTL_SK_CHILD_HIGHLIGHT_G, GMCTL_SK_CHILD_READY,
                                           GMCTL_SK_CHILD_HIGHLIGHT_A, GMCTL_SK_CHILD_HIGHLIGHT_D}));
}

// The lower quad's top edge (the fill height h) of the fill layer.
float SkFillHeight(HFrame fill)
{
    const std::vector<std::vector<float>> quads = SkQuads(fill, 0);
    return quads.size() == 2 ? quads[1][3] : NAN;
}

TEST_F(GmCtlSkImageTest, AdrenalineFillDrawsAnimatesAndBlinks)
{
    const HFrame icon = MakeIcon(0, 64);
    const uint32_t empty[2] = {0, 4};
    FrSendMsg(icon, GMCTL_SK_MSG_FILL, reinterpret_cast<uintptr_t>(empty), nullptr);
    Step();
    const HFrame fill = ChildOf(icon, GMCTL_SK_CHILD_FILL);
    ASSERT_NE(fill, 0u);
    // Fraction 0: only the stretched first texel row, over the whole rectangle.
    std::vector<std::vector<float>> quads = SkQuads(fill, 0);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_FLOAT_EQ(quads[0][1], 0);
    EXPECT_FLOAT_EQ(quads[0][3], 64);
    EXPECT_FLOAT_EQ(quads[0][5], quads[0][7]);   // no texel height
    EXPECT_FLOAT_EQ(quads[1][3], 0);
    // Cells advance once per 0.0625 s: with 16 ms steps every fourth step.
    std::vector<float> origins;
    for (uint32_t i = 0; i < 16; ++i) {
        Step();
        quads = SkQuads(fill, 0);
        origins.push_back(quads.at(1)[4] + 8 * quads.at(1)[5]);
    }
    uint32_t changes = 0;
    for (size_t i = 1; i < origins.size(); ++i) changes += origins[i] != origins[i - 1] ? 1 : 0;
    EXPECT_GE(changes, 3u);
    EXPECT_LE(changes, 5u);

    // A 10 s timer: the first flip when at most 4 s remain, then intervals
    // of remaining x 0.125 in [1/16, 1/3], hidden at 0.
    const uint32_t full[2] = {3, 4};
    FrSendMsg(icon, GMCTL_SK_MSG_FILL, reinterpret_cast<uintptr_t>(full), nullptr);
    const float ten = 10;
    FrSendMsg(icon, GMCTL_SK_MSG_FILL_TIMER, reinterpret_cast<uintptr_t>(&ten), nullptr);
    Step(0);
    std::vector<double> flips;
    bool shown = true;
    double t = 0;
    for (uint32_t i = 0; i < 700; ++i) {
        Step();
        t += 0.016;
        const bool now = SkFillHeight(fill) != 0;
        if (now != shown) flips.push_back(t);
        shown = now;
    }
    ASSERT_GE(flips.size(), 3u);
    EXPECT_GE(flips[0], 6 - 0.02);
    EXPECT_LE(flips[0], 6 + 0.04);
    for (size_t i = 1; i + 1 < flips.size(); ++i) {
        const double remaining = 10 - flips[i - 1];
        const double d = std::clamp(remaining * 0.125, 1.0 / 16, 1.0 / 3);
        EXPECT_NEAR(flips[i] - flips[i - 1], d, 0.04) << "flip " << i;
    }
    EXPECT_FALSE(shown);   // hidden after the time ran out
    EXPECT_NEAR(flips.back(), 10, 0.1);

    // A 2 s timer on a new fill flips on its first step.
    FrSendMsg(icon, GMCTL_SK_MSG_FILL, 0, nullptr);
    FrSendMsg(icon, GMCTL_SK_MSG_FILL, reinterpret_cast<uintptr_t>(full), nullptr);
    Step();
    const HFrame second = ChildOf(icon, GMCTL_SK_CHILD_FILL);
    ASSERT_NE(second, 0u);
    EXPECT_NE(SkFillHeight(second), 0);
    const float two = 2;
    FrSendMsg(icon, GMCTL_SK_MSG_FILL_TIMER, reinterpret_cast<uintptr_t>(&two), nullptr);
    Step();
    Step(0);
    EXPECT_EQ(SkFillHeight(second), 0);
}

TEST_F(GmCtlSkImageTest, TimerStripClockCaptureAndKeyLabel)
{
    SkSkill(50).type = 8;
    const HFrame icon = MakeIcon(GMCTL_SK_STYLE_KIND, 64);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 50, nullptr);
    struct Strip {
        float remaining, total;
        uint32_t value;
        float rate;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Strip strips[] = {{inf, 7, 10000, 0}, {5, 10, 5000, -1000}, {3, 0, 0, 0}};
    for (const Strip& s : strips) {
        SCOPED_TRACE(s.remaining);
        const float times[2] = {s.remaining, s.total};
        FrSendMsg(icon, GMCTL_SK_MSG_TIMER_STRIP, reinterpret_cast<uintptr_t>(times), nullptr);
        const HFrame layer = ChildOf(icon, GMCTL_SK_CHILD_TIMER_STRIP);
        ASSERT_NE(layer, 0u);
        const HFrame strip = FrGetChildById(layer, 0);
        uint32_t value = 1, range = 0;
        FrSendMsg(strip, 64, 0, &value);
        FrSendMsg(strip, 65, 0, &range);
        EXPECT_EQ(range, 10000u);
        EXPECT_EQ(value, s.value);
        if (s.total == 10) {
            Steps(400);   // 6.4 s: the strip ran down to 0
            FrSendMsg(strip, 64, 0, &value);
            EXPECT_EQ(value, 0u);
        }
    }
    FrSendMsg(icon, GMCTL_SK_MSG_TIMER_STRIP, 0, nullptr);
    EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_TIMER_STRIP), 0u);

    // The recharge clock: remaining above total starts at 0; at its total
    // it asks to be destroyed and the icon does so.
    const float odd[2] = {9, 4};
    FrSendMsg(icon, GMCTL_SK_MSG_RECHARGE, reinterpret_cast<uintptr_t>(odd), nullptr);
    ASSERT_NE(ChildOf(icon, GMCTL_SK_CHILD_RECHARGE), 0u);
    Steps(240);   // 3.84 s
    EXPECT_NE(ChildOf(icon, GMCTL_SK_CHILD_RECHARGE), 0u);
    Steps(20);
    EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_RECHARGE), 0u);

    // The capture burst: brightness by the fade envelope, three turning
    // parts, gone after 3 s.
    WinKit().grCalls.clear();
    FrSendMsg(icon, GMCTL_SK_MSG_CAPTURE, 0, nullptr);
    const HFrame burst = ChildOf(icon, GMCTL_SK_CHILD_CAPTURE);
    ASSERT_NE(burst, 0u);
    double t = 0;
    bool saw127 = false, saw255 = false;
    for (uint32_t i = 0; i < 200 && FrIsValid(burst) != 0; ++i) {
        Step();
        t += 0.016;
        TArray<HGrModel> models;
        if (FrIsValid(burst) == 0) break;
        FrContentAppendLayer(FrResolve(burst), 4, &models);
        if (models.Count() == 0) continue;
        const uint32_t colour = GrFakeModelRec(GrFakeIdOf(models[0])).colour;
        if (std::fabs(t - 0.144) < 1e-6) saw127 = (colour >> 24) >= 120 && (colour >> 24) <= 127;
        if (std::fabs(t - 1.504) < 1e-6) saw255 = colour == 0xFFFFFFFFu;
    }
    EXPECT_TRUE(saw127);
    EXPECT_TRUE(saw255);
    EXPECT_EQ(FrIsValid(burst), 0u);
    EXPECT_GE(t, 3.0);
    EXPECT_LE(t, 3.1);
    // Part angles for c: c pi, -0.6 pi c, c pi / 2 (the last burst step).
    const std::vector<WinKitGrCall> turns = SkCalls("GrTransRotate");
    ASSERT_GE(turns.size(), 3u);
    const size_t n = turns.size();
    const float c = turns[n - 3].values[3] / float(M_PI);
    EXPECT_NEAR(turns[n - 2].values[3], -0.6 * M_PI * c, 1e-5);
    EXPECT_NEAR(turns[n - 1].values[3], c * M_PI / 2, 1e-5);
    EXPECT_FLOAT_EQ(turns[n - 1].values[2], -1);

    // Key label: 117 removes it; 44 draws nothing; measures at most 24.
    FrSendMsg(icon, GMCTL_SK_MSG_KEY, 49, nullptr);
    Step();
    const HFrame key = ChildOf(icon, GMCTL_SK_CHILD_KEY);
    ASSERT_NE(key, 0u);
    EXPECT_EQ(SkTextures(key, 0), std::vector<std::u16string>{SkArtName(143032)});
    const float offered[2] = {100, 10};
    float measured[2] = {};
    FrMeasure(key, offered, measured);
    EXPECT_FLOAT_EQ(measured[0], 24);
    EXPECT_FLOAT_EQ(measured[1], 10);
    FrSendMsg(icon, GMCTL_SK_MSG_KEY, 44, nullptr);
    Step();
    EXPECT_TRUE(SkTextures(key, 0).empty());
    FrSendMsg(icon, GMCTL_SK_MSG_KEY, GMCTL_SK_KEY_NONE, nullptr);
    EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_KEY), 0u);
}

TEST_F(GmCtlSkImageTest, DownloadPlaceholderWaitsForTheIconFile)
{
    SkSkill(60);
    const HFrame icon = MakeIcon(0);
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 60, nullptr);
    Step();
    Step();
    const HFrame placeholder = ChildOf(icon, GMCTL_SK_CHILD_DOWNLOAD);
    ASSERT_NE(placeholder, 0u);
    EXPECT_EQ(SkTextures(placeholder, 0), std::vector<std::u16string>{SkArtName(257172)});
    Steps(130);
    EXPECT_FLOAT_EQ(FrGetAlpha(placeholder), 1);
    WinKit().storedFiles.insert(600060);
    Steps(200);
    EXPECT_LT(FrGetAlpha(placeholder), 0.01f);
    EXPECT_NE(ChildOf(icon, GMCTL_SK_CHILD_DOWNLOAD), 0u);   // stays until the next skill change
    FrSendMsg(icon, GMCTL_SK_MSG_SET_SKILL, 0, nullptr);
    EXPECT_EQ(ChildOf(icon, GMCTL_SK_CHILD_DOWNLOAD), 0u);
}

TEST_F(GmCtlSkImageTest, SelectionHighlightBordersAndPreferenceTables)
{
    const HFrame row = FrCreate(0, 0, 2, GmCtlSelectionProc, 0, nullptr);
    const float pos[2] = {10, 10}, size[2] = {100, 20};
    FrSetPos(row, pos, size);
    struct Case {
        uint32_t hover, selected, art;
    };
    const Case cases[] = {{1, 0, 122679}, {0, 1, 122681}, {1, 1, 122683}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.art);
        FrSendMsg(row, GM_CTL_SELECTION_MSG_HOVER, c.hover, nullptr);
        FrSendMsg(row, GM_CTL_SELECTION_MSG_SELECTED, c.selected, nullptr);
        Step();
        const std::vector<std::u16string> arts = SkTextures(row, 0);
        if (c.art == 0) {
            EXPECT_TRUE(arts.empty());
            continue;
        }
        ASSERT_FALSE(arts.empty());
        for (const std::u16string& art : arts) EXPECT_EQ(art, SkArtName(c.art));
    }

    struct Table {
        uint32_t index;
        std::vector<std::pair<int32_t, int32_t>> pairs;
    };
    const Table tables[] = {
        {16, {{2, 2}, {0, 0}, {1, 1}}},
        {17, {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}},
        {18, {{2, 2}, {0, 0}, {1, 1}}},
        {15, {}},
        {19, {}},
    };
    for (const Table& t : tables) {
        const PrefCodePair* pairs = reinterpret_cast<const PrefCodePair*>(&t);
        uint32_t count = 99;
        GmCtlSkPrefValueTable(t.index, &pairs, &count);
        ASSERT_EQ(count, t.pairs.size()) << t.index;
        if (count == 0) EXPECT_EQ(pairs, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(pairs[i].value, t.pairs[i].first);
            EXPECT_EQ(pairs[i].code, t.pairs[i].second);
        }
    }
}

} // namespace
