// The dye window: its rules (mix code, signature, swatch average, warnings,
// taking stacks) against a python model written from the window's
// description (dye_model.py, colours through the standard library's
// colorsys), and the window over the real frame framework: slots, target
// drops, the warning line and the request it sends.
#include "Products/Kv/GameView/GmDye.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Products/Kv/GameView/GmDoll.h"
#include "Products/Kv/GameView/Tests/Doll/DollFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleFakes.h"
#include "Products/Kv/GameView/Tests/Style/StyleKit.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/ConstItem.h"

namespace {


std::string BytesLines()
{
    std::ostringstream in;
    for (uint32_t c = 1; c < CONST_DYE_COLOR_COUNT; ++c) {
        const ConstDyeBytes* b = ConstGetDyeBytes(c, 0);
        in << "bytes " << c;
        for (const uint8_t x : b->b) in << ' ' << unsigned(x);
        in << '\n';
    }
    return in.str();
}

TEST(GmDyeRules, MixCodeSignatureAndColourMatchTheModel)
{
    std::vector<std::vector<uint32_t>> cases = {
        {0, 0, 0, 0}, {3, 0, 0, 0}, {3, 3, 0, 0}, {3, 5, 0, 0}, {0, 7, 0, 2},
        {1, 2, 3, 4}, {0x21, 0, 0, 0}, {0x321, 4, 0, 0}, {0xDCBA, 0x9, 0, 0},
        {0xE, 0, 0, 0}, {0xF1, 0, 0, 0}, {13, 13, 13, 13}, {5, 0x55, 0, 0},
    };
    RandomGen gen;
    RandomSeed(&gen, 2024);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint32_t> v(4);
        for (auto& x : v) {
            const uint32_t r = RandomNextState(&gen);
            x = (r % 3 == 0) ? 0 : (r % 3 == 1) ? 1 + (r >> 4) % 13 : (r >> 4) & 0xFFF;
        }
        cases.push_back(v);
    }
    std::ostringstream in;
    in << BytesLines();
    for (const auto& c : cases) in << "mix " << c[0] << ' ' << c[1] << ' ' << c[2] << ' ' << c[3] << '\n';
    std::istringstream model(StyleRunModel("dye_model.py", in.str()));
    for (const auto& c : cases) {
        uint32_t code = 0, signature = 0, colour = 0;
        model >> code >> signature >> colour;
        ASSERT_TRUE(model) << "model output ended early";
        const uint32_t values[4] = {c[0], c[1], c[2], c[3]};
        const std::string label = "values " + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " +
                                  std::to_string(c[2]) + " " + std::to_string(c[3]);
        EXPECT_EQ(GmDyeMixCode(values), code) << label;
        EXPECT_EQ(GmDyeSignature(GmDyeMixCode(values)), signature) << label;
        EXPECT_EQ(GmDyeMixColour(GmDyeMixCode(values)), colour) << label;
    }
}

TEST(GmDyeRules, WarningsAndStackTakingMatchTheModel)
{
    // {target, target flags, target colour, v0-v3}: the named cases first.
    const std::vector<std::vector<uint32_t>> warns = {
        {1, 0, 0, 2, 2, 0, 0},                 // one colour twice: 56453
        {1, 0, 0, 2, 5, 0, 0},                 // two colours: valid
        {1, 0, 0, 0x52, 3, 0, 0},              // pre-mixed with plain: 56400
        {0, 0, 0, 2, 5, 0, 0},                 // no target: 56451
        {1, 0, 0, 0, 0, 0, 0},                 // no colour: 56450
        {1, 0x20000000, 0x25, 5, 2, 0, 0},     // same mix already on it: 56452
        {1, 0x20000000, 0x52, 2, 5, 0, 0},     // the same colours in another order: 56452
        {1, 0, 0x25, 5, 2, 0, 0},              // not a packed dye: valid
        {1, 0x20000000, 0x225, 5, 2, 0, 0},    // another count: valid
        {1, 0, 0, 0x22, 0x22, 0, 0},           // mixed dyes of one colour: 56453
        {1, 0, 0, 0x23, 0x45, 0, 0},           // two mixed dyes: valid
    };
    const std::vector<uint32_t> named = {56453, 1, 56400, 56451, 56450, 56452, 56452, 1, 1, 56453, 1};
    // {k, item, quantity, s0-s3}
    const std::vector<std::vector<uint32_t>> takes = {
        {1, 7, 1, 7, 0, 0, 0},   // quantity 1 into a second slot: the first empties
        {2, 7, 2, 7, 7, 0, 0},   // quantity 2 in slots 0 and 1, into 2: slot 1 empties
        {3, 7, 3, 7, 7, 7, 0},   // three of three: slot 2 empties
        {0, 0, 0, 7, 8, 0, 0},   // emptying
        {1, 9, 1, 7, 0, 7, 0},   // another item
        {0, 7, 5, 0, 7, 7, 7},   // enough for all four
    };
    std::ostringstream in;
    for (const auto& w : warns)
        in << "warn " << w[0] << ' ' << w[1] << ' ' << w[2] << ' ' << w[3] << ' ' << w[4] << ' ' << w[5] << ' ' << w[6]
           << '\n';
    for (const auto& t : takes)
        in << "take " << t[0] << ' ' << t[1] << ' ' << t[2] << ' ' << t[3] << ' ' << t[4] << ' ' << t[5] << ' ' << t[6]
           << '\n';
    std::istringstream model(StyleRunModel("dye_model.py", in.str()));
    for (size_t i = 0; i < warns.size(); ++i) {
        const auto& w = warns[i];
        uint32_t expected = 0;
        model >> expected;
        EXPECT_EQ(expected, named[i]) << "model and the listed case disagree, case " << i;
        const GmDyeCheck check{{w[3], w[4], w[5], w[6]}, w[0], w[1], w[2]};
        EXPECT_EQ(GmDyeWarning(check), expected) << "case " << i;
    }
    for (const auto& t : takes) {
        uint32_t slots[4] = {t[3], t[4], t[5], t[6]};
        GmDyeTake(slots, t[0], t[1], t[2]);
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t expected = 0;
            model >> expected;
            EXPECT_EQ(slots[k], expected) << "take into " << t[0] << ", slot " << k;
        }
    }
}

class GmDyeTest : public StyleTest {
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        auto& f = StyleFake();
        Doll().player = 50;
        f.inventoryAgents = {{1, 50}, {2, 60}};
        f.items[11] = {GM_DYE_ITEM_TYPE, 2, 1};         // colour 2
        f.items[12] = {GM_DYE_ITEM_TYPE, 2, 1};         // colour 2 again
        f.items[13] = {GM_DYE_ITEM_TYPE, 5, 2};         // colour 5, a stack of two
        f.items[14] = {GM_DYE_ITEM_TYPE, 0x52, 1};      // pre-mixed
        f.items[20] = {4, 0, 1, 0, 57400, 3, 1};        // armour in the own bag
        f.items[21] = {4, 0, 1, 0, 57400, 3, 2};        // armour of a hero's inventory
    }
    HFrame Open(uint32_t dye, uint32_t target)
    {
        const GmDyeOpen open{dye, target};
        window = FrCreate(parent, 0x20, 28, DyeWindowProc, reinterpret_cast<uintptr_t>(&open), u"Dye");
        Place(window, 20, 20, 400, 300);
        for (uint32_t k = 0; k < GM_DYE_SLOTS; ++k) Place(Slot(k), 10 + 60 * float(k), 200, 48, 48);
        Place(Child(GM_DYE_CHILD_PREVIEW), 260, 60, 120, 120);
        Place(Child(GM_DYE_CHILD_WARNING), 10, 40, 240, 20);
        Place(Child(GM_DYE_CHILD_APPLY), 10, 10, 100, 24);
        Place(Child(GM_DYE_CHILD_CANCEL), 120, 10, 100, 24);
        Step();
        return window;
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    HFrame Slot(uint32_t k) const { return Child(GM_DYE_CHILD_SLOT0 + int32_t(k)); }
    uint32_t SlotItem(uint32_t k) const
    {
        uint32_t item = 0;
        FrSendMsg(Slot(k), GM_DYE_SLOT_MSG_GET_ITEM, 0, &item);
        return item;
    }
    uint32_t Drop(HFrame target, uint32_t kind, uint32_t item) { return DragDrop(target, kind, item); }
    std::string Warning() const { return StyleTextOf(Child(GM_DYE_CHILD_WARNING)); }
    bool ApplyEnabled() const { return FrIsEnabled(Child(GM_DYE_CHILD_APPLY)) != 0; }
};

TEST_F(GmDyeTest, WarningsFollowTheSlotsAndTheTarget)
{
    Open(11, 0);
    EXPECT_EQ(SlotItem(0), 11u);
    EXPECT_EQ(Warning(), "id(56451)");
    uint32_t red = 0;
    FrSendMsg(Child(GM_DYE_CHILD_WARNING), CTL_TEXT_MSG_GET_COLOUR, 0, &red);
    EXPECT_EQ(red, 0xFFFC423Bu) << "the warning line is red";
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(Drop(Child(GM_DYE_CHILD_PREVIEW), GM_DYE_DRAG_ITEM, 20), 3u);
    EXPECT_EQ(Warning(), "id(1)");
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(Drop(Slot(1), GM_DYE_DRAG_ITEM, 12), 3u);
    EXPECT_EQ(Warning(), "id(56453)");
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(Drop(Slot(1), GM_DYE_DRAG_ITEM, 14), 3u);
    EXPECT_EQ(Warning(), "id(56400)");
    // An item gone from the client empties its slot and checks again.
    const uint32_t goneDye[2] = {0, 11};
    FrBroadcastMsg(GM_DYE_UI_ITEM_GONE, goneDye, nullptr);
    Step();
    EXPECT_EQ(SlotItem(0), 0u);
    EXPECT_EQ(Warning(), "id(1)");
    // The preview shows the mix colour of the code (here a single mixed dye).
    uint32_t colour = 0;
    FrSendMsg(Child(GM_DYE_CHILD_PREVIEW), GM_DYE_PREVIEW_MSG_GET_COLOUR, 0, &colour);
    EXPECT_EQ(colour, GmDyeMixColour(0x25));
    const uint32_t gone[2] = {0, 14};
    FrBroadcastMsg(GM_DYE_UI_ITEM_GONE, gone, nullptr);
    Step();
    EXPECT_EQ(SlotItem(1), 0u);
    EXPECT_EQ(Warning(), "id(56450)");
}

TEST_F(GmDyeTest, TheWindowStretchesUpTo400By600)
{
    Open(0, 0);
    int32_t largest[2] = {-1, -1};
    FrGetMaxSize(window, largest);
    EXPECT_EQ(largest[0], 400);
    EXPECT_EQ(largest[1], 600);
}

TEST_F(GmDyeTest, ASlotsTipNamesItsColoursLeastSignificantFirst)
{
    Open(14, 0);  // the pre-mixed dye: colour 2, then colour 5
    const std::string mixed = ShownTip(Slot(0));
    EXPECT_EQ(mixed, "id(1) + id(" + std::to_string(ConstGetDyeColorName(2)) + ") + id(9) + id(" +
                         std::to_string(ConstGetDyeColorName(5)) + ")");
    EXPECT_EQ(Drop(Slot(1), GM_DYE_DRAG_ITEM, 13), 3u);
    EXPECT_EQ(ShownTip(Slot(1)), "id(1) + id(" + std::to_string(ConstGetDyeColorName(5)) + ")");
    // An empty slot has no tip.
    EXPECT_EQ(FrHasTip(Slot(2)), 0u);
    EXPECT_EQ(ShownTip(Slot(2)), "");
}

TEST_F(GmDyeTest, ThePreviewShowsTheEquipmentAndTheTargetInItsSlotInTheMix)
{
    // The own inventory (key 1, the player's) wears item 100 + bag in every
    // bag.
    StyleFake().ownInventory = 1;
    for (uint32_t bag = 0; bag < 9; ++bag) Doll().equipped[{1, bag}] = 100 + bag;
    // One target of each item type that has an equipment slot.
    std::map<uint32_t, uint32_t> targetOfSlot;
    for (uint32_t type = 0; type < 64; ++type) {
        const uint32_t slot = ItCliGetTypeSlot(type);
        if (type == GM_DYE_ITEM_TYPE || slot >= 9 || targetOfSlot.count(slot) != 0) continue;
        targetOfSlot[slot] = 200 + type;
        StyleFake().items[200 + type] = {type, 0, 1, 0, 57400, 3, 1};
    }
    ASSERT_GE(targetOfSlot.size(), 5u) << "item types for most slots";
    Open(11, 0);  // the mix: colour 2
    const HFrame doll = FrGetChildById(Child(GM_DYE_CHILD_PREVIEW), 0);
    ASSERT_NE(doll, 0u);
    StyleRecordDoll(doll);
    // The close-up of each slot: 0 -> 7, 1 -> 8, 2 and 7 -> 9, 3 -> 10,
    // 4 and 8 -> 11, 5 -> 12, 6 -> 13.
    const uint32_t kClose[9] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    const uint32_t visibilities[] = {0u, 0x20u, 0x80u, 0xA0u};
    uint32_t round = 0;
    for (const auto& [slot, target] : targetOfSlot) {
        Doll().visibility = visibilities[round++ % 4];
        StyleDollCalls().clear();
        ASSERT_EQ(Drop(Child(GM_DYE_CHILD_PREVIEW), GM_DYE_DRAG_ITEM, target), 3u) << "slot " << slot;
        std::vector<std::string> expected;
        for (uint32_t bag = 0; bag < 9; ++bag) {
            if (bag == slot) continue;
            const bool hidden = (bag == 7 && (Doll().visibility & 0x20) == 0) || (bag == 8 && (Doll().visibility & 0x80) == 0);
            expected.push_back("slot " + std::to_string(hidden ? 0 : 100 + bag) + " " + std::to_string(bag) + " 0");
        }
        expected.push_back("slot " + std::to_string(target) + " " + std::to_string(slot) + " 2");
        expected.push_back("framing 1 1 " + std::to_string(kClose[slot]));
        expected.push_back("view " + std::to_string(kClose[slot]) + " 0");
        // The first showing after the drop (the validation may show it again).
        ASSERT_GE(StyleDollCalls().size(), expected.size()) << "slot " << slot;
        EXPECT_EQ(std::vector<std::string>(StyleDollCalls().begin(), StyleDollCalls().begin() + long(expected.size())), expected)
            << "slot " << slot << ", visibility " << Doll().visibility;
    }
}

TEST_F(GmDyeTest, ADyeDraggedOutOfItsSlotEmptiesItAndMovesWhereItIsDropped)
{
    Open(11, 20);
    EXPECT_TRUE(ApplyEnabled()) << "one colour and a target";
    // A press on the filled slot 0 starts the drag and empties the slot.
    float from[2], to[2];
    StyleCentre(Slot(0), from);
    StyleCentre(Slot(2), to);
    StyleMouse(EVT_MOUSE_MOVE, 5, from[0], from[1], 0);
    StyleMouse(EVT_BUTTON_DOWN, 0, from[0], from[1], 1);
    Step();
    EXPECT_EQ(FrGetDragSource(), Slot(0));
    EXPECT_EQ(SlotItem(0), 0u);
    EXPECT_EQ(Warning(), "id(56450)") << "no colour left";
    EXPECT_FALSE(ApplyEnabled());
    // Released over slot 2, the dye goes there.
    StyleMouse(EVT_MOUSE_MOVE, 5, to[0] + 1, to[1], 1);
    StyleMouse(EVT_MOUSE_MOVE, 5, to[0], to[1], 1);
    Step();
    StyleMouse(EVT_BUTTON_UP, 0, to[0], to[1], 0);
    Step();
    if (FrGetDragSource() != 0) FrEndDrag();
    EXPECT_EQ(SlotItem(2), 11u);
    EXPECT_EQ(SlotItem(0), 0u);
    EXPECT_EQ(Warning(), "id(1)");
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(GmDyeTest, StacksFillAtMostTheirQuantityOfSlots)
{
    Open(11, 20);
    Drop(Slot(1), GM_DYE_DRAG_ITEM, 11);
    EXPECT_EQ(SlotItem(0), 0u) << "a single dye moves to the new slot";
    EXPECT_EQ(SlotItem(1), 11u);
    Drop(Slot(0), GM_DYE_DRAG_ITEM, 13);
    Drop(Slot(1), GM_DYE_DRAG_ITEM, 13);
    Drop(Slot(2), GM_DYE_DRAG_ITEM, 13);
    EXPECT_EQ(SlotItem(0), 13u);
    EXPECT_EQ(SlotItem(1), 0u);
    EXPECT_EQ(SlotItem(2), 13u);
    // Something that is not a dye is refused by the slot.
    EXPECT_EQ(Drop(Slot(3), GM_DYE_DRAG_ITEM, 20), 0u);
    EXPECT_EQ(SlotItem(3), 0u);
}

TEST_F(GmDyeTest, OnlyTheOwnCharactersItemsAreTargets)
{
    Open(11, 0);
    EXPECT_EQ(Drop(Child(GM_DYE_CHILD_PREVIEW), GM_DYE_DRAG_ITEM, 21), 0u) << "a hero's item";
    EXPECT_EQ(Drop(Child(GM_DYE_CHILD_PREVIEW), GM_DYE_DRAG_SLOT, 20), 0u) << "not an item drag";
    EXPECT_EQ(Drop(Child(GM_DYE_CHILD_PREVIEW), GM_DYE_DRAG_ITEM, 11), 0u) << "a dye";
    EXPECT_EQ(Warning(), "id(56451)");
    EXPECT_FALSE(GmDyeCanDyeItem(21));
    EXPECT_TRUE(GmDyeCanDyeItem(20));
    StyleFake().items[20].itemFlags = 0x200;
    EXPECT_FALSE(GmDyeCanDyeItem(20));
}

TEST_F(GmDyeTest, ApplySendsTheTargetAndTheDyesWithoutGapsAndCloses)
{
    Open(0, 20);
    Drop(Slot(1), GM_DYE_DRAG_ITEM, 11);
    Drop(Slot(3), GM_DYE_DRAG_ITEM, 13);
    ASSERT_TRUE(ApplyEnabled());
    FrSendMsg(Child(GM_DYE_CHILD_APPLY), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    ASSERT_EQ(StyleFake().sent.size(), 1u);
    EXPECT_EQ(StyleFake().sent[0], (std::vector<uint32_t>{99, 20, 2, 11, 13}));
    EXPECT_EQ(StyleFake().sounds, std::vector<uint32_t>{91632});
    EXPECT_EQ(FrIsValid(window), 0u);
}

} // namespace
