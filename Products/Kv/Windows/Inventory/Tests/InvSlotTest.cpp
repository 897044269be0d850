// The inventory slot on the frame framework: pointer clicks and drags
// through the mouse module, the accept codes of every drag kind over real
// drags, the drops' requests, sounds and broadcasts, and the hover timer on
// the manual clock.
#include <gtest/gtest.h>

#include <functional>

#include "Products/Kv/Windows/Controls/GmCtlItemImage.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/Tests/InvTestSupport.h"

namespace {

// Drives one inventory slot, child id 9 of the recording parent, with pointer events and messages,
// then checks what comes back out. Results arrive by three routes: notes the parent records,
// broadcasts the listener records, and the requests and sounds the kit logs. Most tests put items
// in the kit, point the slot at one, then drag either from the slot itself or from the fixture's
// tool frame. The recorded lists keep growing during a test, so they are cleared wherever a later
// check must see one action alone. The upgrade and icon style tables call their rule functions
// directly, without a drag.
class InvSlotTest : public InvTest {
protected:
    void SetUp() override
    {
        InvTest::SetUp();
        slot = FrCreate(parent, 0, 9, InvSlotProc, 0, nullptr);
        const float pos[2] = {100, 100}, size[2] = {INV_SLOT_WIDTH, INV_SLOT_HEIGHT};
        FrSetPos(slot, pos, size);
        // The step comes before Centre, which reads the frame's resolved rectangle and not the
        // position just set.
        Step();
        Centre(slot, centre);
    }
    // An item id of 0 shows an empty slot. A nonzero id should already be in the kit through
    // Item(), so that the slot can look it up.
    void Show(uint32_t item, uint32_t flags)
    {
        FrSendMsg(slot, INV_SLOT_MSG_ITEM, item, nullptr);
        FrSendMsg(slot, INV_SLOT_MSG_FLAGS, flags, nullptr);
        Step();
    }
    HFrame slot = 0;
    float centre[2] = {};
};

TEST_F(InvSlotTest, AMoveBelowThreeUnitsIsAClickAndThreeUnitsStartADragOfTheItem)
{
    Item(501, 2);
    Show(501, 0xA05);
    Press(centre[0], centre[1]);
    // The held mask 1 keeps the left button down during the move. The distance of 2.9 stays just
    // under the limit of 3, so the release still counts as a click.
    MoveTo(centre[0] + 2.9f, centre[1], 1);
    Release(centre[0] + 2.9f, centre[1]);
    EXPECT_EQ(FrGetDragSource(), HFrame(0));
    ASSERT_EQ(InvNotes().size(), 1u);
    EXPECT_EQ(InvNotes()[0].code, INV_SLOT_NOTIFY_CLICK);
    // The point is in the parent's coordinates.
    EXPECT_EQ(InvNotes()[0].words, (std::vector<uint32_t>{122, 124}));

    // Drops the click from the first half, so that the checks below see only the notes of the
    // drag.
    InvNotes().clear();
    Press(centre[0], centre[1]);
    MoveTo(centre[0] + 3.0f, centre[1], 1);
    EXPECT_EQ(FrGetDragSource(), slot);
    // The drag image: the item's icon at 39 x 48.
    const HFrame image = FrGetChildById(root, FR_DRAG_CHILD_ID);
    ASSERT_NE(FrIsValid(image), 0u);
    float size[2];
    FrGetGeometry(image, nullptr, size, nullptr, nullptr);
    // The size that counts is the one read after this step.
    Step();
    FrGetGeometry(image, nullptr, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(size[0], 39);
    EXPECT_FLOAT_EQ(size[1], 48);
    // Released over its own slot: refused, no drop notification, the drag ends.
    Release(centre[0] + 3.0f, centre[1]);
    EXPECT_EQ(FrGetDragSource(), HFrame(0));
    ASSERT_FALSE(InvNotes().empty());
    EXPECT_EQ(InvNotes().back().code, INV_SLOT_NOTIFY_DRAG_END);
    // The whole list is searched, because a drop note could come before the final drag end.
    for (const InvNote& note : InvNotes()) EXPECT_NE(note.code, INV_SLOT_NOTIFY_DROP);
}

TEST_F(InvSlotTest, ABagItemDragsAsKindSixAndADoubleClickOnlyCountsWhenOccupied)
{
    // The third argument sets the event's flags, and 1 marks the press as a double click. The slot
    // is still empty here, so no double note may follow.
    Press(centre[0], centre[1], 1);
    Release(centre[0], centre[1]);
    for (const InvNote& note : InvNotes()) EXPECT_NE(note.code, INV_SLOT_NOTIFY_DOUBLE);

    Item(502, 3);
    Show(502, 7);
    InvNotes().clear();
    Press(centre[0], centre[1], 1);
    Release(centre[0], centre[1]);
    ASSERT_FALSE(InvNotes().empty());
    EXPECT_EQ(InvNotes()[0].code, INV_SLOT_NOTIFY_DOUBLE);

    // A second slot receives the bag item's drag and reports its kind.
    const HFrame other = FrCreate(parent, 0, 10, InvSlotProc, 0, nullptr);
    const float pos[2] = {200, 100}, size[2] = {INV_SLOT_WIDTH, INV_SLOT_HEIGHT};
    FrSetPos(other, pos, size);
    // This slot takes empty bags only. Item 502 has no bag contents set in the kit, so its drag is
    // accepted.
    FrSendMsg(other, INV_SLOT_MSG_FLAGS, INV_SLOT_EMPTY_BAGS, nullptr);
    Step();
    float target[2];
    Centre(other, target);
    InvNotes().clear();
    Press(centre[0], centre[1]);
    // The first move goes 5 units, past the limit of 3, and starts the drag. The second carries it
    // to the other slot with the button still held.
    MoveTo(centre[0], centre[1] + 5, 1);
    MoveTo(target[0], target[1], 1);
    Release(target[0], target[1]);
    // Without this flag the test would pass when no drop note arrives at all, since the check
    // inside the loop would never run.
    bool dropped = false;
    // Both slots report to the same parent, so the child id picks out the notes of the receiving
    // slot.
    for (const InvNote& note : InvNotes())
        if (note.childId == 10 && note.code == INV_SLOT_NOTIFY_DROP) {
            dropped = true;
            // The second word is the split mark, 0 here because the release carried no modifier.
            EXPECT_EQ(note.words, (std::vector<uint32_t>{502, 0}));
        }
    EXPECT_TRUE(dropped);
}

// One case of the accept table: the slot's item and flags, the scene, the
// drag and the code the Part gives.
struct AcceptCase {
    const char* name;
    // 0 stands for an empty position.
    uint32_t slotItem;
    uint32_t flags;
    // Matched against the equip mask the kit holds for the dragged item; a shared bit makes a
    // class match.
    uint32_t mask;
    // The kinds used below are 1 for a book page, 5 for an item, 6 for a bag item, 11 for an
    // upgrade component, 12 for a dye, 13 for a kit and 14 for a salvage kit.
    uint32_t kind;
    uint32_t dragged;
    // Runs after both kits are reset and before the slot gets its item, so each case must add
    // every item it relies on.
    std::function<void()> scene;
    // 0 means refused. A plain placement gives 3, an equip 6, an upgrade 2 and a dye 7.
    uint32_t expected;
};

TEST_F(InvSlotTest, AcceptCodesFollowTheRulesOfEachDragKind)
{
    // Neighbouring rows mostly differ in one condition, which shows what decides the code. Mask
    // 0x4 against an item mask of 0x4 gives 6. With flags 0x104 the lock bit 0x100 rules the equip
    // out, and the item flag 0x4 still allows a plain 3. With no match and no flags, nothing is
    // left and the code is 0.
    const std::vector<AcceptCase> cases = {
        {"class match", 0, 0, 0x4, 5, 601, [] { Item(601, 2); InvKit().equipMask[601] = 0x4; }, 6},
        {"class match on a locked position", 0, 0x104, 0x4, 5, 601, [] { Item(601, 2); InvKit().equipMask[601] = 0x4; }, 3},
        {"an item onto an empty position", 0, 0x4, 0, 5, 601, [] { Item(601, 2); }, 3},
        {"a position without the item flag", 0, 0, 0, 5, 601, [] { Item(601, 2); }, 0},
        {"own item", 601, 0xA05, 0, 5, 601, [] { Item(601, 2); }, 0},
        {"occupied, flag 0x200, the item worn", 602, 0xA05, 0, 5, 601,
         [] { Item(601, 2); Item(602, 2); InvKit().worn[601] = 3; }, 0},
        {"occupied, flag 0x200, the item not worn", 602, 0xA05, 0, 5, 601, [] { Item(601, 2); Item(602, 2); }, 3},
        {"equipment pack and an item that cannot be equipped", 603, 7, 0, 5, 601,
         [] { Item(601, 2); Item(603, 3); InvKit().bagInfo[603] = {4, 2}; }, 0},
        {"equipment pack and an item that can", 603, 7, 0, 5, 601,
         [] { Item(601, 2); Item(603, 3); InvKit().bagInfo[603] = {4, 2}; InvKit().equippable.insert(601); }, 3},
        {"a kit over a position holding a formed bag", 604, 7, 0, 13, 605,
         [] { Item(604, 3); InvKit().bagInfo[604] = {2, 0}; Item(605, 29); }, 8},
        {"an empty bag item onto a bag-bar position", 0, 7, 0, 6, 606, [] { Item(606, 3); InvKit().bagInfo[606] = {16, 0}; }, 3},
        {"a full bag where only empty ones go", 0, 1, 0, 6, 606, [] { Item(606, 3); InvKit().bagInfo[606] = {2, 3}; }, 0},
        {"a component that fits", 607, 0, 0, 11, 608,
         [] { Item(607, 2); Item(608, 8); InvKit().upgradeFits.insert({607, 608}); }, 2},
        {"a marked component on an unmarked target", 607, 0, 0, 11, 608,
         [] { Item(607, 2); Item(608, 8, 0x4000000); InvKit().upgradeFits.insert({607, 608}); }, 0},
        {"a marked component on a marked target", 607, 0, 0, 11, 608,
         [] { Item(607, 2, 0x8000000); Item(608, 8, 0x4000000); InvKit().upgradeFits.insert({607, 608}); }, 2},
        {"a component that does not fit", 607, 0, 0, 11, 608, [] { Item(607, 2); Item(608, 8); }, 0},
        {"a dye on a dyeable item", 607, 0, 0, 12, 609, [] { Item(607, 2); Item(609, 10); InvKit().dyeable.insert(607); }, 7},
        {"a dye on an item that cannot be dyed", 607, 0, 0, 12, 609, [] { Item(607, 2); Item(609, 10); }, 0},
        {"a kit on another item", 607, 0, 0, 13, 605, [] { Item(607, 2); Item(605, 29); }, 13},
        {"a kit on an empty position", 0, 0, 0, 13, 605, [] { Item(605, 29); }, 0},
        {"salvage kit kind 2", 610, 0, 0, 14, 611,
         [] { Item(610, 2, 0x10000); Item(611, 29); InvKit().kitKind[611] = 2; }, 11},
        {"salvage kit kind 3", 610, 0, 0, 14, 611,
         [] { Item(610, 2, 0x10000); Item(611, 29); InvKit().kitKind[611] = 3; }, 12},
        {"salvage of a kit", 612, 0, 0, 14, 611,
         [] { Item(612, 29, 0x10000); Item(611, 29); InvKit().kitKind[611] = 2; }, 0},
        {"salvage of a template-made item", 610, 0, 0, 14, 611,
         [] { Item(610, 2, 0x10010000); Item(611, 29); InvKit().kitKind[611] = 2; }, 0},
        {"salvage of an upgrade component", 610, 0, 0, 14, 611,
         [] { Item(610, 2, 0x10000); Item(611, 29); InvKit().kitKind[611] = 2; InvKit().modifier603[610] = 5; }, 0},
        {"salvage of an item with a craft value and no flags", 610, 0, 0, 14, 611,
         [] { Item(610, 2, 0); Item(611, 29); InvKit().kitKind[611] = 2; InvKit().value[610] = 7; }, 12},
        {"salvage of an item without flags", 610, 0, 0, 14, 611,
         [] { Item(610, 2, 0); Item(611, 29); InvKit().kitKind[611] = 2; }, 0},
        {"a book page onto an empty position", 0, 0, 0, 1, 613, [] {}, 3},
        {"a book page onto an occupied one", 607, 0, 0, 1, 613, [] { Item(607, 2); }, 0},
        {"a type-21 item is never accepted", 607, 0xA05, 0, 15, 614, [] { Item(607, 2); Item(614, 21); }, 0},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one slot and one fixture, so items, masks and kit kinds of the previous
        // case must go first.
        WinKitReset();
        InvKitReset();
        c.scene();
        // Item, flags and mask are all sent for every case, even when 0, because the slot would
        // otherwise keep the values of the case before.
        FrSendMsg(slot, INV_SLOT_MSG_ITEM, c.slotItem, nullptr);
        FrSendMsg(slot, INV_SLOT_MSG_FLAGS, c.flags, nullptr);
        FrSendMsg(slot, INV_SLOT_MSG_EQUIP_MASK, c.mask, nullptr);
        EXPECT_EQ(DragOver(c.kind, c.dragged, centre[0], centre[1]), c.expected);
        // Ends the drag without a drop, so that a case only tests acceptance.
        FrEndDrag();
        // Takes the pointer off the slot, so that the next case enters it afresh.
        MoveTo(10, 10);
    }
}

TEST_F(InvSlotTest, ToolDropsSendTheirRequestsSoundsAndBroadcasts)
{
    Item(700, 2);
    Show(700, 0);
    // Kit.
    Item(701, 29);
    // The code is asserted before the drop because it selects what the drop does; a wrong code
    // would make the later failures misleading.
    ASSERT_EQ(DragOver(13, 701, centre[0], centre[1]), 13u);
    DropAt(centre[0], centre[1]);
    EXPECT_EQ(InvKitCalls("ItCli"), (std::vector<std::string>{"ItCliSendRequest101 701 700"}));
    EXPECT_EQ(InvKitCalls("UiPlaySound"), (std::vector<std::string>{Sound(91622)}));

    // Salvage kit: the target broadcast, then request 112 {inventory, kit, target}.
    InvKitReset();
    // The flag 0x10000 makes the item open to salvage; with a flag word of 0 and no craft value
    // the code would be 0.
    WinKit().items[700].flagWord = 0x10000;
    Item(702, 29);
    InvKit().kitKind[702] = 2;
    ASSERT_EQ(DragOver(14, 702, centre[0], centre[1]), 11u);
    DropAt(centre[0], centre[1]);
    EXPECT_EQ(InvKitCalls("ItCli"), (std::vector<std::string>{"ItCliSendRequest112 700 702 700"}));
    EXPECT_EQ(InvKitCalls("UiPlaySound"), (std::vector<std::string>{Sound(91622)}));
    ASSERT_FALSE(InvHeardMsgs().empty());
    // The target comes first here and the kit second.
    EXPECT_EQ(InvHeardMsgs().back(), (InvHeard{INV_UI_SALVAGE_TARGET, {700, 702}}));

    // Dye on an item that equips nowhere: the group request and its sound.
    InvKitReset();
    // The salvage broadcast was recorded in this list, and the empty check below must be about the
    // dye drop alone.
    InvHeardMsgs().clear();
    Item(703, 10);
    InvKit().dyeable.insert(700);
    ASSERT_EQ(DragOver(12, 703, centre[0], centre[1]), 7u);
    DropAt(centre[0], centre[1]);
    EXPECT_EQ(InvKitCalls("ItCli"), (std::vector<std::string>{"ItCliSetItemGroup 700 1 703"}));
    EXPECT_EQ(InvKitCalls("UiPlaySound"), (std::vector<std::string>{Sound(91632)}));
    EXPECT_TRUE(InvHeardMsgs().empty());

    // Dye on equipment: the game view opens the dye window.
    InvKitReset();
    InvKit().dyeable.insert(700);
    // Item 700 is of type 2. Giving that type an equipment slot is the only change from the dye
    // case above, and it turns the direct request into a broadcast.
    InvKit().typeSlot[2] = 2;
    ASSERT_EQ(DragOver(12, 703, centre[0], centre[1]), 7u);
    DropAt(centre[0], centre[1]);
    EXPECT_TRUE(InvKitCalls("ItCli").empty());
    ASSERT_FALSE(InvHeardMsgs().empty());
    // The dye comes first and the target second, the other way round from the salvage broadcast.
    EXPECT_EQ(InvHeardMsgs().back(), (InvHeard{INV_UI_DYE_EQUIPMENT, {703, 700}}));

    // Upgrade: modifier 603 = 5 without flags plays 144766, mode 3.
    InvKitReset();
    InvHeardMsgs().clear();
    Item(704, 8);
    InvKit().modifier603[704] = 5;
    // The pair is target first, then component.
    InvKit().upgradeFits.insert({700, 704});
    ASSERT_EQ(DragOver(11, 704, centre[0], centre[1]), 2u);
    DropAt(centre[0], centre[1]);
    EXPECT_EQ(InvKitCalls("UiPlaySound"), (std::vector<std::string>{Sound(144766)}));
    ASSERT_EQ(InvHeardMsgs().size(), 1u);
    EXPECT_EQ(InvHeardMsgs()[0].id, INV_UI_UPGRADE);
    // The first word is left out of the comparison. The other three are the mode, the target and
    // the component.
    EXPECT_EQ(std::vector<uint32_t>(InvHeardMsgs()[0].words.begin() + 1, InvHeardMsgs()[0].words.end()),
              (std::vector<uint32_t>{3, 700, 704}));
}

TEST_F(InvSlotTest, UpgradeSoundsAndModesFollowTheTable)
{
    struct Row {
        uint32_t modifier, flags, sound, mode;
    };
    // The mode depends on the flags alone: 0x10000 gives 0, 0x100000 gives 1, 0x4000000 gives 2
    // and no flag gives 3. The sound depends on the modifier and, for 2 and 5, on the flags as
    // well. Modifier 36 with 0x4000000 thus plays 144770 in mode 2, while the unlisted 99 falls
    // back to 144762.
    const Row rows[] = {
        {2, 0x10000, 144763, 0}, {2, 0x100000, 144764, 1}, {2, 0, 144762, 3},   {5, 0x10000, 144765, 0},
        {5, 0x100000, 144762, 1}, {15, 0, 144768, 3},      {26, 0x10000, 144769, 0}, {27, 0, 144772, 3},
        {32, 0x10000, 144771, 0}, {35, 0, 144770, 3},      {36, 0x10000, 144770, 0}, {36, 0x4000000, 144770, 2},
        {99, 0x10000, 144762, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.modifier << " " << std::hex << row.flags);
        EXPECT_EQ(InvSlotUpgradeSound(row.modifier, row.flags), row.sound);
        EXPECT_EQ(InvSlotUpgradeMode(row.flags), row.mode);
    }
}

TEST_F(InvSlotTest, ItemDropsNotifyTheOwnerWithTheSplitModifier)
{
    Item(710, 2, 0, 5);
    Show(0, 0xA05);
    ASSERT_EQ(DragOver(5, 710, centre[0], centre[1]), 3u);
    // The modifier 0x4 is held through the press and the release, and turns the second word of the
    // drop note into 1.
    DropAt(centre[0], centre[1], 0x4);
    ASSERT_FALSE(InvNotes().empty());
    EXPECT_EQ(InvNotes().back(), (InvNote{9, INV_SLOT_NOTIFY_DROP, {710, 1}}));

    // A class match equips.
    InvKit().equipMask[710] = 0x1;
    FrSendMsg(slot, INV_SLOT_MSG_EQUIP_MASK, 0x1, nullptr);
    ASSERT_EQ(DragOver(5, 710, centre[0], centre[1]), 6u);
    DropAt(centre[0], centre[1]);
    EXPECT_EQ(InvNotes().back(), (InvNote{9, INV_SLOT_NOTIFY_EQUIP, {710}}));

    // A book page onto the empty slot.
    ASSERT_EQ(DragOver(1, 711, centre[0], centre[1]), 3u);
    DropAt(centre[0], centre[1]);
    EXPECT_EQ(InvNotes().back().code, INV_SLOT_NOTIFY_PAGE);
}

TEST_F(InvSlotTest, HoveringHalfASecondNotifiesOnceAndLeavingCancels)
{
    Item(720, 2);
    Item(721, 2);
    Show(720, 0xA05);
    ASSERT_EQ(DragOver(5, 721, centre[0], centre[1]), 3u);
    // 400 ms on the manual clock is still short of the half second.
    Step(400);
    // Counts over the live list on each call, so clearing the notes also restarts the count.
    auto hovers = [] {
        uint32_t n = 0;
        for (const InvNote& note : InvNotes()) n += note.code == INV_SLOT_NOTIFY_HOVER ? 1 : 0;
        return n;
    };
    EXPECT_EQ(hovers(), 0u);
    // 300 ms more makes 700, past the limit, and the note must have come exactly once.
    Steps(3, 100);
    EXPECT_EQ(hovers(), 1u);
    // The note names the item in the slot, 720, and not the dragged 721.
    EXPECT_EQ(InvNotes().back().words, (std::vector<uint32_t>{720}));
    Steps(5, 200);
    EXPECT_EQ(hovers(), 1u);
    FrEndDrag();

    InvNotes().clear();
    ASSERT_EQ(DragOver(5, 721, centre[0], centre[1]), 3u);
    // The pointer leaves after 200 ms. The 1000 ms that follow would bring a note if the timer
    // were still running.
    Step(200);
    MoveTo(10, 10);
    Steps(5, 200);
    EXPECT_EQ(hovers(), 0u);
}

TEST_F(InvSlotTest, AnItemLeavingItsBagCancelsItsDrag)
{
    Item(730, 2);
    Show(730, 0xA05);
    Press(centre[0], centre[1]);
    MoveTo(centre[0] + 4, centre[1], 1);
    ASSERT_EQ(FrGetDragSource(), slot);
    // Only the second word, the item id, differs from the message below. A removal of some other
    // item must leave the drag running.
    const uint32_t other[4] = {1, 731, 0, 3};
    FrBroadcastMsg(INV_UI_ITEM_REMOVED, other, nullptr);
    EXPECT_EQ(FrGetDragSource(), slot);
    const uint32_t removed[4] = {1, 730, 0, 3};
    FrBroadcastMsg(INV_UI_ITEM_REMOVED, removed, nullptr);
    EXPECT_EQ(FrGetDragSource(), HFrame(0));
    EXPECT_EQ(InvNotes().back().code, INV_SLOT_NOTIFY_DRAG_END);
}

TEST_F(InvSlotTest, IconStyleFollowsFlagsHighlightTradeMarkAndCell)
{
    struct Row {
        uint32_t flags;
        bool highlight, trade;
        uint32_t cell;
        bool empty;
        uint32_t style;
    };
    // The highlight gives the same 0x800 as flag 0x400. The trade mark and flag 0x1000 both win
    // over the empty cell's style: 0x1008 on empty cell 13 gives 0x1000, where 0x8 alone gives
    // 0x6. Cells 13 and 16 give 0x3 when occupied, and cell 10 gives 0x1 only when empty.
    const Row rows[] = {
        {0, false, false, 15, false, 0},
        {0x20 | 0x40, false, false, 15, false, 0xC0},
        {0x800, false, false, 15, false, 0x20},
        {0x80, false, false, 15, false, 0x100},
        {0x400, false, false, 15, false, 0x800},
        {0, true, false, 15, false, 0x800},
        {0, false, true, 13, true, 0x1000},
        {0x1008, false, false, 13, true, 0x1000},
        {0x8, false, false, 13, true, 0x6},
        {0, false, false, 13, false, 0x3},
        {0, false, false, 16, false, 0x3},
        {0, false, false, 10, true, 0x1},
        {0, false, false, 10, false, 0},
        {0, false, false, 15, true, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.flags << " " << r.highlight << r.trade << " " << r.cell);
        EXPECT_EQ(InvSlotIconStyle(r.flags, r.highlight, r.trade, r.cell, r.empty), r.style);
    }
}

} // namespace
