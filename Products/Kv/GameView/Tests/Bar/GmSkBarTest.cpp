// The skill bar: the grid, the background rows, the slots' refresh from the
// character client's bar, clicks, and drag and drop with the placement rules
// (the skill table and the sealed decks are the real ones; the bar's state,
// its requests and the icon are recording fakes, BarFakes.cpp).
#include "Products/Kv/GameView/GmSkBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "Engine/Controls/FrInt.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Products/Kv/GameView/GmOverlay.h"
#include "Products/Kv/GameView/GmTipSkill.h"
#include "Products/Kv/GameView/Tests/Bar/BarFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstMission.h"
#include "Products/Kv/Text/ConstSealedDeck.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Windows/Controls/GmCtlSkImage.h"

namespace {

// Distinct and not 0, because the faked bar queries fail the test when asked for agent 0.
constexpr uint32_t kOwn = 5;
constexpr uint32_t kHero = 77;
constexpr uint32_t kOther = 90;

// The search begins at the number after the given one, so skill 0 is never returned and
// FindSkill(Plain, a) yields the next match behind a. A failed search is recorded but does not
// stop the test, which goes on with 0.
uint32_t FindSkill(const std::function<bool(const ConstSkillRecord&)>& test, uint32_t after = 0)
{
    for (uint32_t skill = after + 1; skill < CONST_SKILL_COUNT; ++skill)
        if (test(*ConstGetSkill(skill)))
            return skill;
    ADD_FAILURE() << "the skill table holds no such skill";
    return 0;
}

// Map 0 is a possible result as well as the value after a failure; only the recorded failure tells
// them apart.
uint32_t FindMap(const std::function<bool(uint32_t)>& test)
{
    for (uint32_t map = 0; map < CONST_MISSION_COUNT; ++map)
        if (test(map))
            return map;
    ADD_FAILURE() << "the mission table holds no such map";
    return 0;
}

// A framework message sent to a frame as the framework sends it.
uint32_t Send(HFrame frame, uint32_t id, uintptr_t arg, void* out)
{
    return FrSendFrameMsg(FrResolve(frame), id, arg, out);
}

// Picks skills that the special placement rules leave alone (elite, limited, linked, titles 5 and
// 6, and the substituted 3068), so a test of one rule does not set off another.
bool Plain(const ConstSkillRecord& s)
{
    return (s.flags & (CONST_SKILL_FLAG_ELITE | CONST_SKILL_FLAG_LIMITED | CONST_SKILL_FLAG_USE_LINKED)) == 0 &&
           s.title != 5 && s.title != 6 && s.id != 3068;
}

// The game view's side of the bar's broadcasts: the mode flag and the deck
// builder's state it answers, the deck-builder requests it records.
uint32_t g_modeFlag = 0;
uint32_t g_deckOpen = 0;
std::vector<uint32_t> g_deckRequests;

// Questions are answered through the out pointer, while a deck request is read from the argument
// at once and stored by value. The frame has to register for the three broadcasts when it is
// attached, or they would not reach it.
uint32_t ViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrRegisterMsg(record->frame, GMSKBAR_UI_MODE_FLAG);
        FrRegisterMsg(record->frame, GMSKBAR_UI_DECK_OPEN);
        FrRegisterMsg(record->frame, GMSKBAR_UI_OPEN_DECK);
        return 0;
    case GMSKBAR_UI_MODE_FLAG:
        *static_cast<uint32_t*>(out) = g_modeFlag;
        return 0;
    case GMSKBAR_UI_DECK_OPEN:
        *static_cast<uint32_t*>(out) = g_deckOpen;
        return 0;
    case GMSKBAR_UI_OPEN_DECK:
        g_deckRequests.push_back(*reinterpret_cast<const uint32_t*>(arg));
        return 0;
    default:
        return FrCallBaseProc(record, arg, out);
    }
}

class GmSkBarTest : public HudKitTest {
protected:
    // The view frame is created here, before any bar, because a bar asks it for the deck builder's
    // state as soon as it gets its agent.
    void SetUp() override
    {
        HudKitTest::SetUp();
        BarFakeReset();
        BarTips().clear();
        g_modeFlag = g_deckOpen = 0;
        g_deckRequests.clear();
        // A map under neither special rule, so that on it a skill has to be known to be placed.
        normalMap = FindMap([](uint32_t m) { return !ConstIsSealedDeckMap(m) && !ConstIsMapInSetB(m); });
        HudEnterMap(normalMap, 1, 1);
        HudSetOwnCharacter(1, kOwn);
        HudActivateHero(3, kHero);
        FrCreate(root, 0, 500, ViewProc, 0, nullptr);
    }
    // Builds a bar, places it and then gives it its agent, which makes it read the slots; fill the
    // faked bar before calling this. The bar is kept in the fixture, so destroy it before making
    // another. With the default 400 x 100 the slots form 4 columns and 2 rows of size 50.
    HFrame Make(uint32_t style, uint32_t agent, uint32_t instanceType = 1, float w = 400, float h = 100)
    {
        HudEnterMap(map != 0 ? map : normalMap, 1, instanceType);
        bar = FrCreate(parent, style, 100, GmSkBarProc, 0, nullptr);
        const float pos[2] = {100, 100};
        const float size[2] = {w, h};
        FrSetPos(bar, pos, size);
        Step();
        FrSendMsg(bar, GMSKBAR_MSG_AGENT, agent, nullptr);
        Step();
        return bar;
    }
    HFrame Slot(uint32_t i) const { return FrGetChildById(bar, int32_t(i)); }
    // Sends only the button press, since the bar acts on that and waits for no release. Button 0
    // is the left one and 1 the right one.
    void Click(uint32_t i, uint32_t button = 0)
    {
        FrMouseRecord m{button, 0, 5, 5, 1, 0, 0};
        Send(Slot(i), FR_MSG_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&m), nullptr);
    }
    // Drag over slot i, then (when accepted) drop: the drag-over effect.
    uint32_t DragTo(uint32_t i, GmSkBarDrag drag, bool drop = true)
    {
        // The target answers through this word, whose address travels in the drag record: 0 means
        // refused, and the tests expect 3 for accepted.
        uint32_t effect = 0;
        FrDragRecord r{5, 5, GMSKBAR_DRAG_SKILL, &drag, reinterpret_cast<uintptr_t>(&effect), 0, 0};
        Send(Slot(i), FR_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&r), nullptr);
        // Taken before the drop, because the drop gets the same record and could write the word
        // again.
        const uint32_t accepted = effect;
        if (drop && accepted != 0)
            Send(Slot(i), FR_MSG_DROP, reinterpret_cast<uintptr_t>(&r), nullptr);
        return accepted;
    }
    // Changes only the faked client. A bar already made shows the change after a UI_MSG_SKILL_BAR
    // broadcast for its agent.
    static void SetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t data = 0)
    {
        BarFake().bars[agent][slot].skill = skill;
        BarFake().bars[agent][slot].data = data;
    }
    static std::vector<std::string>& Requests() { return BarFake().requests; }
    uint32_t normalMap = 0;
    // Zero makes Make() use the normal map; a test with another map sets this first.
    uint32_t map = 0;
    HFrame bar = 0;
};

// The grid -----------------------------------------------------------------------------------------

TEST(GmSkBarFitTest, ColumnsFollowTheAspectRatio)
{
    // The eight slots can form 1 x 8, 2 x 4, 4 x 2 or 8 x 1, and the grid whose column to row
    // ratio is nearest to width / height wins. The size is the smaller of width / columns and
    // height / rows: 100 x 400 gives one column and min(100 / 1, 400 / 8) = 50.
    struct Case {
        float w, h;
        bool fixed;
        uint32_t columns, rows;
        float size;
    } cases[] = {
        {400, 100, false, 4, 2, 50},    // |4 - 2| is the least of 3.875, 3.5, 2, 4
        {800, 100, false, 8, 1, 100},   // ratio 8: 8 columns
        {100, 400, false, 1, 8, 50},    // ratio 0.25: one column
        {200, 200, false, 2, 4, 50},    // ratio 1: |1 - 0.5| beats |1 - 0.125| and |1 - 2|
        {400, 100, true, 8, 1, 50},     // fixed: min(400 / 8, 100)
        {800, 60, true, 8, 1, 60},
        {400, 0, false, 8, 1, 0},       // no height: size 0
    };
    for (const Case& c : cases) {
        const GmSkBarGrid g = GmSkBarFit(c.w, c.h, c.fixed);
        EXPECT_EQ(g.columns, c.columns) << c.w << " x " << c.h;
        EXPECT_EQ(g.rows, c.rows) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(g.size, c.size) << c.w << " x " << c.h;
    }
}

TEST_F(GmSkBarTest, SlotsStandInRowsFromTheUpperEdge)
{
    Make(0x3000, kOwn);
    float pos[2], size[2];
    // The vertical axis points up: slots 0 to 3 have their lower edge at 50 and form the upper
    // row, slots 4 to 7 stand at 0.
    const float expected[8][2] = {{0, 50}, {50, 50}, {100, 50}, {150, 50}, {0, 0}, {50, 0}, {100, 0}, {150, 0}};
    for (uint32_t i = 0; i < 8; ++i) {
        FrGetGeometry(Slot(i), pos, size, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos[0], expected[i][0]) << i;
        EXPECT_FLOAT_EQ(pos[1], expected[i][1]) << i;
        EXPECT_FLOAT_EQ(size[0], 50) << i;
    }
    float slotSize[2] = {};
    FrSendMsg(bar, GMSKBAR_MSG_SLOT_SIZE, 0, slotSize);
    EXPECT_FLOAT_EQ(slotSize[0], 50);
    float measured[2] = {};
    // The bar asks only for what its slots fill: 4 * 50 = 200 of the 400 offered, and 2 * 50 =
    // 100. The temporary array lives until the call returns, so its pointer is valid.
    FrMeasure(bar, std::array<float, 2>{400, 100}.data(), measured);
    EXPECT_FLOAT_EQ(measured[0], 200);
    EXPECT_FLOAT_EQ(measured[1], 100);
}

// The background ------------------------------------------------------------------------------------

TEST(GmSkBarSideTest, RowsGiveTextureInsetsMirrorAndTips)
{
    // The rectangle is left, lower, right, upper. Side 0 reaches 16 past both ends, 11 below and 7
    // above: 0 - 11 = -11 and 40 + 7 = 47. Side 3 mirrors it by swapping the edges, so lower is 40
    // + 11 = 51 and upper is -7. The lock changes the texture and nothing else.
    struct Case {
        uint32_t side, lock, texture;
        float rect[4];   // of a 100 x 40 bar
        uint32_t reference, alignment;
        float offset[2];
    } cases[] = {
        {0, 0, 143021, {-16, -11, 116, 47}, 10, 3, {0, 18}},
        {1, 0, 143022, {-11, -16, 107, 56}, 12, 10, {18, 0}},
        {2, 0, 143022, {111, -16, -7, 56}, 10, 12, {-18, 0}},   // left and right swapped
        {3, 0, 143021, {-16, 51, 116, -7}, 3, 10, {0, -18}},    // lower and upper swapped
        {0, 1, 143023, {-16, -11, 116, 47}, 10, 3, {0, 18}},
        {1, 1, 143024, {-11, -16, 107, 56}, 12, 10, {18, 0}},
        {2, 1, 143024, {111, -16, -7, 56}, 10, 12, {-18, 0}},
        {3, 1, 143023, {-16, 51, 116, -7}, 3, 10, {0, -18}},
    };
    for (const Case& c : cases) {
        const GmSkBarSide& row = GmSkBarSideRow(c.side, c.lock);
        EXPECT_EQ(row.texture, c.texture);
        float rect[4];
        GmSkBarBackgroundRect(row, 100, 40, rect);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(rect[i], c.rect[i]) << c.side << "/" << c.lock << " " << i;
        EXPECT_EQ(row.tipReference, c.reference);
        EXPECT_EQ(row.tipAlignment, c.alignment);
        EXPECT_FLOAT_EQ(row.tipOffset[0], c.offset[0]);
        EXPECT_FLOAT_EQ(row.tipOffset[1], c.offset[1]);
    }
}

TEST_F(GmSkBarTest, TheSideFollowsThePlaceAndTheLockTheInstanceType)
{
    // Outside instance type 0 the bar is locked; a horizontal bar in the
    // lower half takes side 0 (tips above).
    Make(0x3000, kOwn, 1);
    // The reference stays good while other slots add their tips, because a std::map does not move
    // its elements.
    const BarTip& tip = BarTips()[Slot(0)];
    ASSERT_TRUE(tip.placed);
    EXPECT_EQ(tip.reference, 10u);
    EXPECT_FLOAT_EQ(tip.offset[1], 18);
    float screen[2];
    FrGetGeometry(parent, nullptr, screen, nullptr, nullptr);
    // The bar's shape picks the axis and its place on the screen picks the half. At screen[0] - 60
    // a bar 40 wide ends 20 before the right edge. Sides 0 and 2 share reference 10, so only the
    // offset tells them apart.
    struct Case {
        float x, y, w, h;
        uint32_t reference;
        float offset[2];
    } cases[] = {
        {10, 10, 40, 320, 12, {18, 0}},                          // vertical, left half: side 1
        {screen[0] - 60, 10, 40, 320, 10, {-18, 0}},             // vertical, right half: side 2
        {10, screen[1] - 60, 400, 40, 3, {0, -18}},              // horizontal, upper half: side 3
        {10, 10, 400, 40, 10, {0, 18}},                          // horizontal, lower half: side 0
    };
    for (const Case& c : cases) {
        const float pos[2] = {c.x, c.y}, size[2] = {c.w, c.h};
        FrSetPos(bar, pos, size);
        Step();
        EXPECT_EQ(BarTips()[Slot(5)].reference, c.reference) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(BarTips()[Slot(5)].offset[0], c.offset[0]) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(BarTips()[Slot(5)].offset[1], c.offset[1]) << c.x << "," << c.y;
    }
}

// Slot refresh ------------------------------------------------------------------------------------

TEST(GmSkBarRechargeTest, SweepsInSeconds)
{
    // The two largest values mean a recharge without an end and become infinity. Otherwise the
    // total is at least what is left, so the sweep never exceeds its whole: 2 s with 2500 ms left
    // gives 2.5 of 2.5, while 8 s gives 2.5 of 8.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint32_t time, ms;
        float remaining, total;
    } cases[] = {
        {8, 0, 0, 0},
        {8, 0x7FFFFFFF, inf, inf},
        {8, 0xFFFFFFFF, inf, inf},
        {8, 2500, 2.5f, 8},
        {0xFFFFFFFF, 2500, 2.5f, 2.5f},
        {2, 2500, 2.5f, 2.5f},   // a recharge time below what is left
        {0, 1, 0.001f, 0.001f},
    };
    for (const Case& c : cases) {
        float out[2];
        GmSkBarRecharge(c.time, c.ms, out);
        EXPECT_FLOAT_EQ(out[0], c.remaining) << c.time << "/" << c.ms;
        EXPECT_FLOAT_EQ(out[1], c.total) << c.time << "/" << c.ms;
    }
}

TEST_F(GmSkBarTest, SlotsShowTheBarsStateInTheIcon)
{
    // A skill with a recharge time of a few seconds and a charge to fill.
    const uint32_t eight = FindSkill([](const ConstSkillRecord& s) {
        // The low 16 bits of the cost are the charge needed. A recharge of at least 3 s stays
        // above the 2.5 s left below, so the expected total is the table's time and not the raised
        // one.
        return s.value19 >= 3 && s.value19 <= 60 && (s.costScaled & 0xFFFF) != 0;
    });
    const float time = float(ConstGetSkill(eight)->value19);
    const uint32_t banned = FindSkill(Plain, eight);
    SetSlot(kOwn, 0, eight);
    BarFake().bars[kOwn][0].recharge = 2500;
    BarFake().bars[kOwn][0].charge = 3;
    BarFake().bars[kOwn][0].disabled = 1;
    BarFake().bars[kOwn][0].active = 1;
    SetSlot(kOwn, 1, banned);
    BarFake().notAllowed.insert(banned);
    Make(0x3000, kOwn, 1);
    const auto skill = BarIconMsgs(0, GMCTL_SK_MSG_SET_SKILL);
    // Guards the back() that follows, which is undefined on an empty list.
    ASSERT_FALSE(skill.empty());
    EXPECT_EQ(skill.back().arg, eight);
    const auto recharge = BarIconMsgs(0, GMCTL_SK_MSG_RECHARGE);
    ASSERT_FALSE(recharge.empty());
    EXPECT_EQ(recharge.back().values, (std::vector<float>{2.5f, time}));
    const auto fill = BarIconMsgs(0, GMCTL_SK_MSG_FILL);
    EXPECT_EQ(fill.back().values, (std::vector<float>{3.0f, float(ConstGetSkill(eight)->costScaled & 0xFFFF)}));
    // Each client state has its own icon message: disabled drives HIGHLIGHT_A and active
    // HIGHLIGHT_F. The skill counts as ready even though it is recharging and disabled.
    EXPECT_EQ(BarIconMsgs(0, GMCTL_SK_MSG_HIGHLIGHT_A).back().arg, 1u);
    EXPECT_EQ(BarIconMsgs(0, GMCTL_SK_MSG_HIGHLIGHT_F).back().arg, 1u);
    EXPECT_EQ(BarIconMsgs(0, GMCTL_SK_MSG_READY).back().arg, 1u);
    EXPECT_EQ(BarIconMsgs(0, GMCTL_SK_MSG_NOT_USABLE).back().arg, 0u);
    // Slot 1 holds the skill that the map rule forbids; slot 0 shows that the mark is set per
    // slot.
    EXPECT_EQ(BarIconMsgs(1, GMCTL_SK_MSG_NOT_USABLE).back().arg, 1u);
    // An empty slot: no charge record, nothing usable, a ready sweep.
    EXPECT_EQ(BarIconMsgs(2, GMCTL_SK_MSG_FILL).back().arg, 0u);
    EXPECT_EQ(BarIconMsgs(2, GMCTL_SK_MSG_READY).back().arg, 0u);
    EXPECT_EQ(BarIconMsgs(2, GMCTL_SK_MSG_RECHARGE).back().values, (std::vector<float>{0, 0}));
    EXPECT_FALSE(FrHasTip(Slot(2)));
    ASSERT_TRUE(FrHasTip(Slot(0)));
    const BarTip& tip = BarTips()[Slot(0)];
    EXPECT_EQ(tip.proc, GmTipSkillProc);
    // The record starts with the skill and carries the bar's agent as its fourth word.
    EXPECT_EQ(tip.words, (std::vector<uint32_t>{eight, 0, 0, kOwn, 0}));
}

TEST_F(GmSkBarTest, ChargeAndUseNeedACombatInstanceAndAUsableBar)
{
    // Needs a skill with a charge, or the fill record would be absent in each row and prove
    // nothing.
    const uint32_t skill = FindSkill([](const ConstSkillRecord& s) { return (s.costScaled & 0xFFFF) != 0; });
    SetSlot(kOwn, 0, skill);
    SetSlot(kOther, 0, skill);
    struct Case {
        uint32_t style, agent, instance;
        bool fill, ready;
    } cases[] = {
        {0x3000, kOwn, 1, true, true},
        {0x3800, kOwn, 0, false, false},
        {0x4500, kOwn, 1, true, false},   // the deck builder's bar is not usable
        {0x3000, kOwn, 2, false, false},
    };
    for (const Case& c : cases) {
        // Drops the messages of the previous bar, so back() cannot return an old state.
        BarFake().icon.clear();
        Make(c.style, c.agent, c.instance);
        // The argument is only compared with 0 and must not be read: the record it pointed to
        // belonged to the send.
        EXPECT_EQ(BarIconMsgs(0, GMCTL_SK_MSG_FILL).back().arg != 0, c.fill) << c.style << "/" << c.instance;
        EXPECT_EQ(BarIconMsgs(0, GMCTL_SK_MSG_READY).back().arg, c.ready ? 1u : 0u) << c.style << "/" << c.instance;
        FrDestroy(bar);
    }
}

TEST_F(GmSkBarTest, KeysShowOnlyOnTheOwnUsableBar)
{
    uint32_t keys[FR_KEY_SLOTS] = {};
    // The index is the key and the value its action; slot i answers to action 164 + i, so slot 2
    // has 166. Keys are searched from the lowest, which is why 20 wins over 30. A slot without a
    // key shows 117.
    keys[20] = 164 + 2;   // slot 2's key action on key 20
    keys[30] = 164 + 2;   // and on key 30: the first wins
    keys[41] = 164 + 7;
    FrKeyMapSet(FR_KEY_SLOTS, keys);
    Make(0x3000, kOwn);
    EXPECT_EQ(BarIconMsgs(2, GMCTL_SK_MSG_KEY).back().arg, 20u);
    EXPECT_EQ(BarIconMsgs(7, GMCTL_SK_MSG_KEY).back().arg, 41u);
    EXPECT_EQ(BarIconMsgs(0, GMCTL_SK_MSG_KEY).back().arg, 117u);
    // A new key map reaches the slots.
    keys[20] = 0;
    // The bar is not rebuilt: the slot moves on to key 30 by the key map change alone.
    FrKeyMapSet(FR_KEY_SLOTS, keys);
    EXPECT_EQ(BarIconMsgs(2, GMCTL_SK_MSG_KEY).back().arg, 30u);
    FrDestroy(bar);
    // A hero's bar, and the player's editing bar, show no keys.
    BarFake().icon.clear();
    // Key 30 is still bound to slot 2, so 117 here comes from the kind of bar and not from a
    // missing binding.
    Make(0x5100, kHero);
    EXPECT_EQ(BarIconMsgs(2, GMCTL_SK_MSG_KEY).back().arg, 117u);
    FrDestroy(bar);
    BarFake().icon.clear();
    Make(0x4500, kOwn);
    EXPECT_EQ(BarIconMsgs(2, GMCTL_SK_MSG_KEY).back().arg, 117u);
}

TEST_F(GmSkBarTest, FlashesForHintsAndNewSkillsInCombat)
{
    const uint32_t a = FindSkill(Plain);
    const uint32_t b = FindSkill(Plain, a);
    SetSlot(kOwn, 1, a);
    Make(0x3000, kOwn, 1);
    // The hint number is not the slot number: 9 flashes slot 3 and no other.
    HudBroadcast(GMSKBAR_UI_HINT, uint32_t{9});
    EXPECT_EQ(BarIconMsgs(3, GMCTL_SK_MSG_CAPTURE).size(), 1u);
    for (int32_t i : {0, 1, 2, 4, 5, 6, 7})
        EXPECT_TRUE(BarIconMsgs(i, GMCTL_SK_MSG_CAPTURE).empty()) << i;
    // A new skill in slot 1 flashes it; the same skill again does not, nor
    // does a record of another agent.
    SetSlot(kOwn, 1, b);
    // The client already holds the new skill at this point, so a bar that ignored the agent in the
    // record would flash here.
    HudBroadcast(UI_MSG_SKILL_BAR, StateMsgAgent{kOther});
    EXPECT_TRUE(BarIconMsgs(1, GMCTL_SK_MSG_CAPTURE).empty());
    HudBroadcast(UI_MSG_SKILL_BAR, StateMsgAgent{kOwn});
    EXPECT_EQ(BarIconMsgs(1, GMCTL_SK_MSG_CAPTURE).size(), 1u);
    EXPECT_EQ(BarIconMsgs(1, GMCTL_SK_MSG_SET_SKILL).back().arg, b);
    // The count stays at 1 because the slot compares the skill with the one it showed before.
    HudBroadcast(UI_MSG_SKILL_BAR, StateMsgAgent{kOwn});
    EXPECT_EQ(BarIconMsgs(1, GMCTL_SK_MSG_CAPTURE).size(), 1u);
    // Outside combat a new skill does not flash.
    FrDestroy(bar);
    BarFake().icon.clear();
    Make(0x3800, kOwn, 0);
    SetSlot(kOwn, 1, a);
    // The slot showed b until now, so this is a real change; outside combat the icon takes it
    // without the flash.
    HudBroadcast(UI_MSG_SKILL_BAR, StateMsgAgent{kOwn});
    EXPECT_TRUE(BarIconMsgs(1, GMCTL_SK_MSG_CAPTURE).empty());
    EXPECT_EQ(BarIconMsgs(1, GMCTL_SK_MSG_SET_SKILL).back().arg, a);
}

TEST_F(GmSkBarTest, SlotBroadcastsReachOnlyTheirSlot)
{
    const uint32_t a = FindSkill(Plain);
    SetSlot(kOwn, 4, a, 0);
    Make(0x3000, kOwn, 1);
    // Forgets the messages from building the bar, so what follows comes from the broadcasts.
    BarFake().icon.clear();
    HudBroadcast(UI_MSG_SKILL_DISABLED, StateMsgSkillSlot{kOwn, 4, 1});
    // This record names no slot. The slot is found by skill and copy number, here copy 0; the
    // activation below names copy 1, so slot 4 ignores it.
    HudBroadcast(UI_MSG_SKILL_WAITING, StateMsgSkill{kOwn, a, 0, 1});
    HudBroadcast(UI_MSG_SKILL_ACTIVATION, StateMsgSkill{kOwn, a, 1, 1});   // another copy
    HudBroadcast(UI_MSG_SKILL_RECHARGE, StateMsgSkillRecharge{kOwn, a, 0, 3.0f, 9.0f});
    HudBroadcast(UI_MSG_SKILL_CHARGE_GAINED, StateMsgSkillCharge{kOwn, 0.5f});
    EXPECT_EQ(BarIconMsgs(4, GMCTL_SK_MSG_HIGHLIGHT_A).back().arg, 1u);
    EXPECT_EQ(BarIconMsgs(4, GMCTL_SK_MSG_HIGHLIGHT_E).back().arg, 1u);
    EXPECT_TRUE(BarIconMsgs(4, GMCTL_SK_MSG_HIGHLIGHT_F).empty());
    // The broadcast gives seconds already, unlike the client query, which gives milliseconds.
    EXPECT_EQ(BarIconMsgs(4, GMCTL_SK_MSG_RECHARGE).back().values, (std::vector<float>{3, 9}));
    EXPECT_EQ(BarIconMsgs(4, GMCTL_SK_MSG_FILL_TIMER).back().values, (std::vector<float>{0.5f}));
    EXPECT_TRUE(BarIconMsgs(3, GMCTL_SK_MSG_HIGHLIGHT_A).empty());
    EXPECT_TRUE(BarIconMsgs(3, GMCTL_SK_MSG_HIGHLIGHT_E).empty());
}

TEST_F(GmSkBarTest, TheTipPreferenceHidesTipsUnlessTheBarAlwaysShowsThem)
{
    const uint32_t a = FindSkill(Plain);
    SetSlot(kOwn, 0, a);
    HudFake().prefFlags[52] = 1;
    Make(0x3000, kOwn);
    EXPECT_FALSE(FrHasTip(Slot(0)));
    HudFake().prefFlags[52] = 0;
    // The record holds the preference's number and value. It makes the existing bar set the tips
    // it had held back.
    HudBroadcast(GMSKBAR_UI_PREF, std::array<uint32_t, 2>{52, 0});
    EXPECT_TRUE(FrHasTip(Slot(0)));
    FrDestroy(bar);
    HudFake().prefFlags[52] = 1;
    // 0x3400 is 0x3000 with the bit 0x400 added, and that bit overrides the preference, which is
    // still on.
    Make(0x3400, kOwn);
    EXPECT_TRUE(FrHasTip(Slot(0)));
    FrDestroy(bar);
    // A hero's tip names the hero kind, plus its disabled mark.
    SetSlot(kHero, 0, a);
    BarFake().bars[kHero][0].disabled = 1;
    // 0x5500 contains the bit 0x400 too, so the hero's tip appears although the preference hides
    // tips.
    Make(0x5500, kHero);
    EXPECT_EQ(BarTips()[Slot(0)].words, (std::vector<uint32_t>{a, 2, 0, kHero, 0}));
}

TEST_F(GmSkBarTest, TheDeckBuilderDimsAnEditableBar)
{
    // Has to be set before the bar exists, because no broadcast follows here; the bar asks by
    // itself.
    g_deckOpen = 1;
    Make(0x3800, kOwn, 0);
    // Asked at the agent change: open, so dimmed.
    HFrame dim = FrGetChildById(Slot(3), GMSKBAR_DIM_CHILD);
    ASSERT_NE(dim, 0u);
    EXPECT_NE(FrHasProc(dim, GmOverlayProc), 0u);
    EXPECT_EQ(BarIconMsgs(3, GMCTL_SK_MSG_DIMMED).back().arg, 1u);
    EXPECT_NE(std::find(HudFake().solidTextures.begin(), HudFake().solidTextures.end(), 0xA0000000u),
              HudFake().solidTextures.end());
    HudBroadcast(GMSKBAR_UI_DECK_DIM, uint32_t{0});
    EXPECT_EQ(FrGetChildById(Slot(3), GMSKBAR_DIM_CHILD), 0u);
    EXPECT_EQ(BarIconMsgs(3, GMCTL_SK_MSG_DIMMED).back().arg, 0u);
    FrDestroy(bar);
    // A bar that is not editable stays as it is.
    BarFake().icon.clear();
    // The view still answers that the deck builder is open, so this bar has to ignore both that
    // answer and the broadcast.
    Make(0x3000, kOwn, 1);
    HudBroadcast(GMSKBAR_UI_DECK_DIM, uint32_t{1});
    EXPECT_EQ(FrGetChildById(Slot(3), GMSKBAR_DIM_CHILD), 0u);
    EXPECT_TRUE(BarIconMsgs(3, GMCTL_SK_MSG_DIMMED).empty());
}

// Clicks -------------------------------------------------------------------------------------------

TEST_F(GmSkBarTest, ClicksFollowTheirRules)
{
    // The slots only need to be filled, so consecutive skill numbers will do whatever their kind.
    const uint32_t a = FindSkill(Plain);
    for (uint32_t i = 0; i < 8; ++i) {
        SetSlot(kOwn, i, a + i);
        SetSlot(kHero, i, a + i);
    }
    BarFake().bars[kHero][2].active = 1;
    // The selected agent, which comes back as the last number of "Use(77,5,44)".
    HudFake().firstSelected = 44;
    // The own usable bar uses the slot; the right button does nothing.
    Make(0x3000, kOwn, 1);
    Click(3);
    Click(4, 1);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"UseBarSlot(5,3)"}));
    FrDestroy(bar);
    // A hero's slot: the in-use one cancels, another uses it on the selection;
    // with the game view's mode flag set it toggles the slot.
    Requests().clear();
    Make(0x5100, kHero, 1);
    Click(2);
    Click(5);
    // Set after the bar was made: the flag is asked for at each click and not kept by the bar.
    g_modeFlag = 1;
    Click(6);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Cancel(77,2)", "Use(77,5,44)", "Toggle(77,6)"}));
    FrDestroy(bar);
    g_modeFlag = 0;
    // Outside combat, the call-out key sends the bar's call-out; else an
    // editable bar asks for the deck builder.
    Requests().clear();
    Make(0x3800, kOwn, 0);
    BarFake().callKey = true;
    Click(1);
    BarFake().callKey = false;
    Click(1);
    // Two clicks leave one call-out and one deck request, so the held key replaces the request and
    // does not add to it.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"CallOut27(9,5)"}));
    EXPECT_EQ(g_deckRequests, (std::vector<uint32_t>{kOwn}));
}

TEST_F(GmSkBarTest, APlainBarStartsASkillDrag)
{
    const uint32_t a = FindSkill(Plain);
    SetSlot(kOwn, 1, a);
    // 0x2000 lacks the bit 0x1000 of the bars in the tests above; a press then picks the skill up
    // and uses nothing.
    Make(0x2000, kOwn, 0);
    Click(0);   // empty: nothing
    EXPECT_EQ(FrGetDragSource(), 0u);
    Click(1);
    EXPECT_EQ(FrGetDragSource(), Slot(1));
    // The drag image is a skill icon showing the skill.
    const auto images = BarIconMsgs(-1, GMCTL_SK_MSG_SET_SKILL);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.back().arg, a);
    // Its record reaches a target: over slot 4 of the same bar it is accepted.
    const GmSkBarDrag drag{a, kOwn, 1};
    // Only hovers, so that no drop is sent and the drag is still running for the call below.
    EXPECT_EQ(DragTo(4, drag, false), 3u);
    FrEndDrag();
    EXPECT_EQ(FrGetDragSource(), 0u);
}

// Drag and drop ------------------------------------------------------------------------------------

TEST_F(GmSkBarTest, ASkillDraggedOffTheBarLeavesIt)
{
    const uint32_t a = FindSkill(Plain);
    SetSlot(kOwn, 1, a);
    Make(0x2000, kOwn, 0);
    const GmSkBarDrag drag{a, kOwn, 1};
    // Ended unaccepted inside the bar: nothing; outside it: cleared.
    FrDragRecord inside{10, 10, GMSKBAR_DRAG_SKILL, const_cast<GmSkBarDrag*>(&drag), 0, 0, 0};
    // At the end of a drag the fifth field holds the effect itself, not a pointer as in DragTo: 0
    // means that no target took the skill.
    Send(Slot(1), FR_MSG_DRAG_END, reinterpret_cast<uintptr_t>(&inside), nullptr);
    EXPECT_TRUE(Requests().empty());
    FrDragRecord outside{10, 500, GMSKBAR_DRAG_SKILL, const_cast<GmSkBarDrag*>(&drag), 0, 0, 0};
    Send(Slot(1), FR_MSG_DRAG_END, reinterpret_cast<uintptr_t>(&outside), nullptr);
    // Height 500 is far above the bar, which is 100 high. Placing skill 0 is what empties the
    // slot.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"SetSlot(5,1,0,0)"}));
    // Accepted by a target: the target acted.
    Requests().clear();
    FrDragRecord accepted{10, 500, GMSKBAR_DRAG_SKILL, const_cast<GmSkBarDrag*>(&drag), 3, 0, 0};
    // The same point outside the bar, but with effect 3. Clearing the slot now would undo what the
    // target has just done.
    Send(Slot(1), FR_MSG_DRAG_END, reinterpret_cast<uintptr_t>(&accepted), nullptr);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(GmSkBarTest, DroppingOnAnotherSlotSwaps)
{
    const uint32_t a = FindSkill(Plain);
    const uint32_t b = FindSkill(Plain, a);
    SetSlot(kOwn, 1, a);
    SetSlot(kOwn, 4, b);
    Make(0x3000, kOwn, 1);
    // The drag names its source slot, so a drop from the same bar becomes one swap instead of two
    // placements. It works in combat as well.
    EXPECT_EQ(DragTo(4, {a, kOwn, 1}), 3u);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"Swap(5,1,4)"}));
    // The drop highlight goes off after the drop.
    EXPECT_EQ(BarIconMsgs(4, GMCTL_SK_MSG_HIGHLIGHT_G).back().arg, 0u);
    // Refused: the same skill, another agent's skill; a source slot that
    // no longer holds the skill swaps nothing.
    Requests().clear();
    // The faked swap left the bar unchanged, so slot 4 still holds b and refuses it.
    EXPECT_EQ(DragTo(4, {b, kOwn, 1}), 0u);
    EXPECT_EQ(DragTo(4, {a, kHero, 1}), 0u);
    // Slot 2 is empty. Hovering does not look at the source slot, so the effect is still 3; the
    // drop does look and sends nothing.
    EXPECT_EQ(DragTo(4, {a, kOwn, 2}), 3u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(GmSkBarTest, ListSkillsAreRefusedInCombatButRearrangingIsNot)
{
    const uint32_t a = FindSkill(Plain);
    const uint32_t b = FindSkill(Plain, a);
    SetSlot(kOwn, 1, a);
    // Both skills are known, so the refusal below comes from combat and not from a missing skill.
    BarFake().known = {a, b};
    Make(0x3000, kOwn, 1);
    EXPECT_EQ(DragTo(3, {b, kOwn, GMSKBAR_FROM_LIST}), 0u);
    EXPECT_EQ(DragTo(3, {a, kOwn, 1}), 3u);
    FrDestroy(bar);
    Requests().clear();
    Make(0x3800, kOwn, 0);
    EXPECT_EQ(DragTo(3, {b, kOwn, GMSKBAR_FROM_LIST}), 3u);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"SetSlot(5,3," + std::to_string(b) + ",0)"}));
}

TEST_F(GmSkBarTest, PlacingSubstitutesSkills)
{
    // A link to 3068 is left out because that skill is replaced itself, and the expected number
    // would no longer be the linked one.
    const uint32_t linking = FindSkill([](const ConstSkillRecord& s) {
        return (s.flags & CONST_SKILL_FLAG_USE_LINKED) != 0 && s.linked < CONST_SKILL_COUNT && s.linked != 3068;
    });
    const uint32_t linked = ConstGetSkill(linking)->linked;
    // Only the results are known, not 3068 or the linking skill. The drops succeed because
    // permission is checked after the substitution.
    BarFake().known = {411, linked};
    Make(0x3800, kOwn, 0);
    DragTo(0, {3068, kOwn, GMSKBAR_FROM_LIST});
    DragTo(1, {linking, kOwn, GMSKBAR_FROM_LIST});
    ASSERT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Requests()[0], "SetSlot(5,0,411,0)");
    EXPECT_EQ(Requests()[1], "SetSlot(5,1," + std::to_string(linked) + ",0)");
}

TEST_F(GmSkBarTest, PermissionFollowsKnownSkillsAndTheMapsRules)
{
    const uint32_t a = FindSkill(Plain);
    const uint32_t setB = FindMap([](uint32_t m) { return ConstIsMapInSetB(m); });
    // Maps in set B accept even unknown skills, which would hide the deck rule, so the sealed map
    // must lie outside that set.
    const uint32_t sealed = FindMap([](uint32_t m) { return ConstIsSealedDeckMap(m) && !ConstIsMapInSetB(m); });
    const uint32_t seed = 12345;
    uint32_t inDeck = 0, outOfDeck = 0;
    for (uint32_t s = 1; s < CONST_SKILL_COUNT && (inDeck == 0 || outOfDeck == 0); ++s) {
        const ConstSkillRecord& r = *ConstGetSkill(s);
        if (!Plain(r) || r.profession > 10)
            continue;
        // A skill counts as held when the deck of its own profession or of profession 0 has it.
        // The assignment below writes a found number back unchanged, so the first skill of each
        // kind is kept.
        const bool held = ConstSealedDeckContains(s, seed, r.profession, false) || ConstSealedDeckContains(s, seed, 0, false);
        (held ? inDeck : outOfDeck) = held ? (inDeck != 0 ? inDeck : s) : (outOfDeck != 0 ? outOfDeck : s);
    }
    ASSERT_NE(inDeck, 0u);
    ASSERT_NE(outOfDeck, 0u);
    struct Case {
        uint32_t map, seed, skill;
        bool known, placed;
    } cases[] = {
        {normalMap, 0, a, false, false},
        {normalMap, 0, a, true, true},
        {setB, 0, a, false, true},
        {sealed, seed, inDeck, false, true},
        {sealed, seed, outOfDeck, false, false},
        {sealed, 0, inDeck, false, false},
    };
    for (const Case& c : cases) {
        Requests().clear();
        BarFake().known.clear();
        if (c.known)
            BarFake().known.insert(c.skill);
        // The deck's seed is read from preference value 34, so it has to be in place before the
        // drop is judged.
        HudFake().prefValues[34] = c.seed;
        map = c.map;
        Make(0x3800, kOwn, 0);
        DragTo(2, {c.skill, kOwn, GMSKBAR_FROM_LIST});
        EXPECT_EQ(!Requests().empty(), c.placed) << c.map << "/" << c.seed << "/" << c.skill;
        FrDestroy(bar);
    }
    // A hero takes what the account unlocked; another agent's bar nothing,
    // and neither ends the process.
    map = normalMap;
    Requests().clear();
    // The own character's known skills are empty after the last row, so the hero's result depends
    // on the account's bits alone.
    Make(0x5900, kHero, 0);
    DragTo(2, {a, kHero, GMSKBAR_FROM_LIST});
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(HudLogged("not unlocked"));
    // One bit per skill, 32 to a word: skill 70 would be bit 6 of word 2.
    BarFake().unlockedBits[a / 32] |= 1u << (a % 32);
    DragTo(2, {a, kHero, GMSKBAR_FROM_LIST});
    EXPECT_EQ(Requests(), (std::vector<std::string>{"SetSlot(77,2," + std::to_string(a) + ",0)"}));
    FrDestroy(bar);
    Requests().clear();
    // The skill is unlocked by now, so the refusal comes from the agent, who is neither the own
    // character nor a hero.
    Make(0x3800, kOther, 0);
    DragTo(2, {a, kOther, GMSKBAR_FROM_LIST});
    EXPECT_TRUE(Requests().empty());
}

TEST_F(GmSkBarTest, CopiesTakeTheLowestFreeNumberAndASingleCopyMoves)
{
    const uint32_t repeat = FindSkill([](const ConstSkillRecord& s) {
        return Plain(s) && (s.flags & CONST_SKILL_FLAG_REPEAT) != 0;
    });
    const uint32_t single = FindSkill([](const ConstSkillRecord& s) {
        return Plain(s) && (s.flags & CONST_SKILL_FLAG_REPEAT) == 0;
    });
    BarFake().known = {repeat, single};
    // Copies 0, 1 and 3 are taken, so the next one is 2. Number 40 lies beyond a 32-bit mask,
    // where shifting by it would be undefined; it is logged and left out.
    SetSlot(kOwn, 0, repeat, 0);
    SetSlot(kOwn, 2, repeat, 1);
    SetSlot(kOwn, 3, repeat, 3);
    SetSlot(kOwn, 6, repeat, 40);   // a copy number from the server that fits no mask bit
    SetSlot(kOwn, 5, single, 0);
    Make(0x3800, kOwn, 0);
    DragTo(1, {repeat, kOwn, GMSKBAR_FROM_LIST});
    EXPECT_EQ(Requests(), (std::vector<std::string>{"SetSlot(5,1," + std::to_string(repeat) + ",2)"}));
    EXPECT_TRUE(HudLogged("copy 40"));
    // A skill on the bar once moves to the new slot.
    Requests().clear();
    // The old slot is emptied before the new one is filled, so the skill does not stand on the bar
    // twice between the two requests.
    DragTo(4, {single, kOwn, GMSKBAR_FROM_LIST});
    EXPECT_EQ(Requests(), (std::vector<std::string>{"SetSlot(5,5,0,0)", "SetSlot(5,4," + std::to_string(single) + ",0)"}));
}

TEST_F(GmSkBarTest, AFourthLimitedSkillClearsTheLowestNumberedOtherAndSaysSo)
{
    std::vector<uint32_t> limited;
    // Each search starts behind the last hit, so the four skills differ and come in rising order.
    for (uint32_t s = 0; limited.size() < 4;) {
        s = FindSkill([](const ConstSkillRecord& r) {
            return (r.flags & CONST_SKILL_FLAG_LIMITED) != 0 &&
                   (r.flags & (CONST_SKILL_FLAG_ELITE | CONST_SKILL_FLAG_USE_LINKED)) == 0 && r.title != 5 &&
                   r.title != 6 && r.id != 3068;
        }, s);
        // The failed search has already recorded the failure. Without this return the loop would
        // start again from 0 and collect the same skills twice.
        if (s == 0)
            return;
        limited.push_back(s);
    }
    // Only the dropped skill needs to be known; those already on the bar are not checked again.
    BarFake().known = {limited[3]};
    SetSlot(kOwn, 1, limited[0]);
    SetSlot(kOwn, 3, limited[1]);
    SetSlot(kOwn, 6, limited[2]);
    Make(0x3800, kOwn, 0);
    DragTo(0, {limited[3], kOwn, GMSKBAR_FROM_LIST});
    // Slots 1, 3 and 6 hold limited skills and slot 0 is the target, so slot 1 is the lowest other
    // one and is cleared first.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"SetSlot(5,1,0,0)", "SetSlot(5,0," + std::to_string(limited[3]) + ",0)"}));
    ASSERT_EQ(BarFake().texts.size(), 1u);
    EXPECT_EQ(BarFake().texts[0].first, 10u);
    // The notice must hold text 72196 and the name of the skill that was removed, not of the one
    // placed.
    const std::string dump = HudTextDump({BarFake().texts[0].second}).at(0);
    EXPECT_NE(dump.find("72196"), std::string::npos) << dump;
    EXPECT_NE(dump.find(std::to_string(ConstGetSkill(limited[0])->name)), std::string::npos) << dump;
}

} // namespace
