// The weapon set bar: the grid, the key-label cells, the drawn square's hit
// test, set selection with its pending request, refusal, cycling, the bundle
// and the call-out, the preference flags, tooltips, dropped weapons, the
// slot model's materials and the grow animation on the manual clock (the
// item client, the requests and the item icons are recording fakes,
// BarFakes.cpp; the graphics engine is the kit's recording fake).
#include "Products/Kv/GameView/GmWeaponBar.h"

#include <gtest/gtest.h>

#include <array>

#include "Base/rtl/File.h"
#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmTip.h"
#include "Products/Kv/GameView/Tests/Bar/BarFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"

namespace {

constexpr uint32_t kPlayer = 5;

std::vector<std::array<uint32_t, 2>> g_equips;

uint32_t EquipProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) {
        FrRegisterMsg(record->frame, GMWEAPON_UI_EQUIP);
        return 0;
    }
    if (record->message == GMWEAPON_UI_EQUIP) {
        const auto* words = reinterpret_cast<const uint32_t*>(arg);
        g_equips.push_back({words[0], words[1]});
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

std::u16string FileName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

class GmWeaponBarTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        BarFakeReset();
        BarTips().clear();
        g_equips.clear();
        HudEnterMap(0, 1, 1);
        HudSetOwnCharacter(1, kPlayer);
        for (uint32_t i = 13; i <= 16; ++i)
            HudFake().prefFlags[i] = 1;
        FrCreate(root, 0, 501, EquipProc, 0, nullptr);
        liveTextures = GrFakeLiveCount('t');
    }
    void TearDown() override
    {
        if (bar != 0 && FrIsValid(bar) != 0)
            FrDestroy(bar);
        Step();
        // The panel let go of its background texture.
        EXPECT_EQ(GrFakeLiveCount('t'), liveTextures);
        HudKitTest::TearDown();
    }
    HFrame Make(float w = 400, float h = 100)
    {
        bar = FrCreate(parent, 0, 112, GmWeaponBarProc, 0, u"WeaponBar");
        const float pos[2] = {10, 10};
        const float size[2] = {w, h};
        FrSetPos(bar, pos, size);
        Step();
        return bar;
    }
    HFrame Slot(uint32_t set) const { return FrGetChildById(bar, GMWEAPON_SLOT_CHILD + int32_t(set)); }
    GmWeaponSlotState State(uint32_t set) const
    {
        GmWeaponSlotState s{};
        EXPECT_TRUE(GmWeaponSlotGet(Slot(set), &s)) << set;
        return s;
    }
    std::vector<uint32_t> Active() const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < 4; ++i)
            if (Slot(i) != 0 && State(i).active != 0)
                out.push_back(i);
        return out;
    }
    static void Broadcast(uint32_t id, uint32_t set) { HudBroadcast(id, std::array<uint32_t, 2>{7, set}); }
    static std::vector<std::string>& Requests() { return BarFake().requests; }
    uint32_t Drop(uint32_t set, uint32_t item, bool drop)
    {
        uint32_t effect = 0;
        FrDragRecord r{5, 5, GMWEAPON_DRAG_ITEM, &item, reinterpret_cast<uintptr_t>(&effect), 0, 0};
        FrSendFrameMsg(FrResolve(Slot(set)), drop ? FR_MSG_DROP : FR_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&r),
                       nullptr);
        return effect;
    }
    HFrame bar = 0;
    uint32_t liveTextures = 0;
};

// The grid and the pure rules --------------------------------------------------------------------

TEST(GmWeaponBarFitTest, ColumnsOneTwoOrFourWithAQuarterOverlap)
{
    struct Case {
        float w, h;
        uint32_t columns, rows;
        float size, measured[2];
    } cases[] = {
        {400, 100, 4, 1, 100, {325, 100}},                  // min(400 / 3.25, 100)
        {100, 400, 1, 4, 100, {100, 325}},
        {200, 200, 2, 2, 200 / 1.75f, {200, 200}},
        {125, 200, 1, 4, 200 / 3.25f, {200 / 3.25f, 200}},   // 0.625: a tie of 1 and 2 keeps 1
        {400, 0, 4, 1, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const GmWeaponGrid g = GmWeaponBarFit(c.w, c.h);
        EXPECT_EQ(g.columns, c.columns) << c.w << " x " << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(g.size, c.size) << c.w << " x " << c.h;
        float m[2];
        GmWeaponBarMeasure(g, m);
        EXPECT_NEAR(m[0], c.measured[0], 1e-3) << c.w << " x " << c.h;
        EXPECT_NEAR(m[1], c.measured[1], 1e-3) << c.w << " x " << c.h;
    }
}

TEST(GmWeaponBarKeyTest, KeyCodesGiveLabelCells)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{49, 0},  {57, 8},  {96, 0},  {104, 8}, {48, 9},  {95, 9},
                                                   {32, 10}, {43, 21}, {44, 24}, {58, 24}, {105, 24}, {117, 24},
                                                   {0, 24},  {31, 24}};
    for (auto [code, cell] : cases)
        EXPECT_EQ(GmWeaponKeyCell(code), cell) << code;
}

TEST(GmWeaponBarHitTest, TheDrawnSquareIsStrictOnEveryEdge)
{
    // Scale 1: inactive (0.75) from 6.5 to 45.5; active from 0 to 52.
    struct Case {
        float grow, x, y;
        bool hit;
    } cases[] = {
        {0.75f, 6.5f, 20, false}, {0.75f, 6.51f, 20, true}, {0.75f, 45.49f, 20, true}, {0.75f, 45.5f, 20, false},
        {0.75f, 20, 6.5f, false}, {0.75f, 20, 6.51f, true}, {0.75f, 20, 45.49f, true}, {0.75f, 20, 45.5f, false},
        {1.0f, 0, 10, false},     {1.0f, 0.01f, 10, true},  {1.0f, 51.99f, 10, true},  {1.0f, 52, 10, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmWeaponHits(1, c.grow, c.x, c.y), c.hit) << c.grow << " " << c.x << "," << c.y;
    // Scale 2 doubles everything.
    EXPECT_FALSE(GmWeaponHits(2, 0.75f, 13, 50));
    EXPECT_TRUE(GmWeaponHits(2, 0.75f, 13.1f, 50));
}

// The panel ------------------------------------------------------------------------------------------

TEST_F(GmWeaponBarTest, SlotsStandInTheGridAndFollowThePreferences)
{
    Make(200, 200);
    const float step = 200 / 1.75f * 0.75f, size = 200 / 1.75f;
    const float expected[4][2] = {{0, 200 - size}, {step, 200 - size}, {0, 200 - size - step}, {step, 200 - size - step}};
    for (uint32_t i = 0; i < 4; ++i) {
        float pos[2], got[2];
        FrGetGeometry(Slot(i), pos, got, nullptr, nullptr);
        EXPECT_NEAR(pos[0], expected[i][0], 1e-3) << i;
        EXPECT_NEAR(pos[1], expected[i][1], 1e-3) << i;
        EXPECT_NEAR(got[0], size, 1e-3) << i;
        EXPECT_NEAR(State(i).scale, size / 52, 1e-4) << i;
    }
    // The hit test follows the drawn square (slot 1 is inactive).
    const float scale = size / 52;
    uint32_t code = 0;
    FrHitTestMsg hit{6.4f * scale, 30, size, size, &code};
    FrSendFrameMsg(FrResolve(Slot(1)), FR_MSG_HIT_CLIENT, reinterpret_cast<uintptr_t>(&hit), &code);
    EXPECT_EQ(code, 0u);
    hit.x = 6.6f * scale;
    FrSendFrameMsg(FrResolve(Slot(1)), FR_MSG_HIT_CLIENT, reinterpret_cast<uintptr_t>(&hit), &code);
    EXPECT_EQ(code, 1u);
    // Flag 14 (set 1) off: its slot goes; on: it comes back.
    HudFake().prefFlags[14] = 0;
    HudBroadcast(GMWEAPON_UI_PREF, std::array<uint32_t, 2>{14, 0});
    EXPECT_EQ(Slot(1), 0u);
    EXPECT_NE(Slot(0), 0u);
    HudFake().prefFlags[14] = 1;
    HudBroadcast(GMWEAPON_UI_PREF, std::array<uint32_t, 2>{14, 1});
    ASSERT_NE(Slot(1), 0u);
    EXPECT_EQ(State(1).set, 1u);
}

TEST_F(GmWeaponBarTest, OnlyEnabledSetsGetSlots)
{
    HudFake().prefFlags[13] = 0;
    HudFake().prefFlags[15] = 0;
    Make();
    EXPECT_EQ(Slot(0), 0u);
    EXPECT_NE(Slot(1), 0u);
    EXPECT_EQ(Slot(2), 0u);
    EXPECT_NE(Slot(3), 0u);
}

TEST_F(GmWeaponBarTest, ASelectionMovesTheHighlightAtOnceAndWaitsForTheServer)
{
    BarFake().sets[2][0] = 31;
    Make();
    EXPECT_EQ(Active(), (std::vector<uint32_t>{0}));
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 2, nullptr);
    EXPECT_EQ(Active(), (std::vector<uint32_t>{2}));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Switch(2)"}));
    // Pending: a second selection does nothing, not even the call-out.
    BarFake().callKey = true;
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 3, nullptr);
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 2, nullptr);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Switch(2)"}));
    EXPECT_EQ(Active(), (std::vector<uint32_t>{2}));
    // The server's answer: set 2 is shown.
    BarFake().activeSet = 2;
    Broadcast(GMWEAPON_UI_ACTIVE, 2);
    EXPECT_EQ(Active(), (std::vector<uint32_t>{2}));
    // The shown set again: no switch; its call-out with the key held.
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 2, nullptr);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Switch(2)", "WeaponCallOut(5,31,0)"}));
}

TEST_F(GmWeaponBarTest, ARefusalOrAnUnrequestedChangeLeavesTheShownSet)
{
    Make();
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 1, nullptr);
    EXPECT_EQ(Active(), (std::vector<uint32_t>{1}));
    HudBroadcast(GMWEAPON_UI_REFUSED, std::array<uint32_t, 2>{0, 0});
    EXPECT_EQ(Active(), (std::vector<uint32_t>{0}));
    // Not pending any more: a new selection goes out.
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 3, nullptr);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Switch(1)", "Switch(3)"}));
    // An answer for another set ends the request without moving the shown set.
    Broadcast(GMWEAPON_UI_ACTIVE, 2);
    EXPECT_EQ(Active(), (std::vector<uint32_t>{3}));   // the optimistic highlight stays until the next tell
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 0, nullptr);   // the shown set (0): no switch
    EXPECT_EQ(Requests().size(), 2u);
    // A change nobody asked for moves nothing.
    HudBroadcast(GMWEAPON_UI_REFUSED, std::array<uint32_t, 2>{0, 0});
    Broadcast(GMWEAPON_UI_ACTIVE, 1);
    EXPECT_EQ(Active(), (std::vector<uint32_t>{0}));
}

TEST_F(GmWeaponBarTest, TheShownSetDropsACarriedBundle)
{
    Make();
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 0, nullptr);
    EXPECT_TRUE(Requests().empty());
    BarFake().bundles[kPlayer] = 900;
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 0, nullptr);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"DropBundle()"}));
}

TEST_F(GmWeaponBarTest, CyclingWalksTheEnabledSets)
{
    HudFake().prefFlags[14] = 0;
    Make();
    FrSendMsg(bar, GMWEAPON_MSG_CYCLE, 1, nullptr);   // 0 -> 2 (1 is off)
    BarFake().activeSet = 2;
    Broadcast(GMWEAPON_UI_ACTIVE, 2);
    FrSendMsg(bar, GMWEAPON_MSG_CYCLE, 0, nullptr);   // 2 -> 0 backwards
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Switch(2)", "Switch(0)"}));
}

TEST_F(GmWeaponBarTest, CyclingWithOneEnabledSetSelectsItAgain)
{
    for (uint32_t i = 14; i <= 16; ++i)
        HudFake().prefFlags[i] = 0;
    BarFake().sets[0][0] = 31;
    BarFake().sets[0][1] = 42;
    BarFake().bundles[kPlayer] = 900;
    BarFake().callKey = true;
    Make();
    FrSendMsg(bar, GMWEAPON_MSG_CYCLE, 1, nullptr);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"DropBundle()", "WeaponCallOut(5,31,42)"}));
}

TEST_F(GmWeaponBarTest, ASlotClickSelectsItsSet)
{
    Make();
    FrMouseRecord right{1, 0, 20, 20, 1, 0, 0};
    FrSendFrameMsg(FrResolve(Slot(3)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&right), nullptr);
    EXPECT_TRUE(Requests().empty());
    FrMouseRecord left{0, 0, 20, 20, 1, 0, 0};
    FrSendFrameMsg(FrResolve(Slot(3)), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&left), nullptr);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Switch(3)"}));
}

TEST_F(GmWeaponBarTest, TooltipsShowThePairTheItemOrNothing)
{
    BarFake().sets[0][0] = 31;
    BarFake().sets[0][1] = 42;
    BarFake().sets[1][0] = 31;
    BarFake().sets[2][1] = 42;
    Make();
    EXPECT_EQ(BarTips()[Slot(0)].proc, GmTipItemPairProc);
    EXPECT_EQ(BarTips()[Slot(0)].words, (std::vector<uint32_t>{31, 42, 255}));
    EXPECT_EQ(BarTips()[Slot(1)].proc, GmTipItemProc);
    EXPECT_EQ(BarTips()[Slot(1)].words, (std::vector<uint32_t>{31, 255}));
    EXPECT_EQ(BarTips()[Slot(2)].words, (std::vector<uint32_t>{42, 255}));
    EXPECT_FALSE(FrHasTip(Slot(3)));
    EXPECT_EQ(BarTips()[Slot(3)].reference, 10u);
    EXPECT_EQ(BarTips()[Slot(3)].alignment, 3u);
    // The set's items change: the slot reads them again.
    BarFake().sets[3][0] = 55;
    Broadcast(GMWEAPON_UI_SET_ITEMS, 3);
    EXPECT_EQ(BarTips()[Slot(3)].words, (std::vector<uint32_t>{55, 255}));
    EXPECT_EQ(State(3).items[0], 55u);
}

TEST_F(GmWeaponBarTest, ADroppedWeaponActivatesItsSetThenIsEquipped)
{
    BarFake().weapons = {31};
    Make();
    EXPECT_EQ(Drop(1, 77, false), 0u);   // not a weapon
    EXPECT_EQ(Drop(1, 31, false), 6u);
    Drop(1, 77, true);
    EXPECT_TRUE(g_equips.empty());
    Drop(1, 31, true);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Switch(1)"}));
    EXPECT_EQ(g_equips, (std::vector<std::array<uint32_t, 2>>{{31, kPlayer}}));
    // While the switch is pending a drop on another set cannot activate it.
    Drop(2, 31, true);
    EXPECT_EQ(g_equips.size(), 1u);
    // On the active set it is equipped at once.
    Drop(1, 31, true);
    EXPECT_EQ(g_equips.size(), 2u);
    EXPECT_EQ(Requests().size(), 1u);
}

// The slot model --------------------------------------------------------------------------------------

TEST_F(GmWeaponBarTest, TheSlotModelLayersTheBackgroundAndTheIcons)
{
    BarFake().sets[0][0] = 31;
    BarFake().sets[0][1] = 42;
    uint32_t keys[FR_KEY_SLOTS] = {};
    keys[43] = 129;   // set 0's key action on key code 43: cell 21
    FrKeyMapSet(FR_KEY_SLOTS, keys);
    Make();
    const GmWeaponSlotState s0 = State(0);
    ASSERT_NE(s0.model, nullptr);
    EXPECT_EQ(s0.cell, 21u);
    const GrFakeModel& model = GrFakeModelRec(GrFakeIdOf(s0.model));
    EXPECT_EQ(model.layer, 6u);
    ASSERT_EQ(model.materials.size(), 2u);
    const GrFakeMaterial& slot = GrFakeMaterialRec(model.materials[0]);
    ASSERT_EQ(slot.textures.size(), 4u);
    EXPECT_EQ(GrFakeTextureRec(slot.textures[0]).name, FileName(144758));
    EXPECT_EQ(GrFakeTextureRec(slot.textures[1]).name, FileName(144758));
    EXPECT_EQ(GrFakeTextureRec(slot.textures[2]).name, u"icon2");   // the second item first
    EXPECT_EQ(GrFakeTextureRec(slot.textures[3]).name, u"icon1");
    EXPECT_EQ(slot.layerFlags, (std::vector<uint32_t>{2432, 2458, 2432, 2432}));
    EXPECT_EQ(slot.ops, (std::vector<uint32_t>{7, 7, 7, 7}));
    EXPECT_EQ(slot.transforms, (std::vector<uint32_t>{0, 1, 3, 3}));
    EXPECT_EQ(slot.flags, 992u);
    EXPECT_EQ(slot.sortOrder, 11u);
    const GrFakeMaterial& label = GrFakeMaterialRec(model.materials[1]);
    ASSERT_EQ(label.textures.size(), 1u);
    EXPECT_EQ(GrFakeTextureRec(label.textures[0]).name, FileName(143032));
    EXPECT_EQ(label.transforms, (std::vector<uint32_t>{2}));
    EXPECT_EQ(label.sortOrder, 15u);
    // The two quads: 52 and 24 units, (x, y, z, u, v) with v flipped.
    const GrFakeGeoset& square = GrFakeGeosetRec(model.geosets[0]);
    EXPECT_EQ(square.vertices, (std::vector<float>{0, 0, 0, 0, 1, 52, 0, 0, 1, 1, 0, 52, 0, 0, 0, 52, 52, 0, 1, 0}));
    EXPECT_EQ(square.indices, (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    EXPECT_EQ(GrFakeGeosetRec(model.geosets[1]).vertices[5], 24.0f);
    // The key label's cell: row 4, column 1 of the 5-column atlas.
    bool cell = false;
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetTexTransform"))
        if (c.ids.size() >= 2 && c.ids[0] == GrFakeIdOf(s0.model) && c.ids[1] == 2)
            cell = true;
    EXPECT_TRUE(cell);
    // A set without items: the background only.
    const GrFakeModel& empty = GrFakeModelRec(GrFakeIdOf(State(1).model));
    EXPECT_EQ(GrFakeMaterialRec(empty.materials[0]).textures.size(), 2u);
    for (const GrFakeCall& c : GrFakeCallsOf("GrModelSetTexTransform"))
        if (c.ids.size() >= 2 && c.ids[0] == GrFakeIdOf(State(1).model))
            EXPECT_NE(c.ids[1], 3u);
}

TEST_F(GmWeaponBarTest, ModelsReplacedAgainAndAgainAreEachClosedOnce)
{
    // Each change of a shown set's items retires the drawn model until the
    // content is built again; the rebuild lets go of it once.
    BarFake().sets[0][0] = 31;
    Make();
    const uint32_t models = GrFakeLiveCount('m');
    for (uint32_t item : {42u, 43u, 44u}) {
        BarFake().sets[0][1] = item;
        Broadcast(GMWEAPON_UI_SET_ITEMS, 0);
        Step();
        EXPECT_EQ(GrFakeLiveCount('m'), models) << item;
    }
    ASSERT_NE(State(0).model, nullptr);
}

TEST_F(GmWeaponBarTest, TheNewSetGrowsToFullSizeInAnEighthOfASecond)
{
    Make();
    EXPECT_FLOAT_EQ(State(0).grow, 1.0f);
    EXPECT_FLOAT_EQ(State(3).grow, 0.75f);
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(State(3).model)).colour, 0x00FFFFFFu);
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(State(0).model)).colour, 0xFFFFFFFFu);
    FrSendMsg(bar, GMWEAPON_MSG_SELECT, 3, nullptr);
    BarFake().activeSet = 3;
    Broadcast(GMWEAPON_UI_ACTIVE, 3);
    Step(25);
    Step(25);
    const float mid = State(3).grow;
    EXPECT_GT(mid, 0.75f);
    EXPECT_LT(mid, 1.0f);
    EXPECT_NEAR(State(0).grow, 1.75f - mid, 1e-5);   // one grows as fast as the other shrinks
    const uint32_t alpha = uint32_t((mid - 0.75f) * 4 * 255);
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(State(3).model)).colour >> 24, alpha);
    Step(25);
    Step(25);
    EXPECT_LT(State(3).grow, 1.0f);   // 0.1 s
    Step(25);
    Step(25);
    EXPECT_FLOAT_EQ(State(3).grow, 1.0f);   // 0.15 s: full size was reached at 0.125 s
    EXPECT_FLOAT_EQ(State(0).grow, 0.75f);
    EXPECT_EQ(GrFakeModelRec(GrFakeIdOf(State(3).model)).colour, 0xFFFFFFFFu);
}

} // namespace
