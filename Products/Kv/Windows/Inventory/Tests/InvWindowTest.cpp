// The inventory window and its equipment panel on the UI kit, with the item
// client, roster, doll and guild as the inventory kit's fakes: the
// equipment positions' items, flags and cells for the player and a hero,
// the cape by guild status, equipping by drop, and the window's open bag
// (preference, bag bar, keys, drag hover, restriction, broadcasts), its
// accepting stored gold and its stack from the top edge down.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Inventory/InvBag.h"
#include "Products/Kv/Windows/Inventory/InvSlot.h"
#include "Products/Kv/Windows/Inventory/InvWindows.h"
#include "Products/Kv/Windows/Inventory/Tests/InvTestSupport.h"

namespace {

// What the recorder pushed on a frame heard: control message -> last argument.
std::map<HFrame, std::map<uint32_t, uintptr_t>> g_heardBy;

// Added to a frame with FrAddProc, this keeps the argument of the newest control message by frame
// and message, then passes the record on, so listening does not replace the frame's own handling.
// Arguments are stored as raw values and not followed, so a pointer argument would be kept as an
// address.
uint32_t InvWindowTestRecorder(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    // The range is half open: FR_MSG_CONTROL is recorded, FR_MSG_UI is not. A repeated message
    // overwrites its earlier argument, so the tests see the final state and not the number of
    // sends.
    if (record->message >= FR_MSG_CONTROL && record->message < FR_MSG_UI)
        g_heardBy[record->frame][record->message] = arg;
    return FrCallBaseProc(record, arg, out);
}

// The game view's side: answers whether bags are restricted, records the
// window's notifications.
uint32_t g_restricted = 0;
std::vector<std::pair<uint32_t, uintptr_t>> g_viewNotes;
uint32_t InvWindowTestViewProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* note = reinterpret_cast<const FrNotifyRecord*>(arg);
        // This notification is a question: its data points at the asker's 32-bit word, which
        // receives the answer. Returning here keeps it out of g_viewNotes, so the exact lists the
        // tests compare hold no such queries.
        if (note->code == INV_WINDOW_NOTIFY_RESTRICTED) {
            *reinterpret_cast<uint32_t*>(note->data) = g_restricted;
            return 0;
        }
        // Codes below FR_NOTIFY_CONTROL are left out of the list but still passed on. Order of
        // arrival is kept, and the bag bar test relies on it.
        if (note->code >= FR_NOTIFY_CONTROL)
            g_viewNotes.push_back({note->code, note->arg});
    }
    return FrCallBaseProc(record, arg, out);
}

class InvWindowTest : public InvTest {
protected:
    void SetUp() override
    {
        InvTest::SetUp();
        // The recordings are globals that outlive a fixture, so each test has to start by emptying
        // them.
        g_heardBy.clear();
        g_viewNotes.clear();
        g_restricted = 0;
        WinKit().playerAgent = 42;
        // Agent to inventory key: the player 42 has 700 and the hero 50 has 701. The scripted
        // equipment and the broadcasts below use these keys, not the agents.
        WinKit().inventories = {{42, 700}, {50, 701}};
        InvKit().heroes = {50};
        InvKit().rosterAgent = 42;
        PrefInitialize();
        // The preference holds the bag number plus one: a stored 2 opens bag 1, and opening bag 2
        // stores 3. Zero therefore names no bag.
        PrefSetValue(INV_PREF_OPEN_BAG, 0);
    }
    void TearDown() override
    {
        // Reset before the base fixture is torn down, so a bag remembered by one test does not
        // carry over to the next.
        PrefSetValue(INV_PREF_OPEN_BAG, 0);
        InvTest::TearDown();
    }
    HFrame MakePanel()
    {
        // The child id 20 given here is the first number of the notes that the button test expects
        // from the panel.
        panel = FrCreate(parent, 0, 20, InvEquipmentProc, 0, u"Equipment");
        // The recorders go on after FrCreate has returned, so what the panel sends its children
        // while being created is not recorded. Ids in the range without a frame are skipped.
        for (int32_t id = INV_EQUIP_FIRST_SLOT; id <= INV_EQUIP_CAPE; ++id)
            if (const HFrame child = FrGetChildById(panel, id))
                FrAddProc(child, InvWindowTestRecorder, 0);
        return panel;
    }
    // Both lookups insert when nothing is found, so a message that was not heard reads as 0, just
    // like one sent with argument 0.
    uintptr_t Heard(int32_t id, uint32_t message) { return g_heardBy[FrGetChildById(panel, id)][message]; }
    // Item, flags and cell of position n as last sent.
    std::vector<uint32_t> Position(uint32_t n)
    {
        const int32_t id = INV_EQUIP_FIRST_SLOT + int32_t(n);
        return {uint32_t(Heard(id, INV_SLOT_MSG_ITEM)), uint32_t(Heard(id, INV_SLOT_MSG_FLAGS)),
                uint32_t(Heard(id, INV_SLOT_MSG_CELL))};
    }
    bool Shown(int32_t id) { return FrIsShown(FrGetChildById(panel, id)) != 0; }

    HFrame MakeWindow()
    {
        // The window is made as a child of this frame so that its notifications and its
        // restriction query reach InvWindowTestViewProc.
        view = FrCreate(root, 0, 4, InvWindowTestViewProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {float(kWidth), float(kHeight)};
        FrSetPos(view, pos, size);
        window = FrCreate(view, 0, 1, InventoryWindowProc, 0, u"Inventory");
        // Added after the window exists, so a highlight sent to the bar during creation is missed;
        // Highlighted() is meaningful once a later switch has happened.
        FrAddProc(FrGetChildById(window, INV_WINDOW_BAR), InvWindowTestRecorder, 0);
        Place();
        return window;
    }
    void Place()
    {
        float size[2] = {};
        const float open[2] = {float(kWidth), float(kHeight)};
        FrMeasure(window, open, size);
        // y grows upward, so the window's bottom is set to leave its top edge 10 below the view's
        // top. In a view 768 high, a window measured at 300 gets y 458 and its top at 758.
        const float pos[2] = {10, float(kHeight) - 10 - size[1]};
        FrSetPos(window, pos, size);
        Step();
    }
    // The bag panels 0-4 that exist, and those shown.
    std::string Panels()
    {
        std::string text;
        // The bag number is also the panel's child id. A hidden panel gets an h, so "0h 1 " means
        // bag 0 exists but is hidden and bag 1 is shown; an empty string means no panel exists.
        for (int32_t bag = 0; bag < 5; ++bag)
            if (const HFrame p = FrGetChildById(window, bag))
                text += std::to_string(bag) + (FrIsShown(p) != 0 ? "" : "h") + " ";
        return text;
    }
    uint32_t Highlighted() { return uint32_t(g_heardBy[FrGetChildById(window, INV_WINDOW_BAR)][INV_BAGS_MSG_OPEN]); }
    void Key(uint32_t code, uint32_t action)
    {
        // The map is indexed by key code and holds the action, so code must be below FR_KEY_SLOTS.
        // Setting it replaces the earlier map, leaving this one key bound.
        uint32_t map[FR_KEY_SLOTS] = {};
        map[code] = action;
        FrKeyMapSet(FR_KEY_SLOTS, map);
        const uint32_t data[3] = {code, 0, 0};
        int32_t consumed = 0;
        const EvtEvent event = {EVT_ORIGIN_LIVE, EVT_KEY_DOWN, sizeof data, &consumed, nullptr};
        FrKeyOnEvent(&event, data);
        Step();
    }
    void Bags()
    {
        // Bag 3 is left out of both maps on purpose: it is the bag without a bag item that the
        // tests try to open.
        InvKit().bagItems = {{0, 500}, {1, 501}, {2, 502}, {4, 504}};
        InvKit().bags = {{0, {0, 0, 0}}, {1, {0, 0}}, {2, {0}}, {4, {0}}};
    }

    HFrame panel = 0, view = 0, window = 0;
};

TEST_F(InvWindowTest, PositionsShowItemsFlagsAndCellsForThePlayerAndLockArmourForAHero)
{
    // Each entry is {inventory key, position} to {item, in effect}. Item 910 sits under the hero's
    // key 701, so position 2 must look empty while the panel shows the player.
    WinKit().equippedAt = {{{700, 0}, {900, 1}}, {{700, 1}, {901, 0}}, {{700, 4}, {904, 1}}, {{701, 2}, {910, 1}}};
    MakePanel();
    FrSendMsg(panel, INV_EQUIP_MSG_AGENT, 42, nullptr);
    // {item, flags, cell}: not in effect 0x8, hands 0x80, occupied cell 16, else the position's own.
    const std::vector<std::vector<uint32_t>> player = {{900, 0x80, 16}, {901, 0x88, 16}, {0, 0, 1}, {0, 0, 3},
                                                       {904, 0, 16},    {0, 0, 5},       {0, 0, 2}, {0, 0, 14},
                                                       {0, 0, 9}};
    // Position 1 shows how flags combine: it is a hand position (0x80) and item 901 is not in
    // effect (0x8), giving 0x88 with the occupied cell 16. Position 2 is empty for the player,
    // giving no flags and its own cell 1.
    for (uint32_t n = 0; n < INV_EQUIP_POSITIONS; ++n)
        EXPECT_EQ(Position(n), player[n]) << n;
    EXPECT_EQ(FrGetUserValue(FrGetChildById(panel, INV_EQUIP_BACKGROUND)), INV_EQUIP_ART_OWN);
    EXPECT_EQ(InvKitCalls("doll"), std::vector<std::string>{"doll 42"});

    FrSendMsg(panel, INV_EQUIP_MSG_AGENT, 50, nullptr);
    // The player's item 900 must be gone, since key 701 has nothing at position 0. The hand keeps
    // 0x80 without the lock bit 0x100, and the cell falls back to 6.
    EXPECT_EQ(Position(0), (std::vector<uint32_t>{0, 0x80, 6}));
    EXPECT_EQ(Position(2), (std::vector<uint32_t>{910, 0x100, 16})) << "a hero's armour is locked";
    for (uint32_t n = 3; n < INV_EQUIP_POSITIONS; ++n)
        EXPECT_EQ(Position(n)[1], 0x100u) << n;
    EXPECT_EQ(FrGetUserValue(FrGetChildById(panel, INV_EQUIP_BACKGROUND)), INV_EQUIP_ART_HERO);
    for (const int32_t id : {1, 10, 11, 13, 15, 17, 18, 19, 20})
        EXPECT_FALSE(Shown(id)) << id;
    for (const int32_t id : {2, 3, 4, 5, 6, 7, 8, 9})
        EXPECT_TRUE(Shown(id)) << id;

    // Back to the player: the costume positions and lists return (the cape's
    // list only with a guild of status 20 or more).
    FrSendMsg(panel, INV_EQUIP_MSG_AGENT, 42, nullptr);
    for (const int32_t id : {1, 10, 11, 13, 15, 18, 19, 20})
        EXPECT_TRUE(Shown(id)) << id;
    EXPECT_FALSE(Shown(17));
}

TEST_F(InvWindowTest, CapeFollowsTheGuildStatusAndDropsEquipUnlessAlreadyThere)
{
    // 19 and 20 are the two sides of the limit: at 19 the cape has cell 17 and no visibility list,
    // at 20 it has cell 18 and the list.
    InvKit().guildStatus = 19;
    WinKit().equippedAt = {{{700, 0}, {900, 1}}};
    MakePanel();
    FrSendMsg(panel, INV_EQUIP_MSG_AGENT, 42, nullptr);
    // The kit has no forms: the panel and its cape are placed here.
    const HFrame cape = FrGetChildById(panel, INV_EQUIP_CAPE);
    const float panelPos[2] = {10, 10}, panelSize[2] = {240, 312}, capePos[2] = {100, 100}, capeSize[2] = {39, 48};
    FrSetPos(panel, panelPos, panelSize);
    FrSetPos(cape, capePos, capeSize);
    Step();
    // Copies the encoded text into a string so that tips are compared by content and not by
    // address.
    const auto text = [](uint32_t id) {
        const EncodedText t = TextEncodeId(id);
        return std::u16string(t, t + TextLength(t));
    };
    EXPECT_EQ(Heard(INV_EQUIP_CAPE, INV_SLOT_MSG_CELL), 17u);
    EXPECT_FALSE(Shown(INV_EQUIP_FIRST_VISIBILITY));
    EXPECT_EQ(ShownTip(cape), text(805));
    // The answer changes before either broadcast. Guild 5 must leave the old cell in place
    // although the new status could already be read; guild 77, the own one, makes the panel read
    // it.
    InvKit().guildStatus = 20;
    const uint32_t other[1] = {5};
    FrBroadcastMsg(0x100000D4, other, nullptr);
    EXPECT_EQ(Heard(INV_EQUIP_CAPE, INV_SLOT_MSG_CELL), 17u) << "another guild's change";
    const uint32_t own[1] = {77};
    FrBroadcastMsg(0x100000D4, own, nullptr);
    EXPECT_EQ(Heard(INV_EQUIP_CAPE, INV_SLOT_MSG_CELL), 18u);
    EXPECT_TRUE(Shown(INV_EQUIP_FIRST_VISIBILITY));
    EXPECT_EQ(ShownTip(cape), text(804));

    // A class-matching item dropped on a position (the slot's code 11).
    const HFrame hand = FrGetChildById(panel, INV_EQUIP_FIRST_SLOT);
    FrNotifyParent(hand, INV_SLOT_NOTIFY_EQUIP, 900, 0);
    EXPECT_TRUE(InvHeardMsgs().empty()) << "the item is already there";
    // Item 955 is not at the position, so the panel sends an equip request carrying the item and
    // the agent it is showing, 42.
    FrNotifyParent(hand, INV_SLOT_NOTIFY_EQUIP, 955, 0);
    EXPECT_EQ(InvHeardMsgs(), (std::vector<InvHeard>{{INV_UI_EQUIP, {955, 42}}}));

    // The item client's change of one item refreshes the positions it is or was in.
    WinKit().equippedAt = {{{700, 4}, {900, 1}}};
    // The words are the inventory key and the item. The scripted equipment has to change first,
    // because the panel asks for it again when it hears the broadcast.
    const uint32_t moved[2] = {700, 900};
    FrBroadcastMsg(0x100000EF, moved, nullptr);
    // Position 0, where 900 was, must be cleared as well as position 4 filled; refreshing the new
    // place alone would show the item twice.
    EXPECT_EQ(Position(0), (std::vector<uint32_t>{0, 0x80, 6}));
    EXPECT_EQ(Position(4), (std::vector<uint32_t>{900, 0, 16}));
}

TEST_F(InvWindowTest, ButtonsNotifyTheWindowAndOnlyAPvpCharacterInTownGetsTheItemButton)
{
    MakePanel();
    EXPECT_EQ(FrGetChildById(panel, INV_EQUIP_PVP_BUTTON), 0u);
    EXPECT_NE(FrTestStyle(FrGetChildById(panel, INV_EQUIP_SAVE_LOAD), 1), 0u) << "not a PvP character";
    FrSendMsg(FrGetChildById(panel, INV_EQUIP_SETS_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(InvNotes(), (std::vector<InvNote>{{20, 6, {0}}}));
    // The button is decided when the panel is created, so each combination of character and
    // instance type needs a new panel.
    FrDestroy(panel);

    InvKit().pvpCharacter = 1;
    UiKitMap().instanceType = 1;
    MakePanel();
    EXPECT_EQ(FrGetChildById(panel, INV_EQUIP_PVP_BUTTON), 0u) << "outside a town";
    EXPECT_EQ(FrTestStyle(FrGetChildById(panel, INV_EQUIP_SAVE_LOAD), 1), 0u);
    FrDestroy(panel);
    UiKitMap().instanceType = 0;
    MakePanel();
    ASSERT_NE(FrGetChildById(panel, INV_EQUIP_PVP_BUTTON), 0u);
    // Drops the note left by the sets button, so the comparison sees the second click alone.
    InvNotes().clear();
    FrSendMsg(FrGetChildById(panel, INV_EQUIP_PVP_BUTTON), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(InvNotes(), (std::vector<InvNote>{{20, 7, {0}}}));
}

TEST_F(InvWindowTest, TheRememberedBagOpensAndTheBagBarSwitchesIt)
{
    Bags();
    PrefSetValue(INV_PREF_OPEN_BAG, 2);
    MakeWindow();
    EXPECT_EQ(Panels(), "1 ");
    // Opening the remembered bag at creation reports it as opened but not as chosen, unlike a
    // switch through the bag bar.
    EXPECT_EQ(g_viewNotes, (std::vector<std::pair<uint32_t, uintptr_t>>{{INV_WINDOW_NOTIFY_OPENED, 1}}));
    const HFrame bar = FrGetChildById(window, INV_WINDOW_BAR);

    FrNotifyParent(bar, INV_BAGS_NOTIFY_TOGGLE, 1, 0);
    EXPECT_EQ(Panels(), "1 ") << "a click on the open bag keeps it";
    FrNotifyParent(bar, INV_BAGS_NOTIFY_TOGGLE, 2, 0);
    EXPECT_EQ(Panels(), "2 ");
    EXPECT_EQ(Highlighted(), 2u);
    EXPECT_EQ(PrefGetValue(INV_PREF_OPEN_BAG), 3u);
    EXPECT_EQ(g_viewNotes.back(), (std::pair<uint32_t, uintptr_t>{INV_WINDOW_NOTIFY_OPENED, 2}));
    // The chosen notification comes just before the opened one, hence the second entry from the
    // end.
    EXPECT_EQ(g_viewNotes[g_viewNotes.size() - 2].first, INV_WINDOW_NOTIFY_CHOSEN);
    g_viewNotes.clear();
    FrNotifyParent(bar, INV_BAGS_NOTIFY_TOGGLE, 4, 0);
    EXPECT_EQ(g_viewNotes, (std::vector<std::pair<uint32_t, uintptr_t>>{{INV_WINDOW_NOTIFY_OPENED, 4}}))
        << "the equipment pack is opened without the chosen notification";
    FrNotifyParent(bar, INV_BAGS_NOTIFY_TOGGLE, 3, 0);
    EXPECT_EQ(Panels(), "") << "a bag without bag item closes the open bag";
    EXPECT_EQ(Highlighted(), INV_NO_BAG);

    // Keys 178-181 open bags 0-3 when formed.
    g_viewNotes.clear();
    Key(50, 178);
    EXPECT_EQ(Panels(), "0 ");
    EXPECT_EQ(g_viewNotes, (std::vector<std::pair<uint32_t, uintptr_t>>{{INV_WINDOW_NOTIFY_CHOSEN, 0},
                                                                         {INV_WINDOW_NOTIFY_OPENED, 0}}));
    // Action 181 stands for bag 3 (181 - 178). Unlike a click on that bag in the bar, the key
    // leaves the open bag alone.
    Key(51, 181);
    EXPECT_EQ(Panels(), "0 ") << "bag 3 is not formed";

    // Messages 66 and 67; the broadcasts naming the open bag close it.
    FrSendMsg(window, INV_WINDOW_MSG_TOGGLE, 0, nullptr);
    EXPECT_EQ(Panels(), "");
    FrSendMsg(window, INV_WINDOW_MSG_OPEN, 2, nullptr);
    EXPECT_EQ(Panels(), "2 ");
    // The words are the inventory key and the two bags swapped; bag 2 is open and named, so it
    // closes.
    const uint32_t swapped[3] = {700, 1, 2};
    FrBroadcastMsg(INV_UI_BAGS_SWAPPED, swapped, nullptr);
    EXPECT_EQ(Panels(), "");
    // Closing by the broadcast left the preference at 3, so reopening finds bag 2 again.
    FrSendMsg(window, INV_WINDOW_MSG_REOPEN, 0, nullptr);
    EXPECT_EQ(Panels(), "2 ") << "the remembered bag";
    const uint32_t removed[2] = {700, 1};
    FrBroadcastMsg(INV_UI_BAG_REMOVED, removed, nullptr);
    EXPECT_EQ(Panels(), "2 ") << "another bag";
    FrSendMsg(window, INV_WINDOW_MSG_PACK, 0, nullptr);
    EXPECT_EQ(Panels(), "4 ");
}

TEST_F(InvWindowTest, HoveringADragSwitchesTheBagKeepingTheSourceUntilTheDragEnds)
{
    Bags();
    PrefSetValue(INV_PREF_OPEN_BAG, 1);
    MakeWindow();
    ASSERT_EQ(Panels(), "0 ");
    const HFrame bar = FrGetChildById(window, INV_WINDOW_BAR);
    FrNotifyParent(bar, INV_BAGS_NOTIFY_OPEN, 0, 0);
    FrNotifyParent(bar, INV_BAGS_NOTIFY_OPEN, 3, 0);
    EXPECT_EQ(Panels(), "0 ") << "the open bag and a bag without bag item";
    // The source panel is hidden rather than destroyed, because the drag still belongs to it.
    FrNotifyParent(bar, INV_BAGS_NOTIFY_OPEN, 1, 0);
    EXPECT_EQ(Panels(), "0h 1 ");
    EXPECT_EQ(Highlighted(), 1u);
    // The notification comes from the source panel itself, so destroying it at once would pull the
    // frame away during its own call. The removal waits for the next step.
    FrNotifyParent(FrGetChildById(window, 0), INV_BAG_NOTIFY_DRAG_END, 0, 0);
    EXPECT_EQ(Panels(), "0h 1 ") << "the source is still inside its drag end";
    Step();
    EXPECT_EQ(Panels(), "1 ") << "the drag ended: the hidden panel goes";

    g_restricted = 1;
    FrNotifyParent(bar, INV_BAGS_NOTIFY_OPEN, 2, 0);
    FrSendMsg(window, INV_WINDOW_MSG_OPEN, 2, nullptr);
    // Bag 1 is open, so without the restriction this toggle would close it.
    FrSendMsg(window, INV_WINDOW_MSG_TOGGLE, 1, nullptr);
    EXPECT_EQ(Panels(), "1 ") << "restricted: no hover, 66 or 67";
}

TEST_F(InvWindowTest, RestrictedCreationOpensThePackOnlyStoredGoldIsAcceptedAndTheTitleNamesTheAgent)
{
    Bags();
    // Must be set before MakeWindow, since the window asks during creation. The preference of 2
    // would otherwise open bag 1.
    g_restricted = 1;
    PrefSetValue(INV_PREF_OPEN_BAG, 2);
    MakeWindow();
    EXPECT_EQ(Panels(), "4 ");
    float c[2];
    Centre(window, c);
    // The two drags differ in their first argument alone: 4 is accepted with the answer 5, 3 is
    // refused with 0. Each is ended before the next begins.
    EXPECT_EQ(DragOver(4, 0, c[0], c[1]), 5u);
    FrEndDrag();
    EXPECT_EQ(DragOver(3, 0, c[0], c[1]), 0u);
    FrEndDrag();
    // Text 51772 with text 849 (word 0451) and the agent's name (string 8 with "Own").
    const auto title = [this] {
        const std::u16string t = FrGetTitle(window);
        // Narrows each UTF-16 unit to a char, which keeps the text intact as long as the title is
        // ASCII, as the expected ones are.
        return std::string(t.begin(), t.end());
    };
    EXPECT_EQ(title(), "T51772{010a 0451 0001 010b 0108 0107 004f 0077 006e 0001 0001}");
    // The roster selector chose a hero: the panel shows it and the title names it.
    FrNotifyParent(FrGetChildById(window, INV_WINDOW_ROSTER), 6, 50, 0);
    // The name's words changed from 004f 0077 006e, "Own", to 0048 0065 0072 006f, "Hero"; the
    // rest of the title is the same.
    EXPECT_EQ(title(), "T51772{010a 0451 0001 010b 0108 0107 0048 0065 0072 006f 0001 0001}");
    const HFrame equipment = FrGetChildById(window, INV_WINDOW_EQUIPMENT);
    EXPECT_EQ(FrGetUserValue(FrGetChildById(equipment, INV_EQUIP_BACKGROUND)), INV_EQUIP_ART_HERO);
}

TEST_F(InvWindowTest, TheStackRunsFromTheTopEdgeDown)
{
    Bags();
    PrefSetValue(INV_PREF_OPEN_BAG, 1);
    MakeWindow();
    // The last entry, 0, is the panel of bag 0, which the preference of 1 opened.
    const int32_t order[] = {INV_WINDOW_ROSTER, INV_WINDOW_DIVIDER, INV_WINDOW_EQUIPMENT, INV_WINDOW_BAR, 0};
    // In these rectangles index 1 is the bottom and index 3 the top. The extra unit gives the
    // first frame a little room at the window's top edge.
    float lastBottom = FrResolve(window)->rect.client[3] + 1;
    for (const int32_t id : order) {
        const float* r = FrResolve(FrGetChildById(window, id))->rect.client;
        EXPECT_LE(r[3], lastBottom) << id;
        // Each frame's bottom becomes the ceiling for the next, so the loop checks for overlap and
        // order but accepts gaps; the exact gaps are checked below.
        lastBottom = r[1];
    }
    const float* bar = FrResolve(FrGetChildById(window, INV_WINDOW_BAR))->rect.client;
    const float* bag = FrResolve(FrGetChildById(window, 0))->rect.client;
    // The upper frame's bottom less the lower frame's top: a bar ending at 100 needs the bag's top
    // at 92.
    EXPECT_FLOAT_EQ(bar[1] - bag[3], 8.0f) << "an 8-unit gap above the open bag";
    const float* equipment = FrResolve(FrGetChildById(window, INV_WINDOW_EQUIPMENT))->rect.client;
    EXPECT_FLOAT_EQ(equipment[1] - bar[3], 5.0f);
    // The frames as placed (the divider draws its line inside insets).
    const auto outer = [this](int32_t id) { return FrResolve(FrGetChildById(window, id))->rect.outer; };
    EXPECT_FLOAT_EQ(outer(INV_WINDOW_ROSTER)[1] - outer(INV_WINDOW_DIVIDER)[3], 2.0f) << "a 2-unit gap below the roster";
    EXPECT_FLOAT_EQ(outer(INV_WINDOW_DIVIDER)[1], outer(INV_WINDOW_EQUIPMENT)[3]) << "the divider sits on the equipment panel";
}

} // namespace
