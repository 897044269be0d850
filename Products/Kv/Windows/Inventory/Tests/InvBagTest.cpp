// The bag panel, the material storage panel, the bag bar and the trash on
// the frame framework: sizes and slot placement, the item client's
// broadcasts, drops and double clicks turned into requests and game-view
// broadcasts, using items by type, and the trash's confirmation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/DlgMsg.h"

#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/Tests/InvTestSupport.h"

namespace {

// A drop target that records the kind of every drag over it.
std::vector<uint32_t> g_probeKinds;
// Sets the drop flag when it is attached and otherwise hands each message on to the base
// procedure, leaving the answer to the drag to that. The argument is read as a drag record only
// for the drag-over message.
uint32_t InvBagTestProbeProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_ATTACH) FrSetMouseFlags(record->frame, FR_MOUSE_DROP, 0);
    if (record->message == FR_MSG_DRAG_OVER) g_probeKinds.push_back(uint32_t(reinterpret_cast<const FrDragRecord*>(arg)->value));
    return FrCallBaseProc(record, arg, out);
}

// The panels are tested from outside. Items and bags go into the fakes, MakeBag creates a panel
// over them, and mouse actions or broadcasts drive it. What the panel does is read from its slots,
// from the fakes' call log for requests, and through Heard for broadcasts to the game view.
class InvBagTest : public InvTest {
protected:
    void SetUp() override
    {
        InvTest::SetUp();
        g_probeKinds.clear();
    }
    // The contents are stored before FrCreate so that the new panel finds them. The child id is 20
    // plus the bag number, so a panel must be destroyed before another for the same bag is made
    // under this parent.
    HFrame MakeBag(uint32_t bagNumber, const std::vector<uint32_t>& items, float x = 10, float y = 10)
    {
        InvKit().bags[bagNumber] = items;
        const HFrame bag = FrCreate(parent, 0, 20 + int32_t(bagNumber), InvBagProc, bagNumber, nullptr);
        float size[2];
        InvBagMeasure(uint32_t(items.size()), size);
        const float pos[2] = {x, y};
        FrSetPos(bag, pos, size);
        Step();
        return bag;
    }
    static uint32_t SlotItem(HFrame slot)
    {
        // An empty slot answers 0, so the start value has to be something else to show a message
        // that was not answered.
        uint32_t item = 0xFFFF;
        FrSendMsg(slot, GMCTL_ITEM_MSG_GET_ITEM, 0, &item);
        return item;
    }
    // Keeps the order of sending and covers everything heard so far in the test, not only what
    // came since the last call.
    std::vector<InvHeard> Heard(uint32_t id)
    {
        std::vector<InvHeard> out;
        for (const InvHeard& h : InvHeardMsgs())
            if (h.id == id) out.push_back(h);
        return out;
    }
};

TEST_F(InvBagTest, PanelsMeasureWholeRowsAndPlaceSlotsFiveAcross)
{
    float size[2];
    // Twenty slots are four rows of five. The width is four steps of 41, a slot of 39 and a border
    // of 4 on both sides, 211 in all; the height is three steps of 50, a slot of 48 and the same
    // borders, 206.
    InvBagMeasure(20, size);
    EXPECT_FLOAT_EQ(size[0], 211);
    EXPECT_FLOAT_EQ(size[1], 206);
    // A partial row still counts.
    InvBagMeasure(7, size);
    EXPECT_FLOAT_EQ(size[1], 106);

    const HFrame bag = MakeBag(0, std::vector<uint32_t>(7, 0));
    float measured[2];
    // No room at all is offered, and the panel still asks for its full size.
    const float open[2] = {0, 0};
    FrMeasure(bag, open, measured);
    EXPECT_FLOAT_EQ(measured[0], 211);
    EXPECT_FLOAT_EQ(measured[1], 106);
    for (uint32_t p = 0; p < 7; ++p) {
        SCOPED_TRACE(p);
        // Slot ids start at 2, so position p is child p + 2. Position 6 is in column 1 of row 1
        // and lies at 45, 54 from the top left.
        const HFrame slot = FrGetChildById(bag, int32_t(p + 2));
        ASSERT_NE(FrIsValid(slot), 0u);
        float fromTop[2], extent[2];
        FrGetPosFromTop(slot, fromTop);
        FrGetGeometry(slot, nullptr, extent, nullptr, nullptr);
        EXPECT_FLOAT_EQ(fromTop[0], 4.0f + 41.0f * float(p % 5));
        EXPECT_FLOAT_EQ(fromTop[1], 4.0f + 50.0f * float(p / 5));
        EXPECT_FLOAT_EQ(extent[0], 39);
        EXPECT_FLOAT_EQ(extent[1], 48);
    }
}

TEST_F(InvBagTest, SingleItemMovesResetOnlyTheirSlotAndBagChangesRebuild)
{
    Item(801, 2);
    Item(802, 2);
    const HFrame bag = MakeBag(1, {801, 0, 0, 0, 0});
    // Taken once the panel has read its bag. The unchanged count further down shows that placing
    // and removing one item touches that slot alone, without reading the bag again.
    const uint32_t reads = InvKit().bagReads;
    // The words after the first are the item, the bag and the position; position 3 is child 5.
    const uint32_t placed[4] = {1, 802, 1, 3};
    FrBroadcastMsg(INV_UI_ITEM_PLACED, placed, nullptr);
    EXPECT_EQ(SlotItem(FrGetChildById(bag, 5)), 802u);
    const uint32_t removed[4] = {1, 801, 1, 0};
    FrBroadcastMsg(INV_UI_ITEM_REMOVED, removed, nullptr);
    EXPECT_EQ(SlotItem(FrGetChildById(bag, 2)), 0u);
    EXPECT_EQ(InvKit().bagReads, reads);
    // Another bag's broadcast, and a position outside the panel (logged and ignored).
    const uint32_t otherBag[4] = {1, 801, 2, 0};
    FrBroadcastMsg(INV_UI_ITEM_PLACED, otherBag, nullptr);
    const uint32_t outside[4] = {1, 801, 1, 9};
    FrBroadcastMsg(INV_UI_ITEM_PLACED, outside, nullptr);
    EXPECT_EQ(SlotItem(FrGetChildById(bag, 2)), 0u);

    // Resized: read again, slots made anew, notification 7.
    InvKit().bags[1] = std::vector<uint32_t>(8, 0);
    const uint32_t resized[3] = {1, 1, 8};
    FrBroadcastMsg(INV_UI_BAG_RESIZED, resized, nullptr);
    EXPECT_NE(FrIsValid(FrGetChildById(bag, 9)), 0u);
    ASSERT_FALSE(InvNotes().empty());
    EXPECT_EQ(InvNotes().back(), (InvNote{21, INV_BAG_NOTIFY_RESIZED, {0}}));
    float measured[2];
    const float open[2] = {0, 0};
    FrMeasure(bag, open, measured);
    EXPECT_FLOAT_EQ(measured[1], 106);

    // Swapped with another bag, or removed: the panel goes.
    const uint32_t swapped[3] = {1, 3, 1};
    FrBroadcastMsg(INV_UI_BAGS_SWAPPED, swapped, nullptr);
    EXPECT_EQ(FrIsValid(bag), 0u);
    const HFrame second = MakeBag(2, {0});
    const uint32_t gone[2] = {1, 2};
    FrBroadcastMsg(INV_UI_BAG_REMOVED, gone, nullptr);
    EXPECT_EQ(FrIsValid(second), 0u);
}

TEST_F(InvBagTest, DroppedItemsMoveIntoThePositionKeepingTheSplitOnlyForStacks)
{
    Item(811, 2, 0, 1);
    Item(812, 2, 0, 3);
    const HFrame bag = MakeBag(0, {0, 0, 0, 0, 0});
    float at[2];
    // Child 4 is position 2, the third word of both expected moves.
    Centre(FrGetChildById(bag, 4), at);
    for (const uint32_t item : {811u, 812u}) {
        ASSERT_EQ(DragOver(5, item, at[0], at[1]), 3u);
        // The modifier 0x4 asks for a split. It is passed on as 1 for the stack of three and
        // dropped to 0 for the single item, which cannot be divided.
        DropAt(at[0], at[1], 0x4);
    }
    const auto moves = Heard(INV_UI_MOVE);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].words, (std::vector<uint32_t>{811, 0, 2, 0}));
    EXPECT_EQ(moves[1].words, (std::vector<uint32_t>{812, 0, 2, 1}));
    // Message 64 stores into the first free position.
    const uint32_t store[2] = {812, 1};
    FrSendMsg(bag, INV_BAG_MSG_STORE, reinterpret_cast<uintptr_t>(store), nullptr);
    EXPECT_EQ(Heard(INV_UI_MOVE).back().words, (std::vector<uint32_t>{812, 0, 255, 1}));
}

TEST_F(InvBagTest, DoubleClicksEquipUsableItemsAndUseBagItems)
{
    Item(821, 2);
    Item(822, 3);
    InvKit().equippable.insert(821);
    WinKit().playerAgent = 5;
    // The answer differs from the player's agent 5 on purpose: the item must go to the agent given
    // in the answer, 66, and not to the one sent with the question.
    InvSetAnsweredAgent(66);
    const HFrame bag = MakeBag(0, {821, 822});
    float at[2];
    Centre(FrGetChildById(bag, 2), at);
    Press(at[0], at[1], 1);
    Release(at[0], at[1]);
    ASSERT_EQ(InvHeardMsgs().size(), 2u);
    EXPECT_EQ(InvHeardMsgs()[0], (InvHeard{INV_UI_ASK_AGENT, {5}}));
    EXPECT_EQ(InvHeardMsgs()[1], (InvHeard{INV_UI_EQUIP, {821, 66}}));

    Centre(FrGetChildById(bag, 3), at);
    Press(at[0], at[1], 1);
    Release(at[0], at[1]);
    // The list holds one call, so equipping item 821 went out only as a broadcast and not as a
    // request to the item client. The -1 stands where a bag number would be, as in the request the
    // bag bar makes for bag 4.
    EXPECT_EQ(InvKitCalls("ItCli"), (std::vector<std::string>{"ItCliRequestEquipBag 822 -1"}));
}

TEST_F(InvBagTest, ItemsNeedingATargetAreUsedByTheirType)
{
    const HFrame probe = FrCreate(parent, 0, 60, InvBagTestProbeProc, 0, nullptr);
    // A panel at 10 with a width of 211 ends at 221, so the probe at 250 is clear of it.
    const float ppos[2] = {250, 20}, psize[2] = {40, 40};
    FrSetPos(probe, ppos, psize);
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t kitKind;
        std::vector<std::string> requests;
        uint32_t dragKind;   // 0: none
        uint32_t sound;      // 0: none
    };
    // Type 29 is divided further by the kit kind; for the other types that number is 0 and plays
    // no part. A row expects either a request at once, or a drag that waits for a target, or
    // neither.
    const Case cases[] = {
        {"kit of kind 7", 29, 7, {"ItCliSendRequest119 830"}, 0, 0},
        {"kit of kind 1", 29, 1, {}, INV_DRAG_KIT, 91621},
        {"kit of kind 4", 29, 4, {}, INV_DRAG_KIT, 91621},
        {"salvage kit of kind 2", 29, 2, {}, INV_DRAG_SALVAGE_KIT, 91621},
        {"salvage kit of kind 3", 29, 3, {}, INV_DRAG_SALVAGE_KIT, 91621},
        {"salvage kit of kind 6", 29, 6, {}, INV_DRAG_SALVAGE_KIT, 91621},
        {"kit of kind 8 from the server", 29, 8, {}, 0, 0},
        {"a dye", 10, 0, {}, INV_DRAG_DYE, 91633},
        {"an upgrade component", 8, 0, {}, INV_DRAG_UPGRADE, 0},
        {"an item of type 21", 21, 0, {}, INV_DRAG_TYPE21, 0},
        {"type 9", 9, 0, {"ItCliSendRequest119 830"}, 0, 0},
        {"type 43", 43, 0, {"ItCliSendRequest119 830"}, 0, 0},
        {"type 2", 2, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fakes, so the item and its kit kind have to be set again after this and
        // before the panel is made.
        InvKitReset();
        g_probeKinds.clear();
        Item(830, c.type, 0x1000000);
        InvKit().kitKind[830] = c.kitKind;
        const HFrame bag = MakeBag(0, {830});
        float at[2], over[2];
        Centre(FrGetChildById(bag, 2), at);
        Press(at[0], at[1], 1);
        Release(at[0], at[1]);
        EXPECT_EQ(InvKitCalls("ItCli"), c.requests);
        std::vector<std::string> sounds;
        // For a silent case the expected list stays empty, so the comparison also fails on a sound
        // that should not be there.
        if (c.sound != 0) sounds.push_back(Sound(c.sound));
        EXPECT_EQ(InvKitCalls("UiPlaySound"), sounds);
        if (c.dragKind == 0) {
            EXPECT_EQ(FrGetDragSource(), HFrame(0));
        } else {
            // The double click itself starts the drag, from the slot, and it goes on after the
            // button is released. Moving over the probe then records which kind is being carried.
            EXPECT_EQ(FrGetDragSource(), FrGetChildById(bag, 2));
            Centre(probe, over);
            MoveTo(over[0], over[1]);
            ASSERT_FALSE(g_probeKinds.empty());
            EXPECT_EQ(g_probeKinds.back(), c.dragKind);
            FrEndDrag();
        }
        // The next case uses the same bag number and so the same child id.
        FrDestroy(bag);
        Step();
    }
}

TEST_F(InvBagTest, MaterialStorageHasOneSlotPerKindAndStoresMaterialStacks)
{
    std::vector<uint32_t> positions(41, 0);
    positions[0] = 840;
    Item(840, 11, 0, 7);
    Item(841, 11, 0, 3);
    Item(842, 2);
    InvKit().material[841] = 4;
    InvKit().material[840] = 0;
    InvKit().bags[5] = positions;
    const HFrame panel = FrCreate(parent, 0, 30, InvElementBagProc, 5, nullptr);
    std::vector<uint32_t> kinds;
    // Kinds with bit 0x2 set have no slot. The bag still has 41 positions, so the number of slots
    // and the number of positions are not the same thing.
    for (uint32_t k = 0; k < 41; ++k)
        if ((ConstGetItemInfoA(k)->kind & 0x2) == 0) kinds.push_back(k);
    float size[2];
    InvElementBagMeasure(uint32_t(kinds.size()), size);
    EXPECT_FLOAT_EQ(size[0], 202);
    // Adding 2 before dividing by 3 rounds up to whole rows: four kinds take two rows and a height
    // of 44.
    EXPECT_FLOAT_EQ(size[1], 20.0f * float((kinds.size() + 2) / 3) + 4);
    const float pos[2] = {10, 10};
    FrSetPos(panel, pos, size);
    Step();
    for (uint32_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i]);
        // The id comes from the kind's value, while the place on the panel comes from its index
        // among the kinds shown. The two drift apart after a kind that is left out.
        const HFrame slot = FrGetChildById(panel, int32_t(ConstGetItemInfoA(kinds[i])->value + 1));
        ASSERT_NE(FrIsValid(slot), 0u);
        float fromTop[2], extent[2];
        FrGetPosFromTop(slot, fromTop);
        FrGetGeometry(slot, nullptr, extent, nullptr, nullptr);
        EXPECT_FLOAT_EQ(fromTop[0], 4.0f + 72.0f * float(i % 3));
        EXPECT_FLOAT_EQ(fromTop[1], 4.0f + 20.0f * float(i / 3));
        EXPECT_FLOAT_EQ(extent[0], 50);
        EXPECT_FLOAT_EQ(extent[1], 16);
    }
    // An empty slot's tip is its material kind's type tip (the type's name
    // and one of two fixed texts, the second child 0).
    const uint32_t emptyKind = kinds[1];
    // Position 0 holds item 840, so a tip read from the slot of kind 0 would not be that of an
    // empty slot.
    ASSERT_NE(emptyKind, 0u);
    const EncodedText fixedText = TextEncodeId((ConstGetItemInfoA(emptyKind)->kind & 1) != 0 ? 2458 : 2457);
    const std::u16string fixed(fixedText, fixedText + TextLength(fixedText));
    EXPECT_EQ(ShownTip(FrGetChildById(panel, int32_t(ConstGetItemInfoA(emptyKind)->value + 1))), fixed);
    // A stack of kind 4 dragged over the panel is accepted and stored at its kind's position.
    float at[2];
    Centre(panel, at);
    EXPECT_EQ(DragOver(5, 841, at[0], at[1]), 3u);
    // The drop is at the panel's centre and not aimed at a slot. Position 4 follows from the
    // item's material kind, and the stack of three lets the split flag through as 1.
    DropAt(at[0], at[1], 0x4);
    ASSERT_EQ(Heard(INV_UI_MOVE).size(), 1u);
    EXPECT_EQ(Heard(INV_UI_MOVE)[0].words, (std::vector<uint32_t>{841, 5, 4, 1}));
    // An item without a material kind is refused.
    EXPECT_EQ(DragOver(5, 842, at[0], at[1]), 0u);
    FrEndDrag();
}

TEST_F(InvBagTest, BagBarKeyHintsAreTheLastKeysBoundToTheBagActions)
{
    uint32_t map[FR_KEY_SLOTS] = {};
    // The index is the key and the value the action bound to it. Action 178 is on keys 10 and 40
    // and gives 40, 179 has no key and gives 0, 180 gives 41, and 181 is on 12 and 90 and gives
    // 90. The highest key wins, whatever order they are assigned in.
    map[10] = 178;
    map[40] = 178;
    map[41] = 180;
    map[90] = 181;
    map[12] = 181;
    FrKeyMapSet(FR_KEY_SLOTS, map);
    uint32_t keys[4];
    InvBagsKeyHints(keys);
    EXPECT_EQ(std::vector<uint32_t>(keys, keys + 4), (std::vector<uint32_t>{40, 0, 41, 90}));
}

TEST_F(InvBagTest, BagBarDropsMoveBagsAndItemsIntoTheirBags)
{
    Item(851, 3);   // the bag item forming bag 1
    Item(852, 3);   // a bag holding items (forms bag 2)
    Item(853, 3);   // an empty bag forming bag 3
    Item(854, 3);   // a bag item forming no bag
    Item(855, 2, 0, 4);
    Item(856, 2);
    InvKit().bagItems = {{1, 851}};
    // Each entry is the number of the bag the item forms and how many items that bag holds; 16
    // marks an item that forms no bag. These two numbers decide between the outcomes of the drops
    // below.
    InvKit().bagInfo = {{851, {1, 0}}, {852, {2, 5}}, {853, {3, 0}}, {854, {16, 0}}};
    InvKit().worn[856] = 4;
    const HFrame bar = FrCreate(parent, 0, 40, InvBagsProc, 0, nullptr);
    const float pos[2] = {10, 150}, size[2] = {260, 60};
    FrSetPos(bar, pos, size);
    // Children 0 to 4 are the places for bags and child 5 is the trash. The test positions them
    // itself, apart from each other, so that each drop hits one of them.
    for (int32_t n = 0; n < 5; ++n) {
        const float spos[2] = {float(10 + 45 * n), 5}, ssize[2] = {INV_SLOT_WIDTH, INV_SLOT_HEIGHT};
        FrSetPos(FrGetChildById(bar, n), spos, ssize);
    }
    const float tpos[2] = {230, 5}, tsize[2] = {24, 24};
    FrSetPos(FrGetChildById(bar, 5), tpos, tsize);
    Step();
    float occupied[2], empty[2], trash[2];
    Centre(FrGetChildById(bar, 1), occupied);
    Centre(FrGetChildById(bar, 4), empty);
    Centre(FrGetChildById(bar, 5), trash);

    // The answer to the drag is not checked here; the lists of calls and moves below show what
    // each drop led to.
    auto drop = [&](uint32_t kind, uint32_t item, const float* at) {
        DragOver(kind, item, at[0], at[1]);
        DropAt(at[0], at[1]);
    };
    drop(6, 852, occupied);   // holding items: moved as a bag
    drop(6, 853, occupied);   // empty: put inside bag 1
    drop(6, 854, empty);      // no bag there: it becomes bag 4
    drop(6, 854, occupied);   // a bag there: the game view moves it in
    drop(5, 855, occupied);
    drop(5, 856, empty);      // worn: taken off into bag 4
    // The calls are listed in the order of the drops. Position 255 again leaves the place inside
    // the bag open.
    EXPECT_EQ(InvKitCalls("ItCli"), (std::vector<std::string>{"ItCliMoveBag 852 1", "ItCliMoveItemToSlot 853 1 255",
                                                               "ItCliRequestEquipBag 854 4"}));
    EXPECT_EQ(InvKitCalls("GmItem"), (std::vector<std::string>{"GmItemUnequipToBag 42 4 4 255"}));
    const auto moves = Heard(INV_UI_MOVE);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].words, (std::vector<uint32_t>{854, 1, 255, 0}));
    EXPECT_EQ(moves[1].words, (std::vector<uint32_t>{855, 1, 255, 0}));

    // The trash refuses the backpack's bag item and bags holding items.
    InvKit().bagInfo[857] = {0, 0};
    Item(857, 3);
    EXPECT_EQ(DragOver(6, 857, trash[0], trash[1]), 0u);
    FrEndDrag();
    EXPECT_EQ(DragOver(6, 852, trash[0], trash[1]), 0u);
    FrEndDrag();
    EXPECT_EQ(DragOver(6, 853, trash[0], trash[1]), 4u);
    FrEndDrag();
    // An item dropped opens the front end's message dialog (child 0 of the
    // trash): text 793 naming the item, button 5 "23" confirms, button 2
    // "24" keeps the item.
    InvKitReset();
    Item(855, 2);
    const HFrame trashFrame = FrGetChildById(bar, 5);
    auto ask = [&] {
        EXPECT_EQ(DragOver(5, 855, trash[0], trash[1]), 4u);
        DropAt(trash[0], trash[1]);
        Step();
        const HFrame box = FrGetChildById(trashFrame, 0);
        // An EXPECT, because an ASSERT returns without a value and cannot be used in a lambda that
        // returns one. The callers therefore assert on the result before using it.
        EXPECT_NE(box, 0u);
        return box;
    };
    HFrame box = ask();
    ASSERT_NE(box, 0u);
    EXPECT_NE(FrTestStyle(box, DLG_MSG_BUTTONS_A | DLG_MSG_BUTTONS_C), 0u);
    // The kit's decoder names the item with string 60000 + n.
    const TextParam name = TextParam::Text(10, TextEncodeIdPairs(60855, nullptr, 0));
    std::u16string expected;
    // The expected sentence is built by the same text functions, with the item's name, string
    // 60000 + 855, as its parameter. The callback gets the address of the string to fill.
    TextDecodeRequest(TextEncodeIdPairs(793, &name, 1),
                      [](uintptr_t out, const char16_t* text) { *reinterpret_cast<std::u16string*>(out) = text; },
                      reinterpret_cast<uintptr_t>(&expected));
    std::vector<std::u16string> texts;
    // A std::function and not a plain lambda, because it has to call itself by name for the child
    // nodes.
    std::function<void(const UiKitNode&)> collect = [&](const UiKitNode& node) {
        texts.insert(texts.end(), node.texts.begin(), node.texts.end());
        for (const UiKitNode& child : node.children) collect(child);
    };
    collect(UiKitSnapshot(box));
    for (const std::u16string& want : {expected, std::u16string(u"T23{}"), std::u16string(u"T24{}")})
        EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << std::string(want.begin(), want.end());
    // Button 2 keeps the item; the dialog goes.
    const HFrame keep = FrGetChildById(box, DLG_MSG_BUTTON_2);
    ASSERT_NE(keep, 0u);
    FrSendMsg(keep, CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(FrGetChildById(trashFrame, 0), 0u);
    EXPECT_TRUE(InvKitCalls("ItCliRequestTrash").empty());
    // Asked again, button 5 destroys it.
    box = ask();
    // A new dialog under the same child id 0, so the handle from the first round must not be used
    // any more.
    ASSERT_NE(box, 0u);
    const HFrame ok = FrGetChildById(box, DLG_MSG_BUTTON_5);
    ASSERT_NE(ok, 0u);
    FrSendMsg(ok, CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    // Exactly one request in the list: refusing the first dialog left nothing behind that the
    // second could send along.
    EXPECT_EQ(InvKitCalls("ItCliRequestTrash"), (std::vector<std::string>{"ItCliRequestTrash 855"}));
    EXPECT_EQ(FrGetChildById(trashFrame, 0), 0u);
}

} // namespace
