// The PvP item creation window and its lists on the UI kit with scripted
// tables: the type fit and the equipment record's pick as tables; the base
// and upgrade filters, the orders and the hero's list through real lists;
// the window's dye sharing, the agent's button, the equipment tab, and the
// creation request with its two confirmations.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/Windows/Compete/PvpItemCreate.h"
#include "Products/Kv/Windows/Compete/PvpItemList.h"
#include "Products/Kv/Windows/Compete/Tests/AtnKit.h"
#include "Products/Kv/Windows/Compete/Tests/PvpKit.h"
#include "Products/Kv/Windows/Controls/GmCtlColorPick.h"
#include "Products/Kv/Windows/Kit/WinKit.h"

namespace pvp_item_test {

// The four values differ, so an agent id used where an inventory id belongs finds no match in the
// kits' tables.
constexpr uint32_t kPlayer = 10, kHero = 20, kOwnInventory = 1, kHeroInventory = 2;

// Tests fill the kit tables first and build frames afterwards, because a list takes its entries
// from the tables as they stand when it is made. Setup gives both agents an inventory and a
// profession, with the player as the current agent in both kits.
class PvpItemTest : public AtnTest {
protected:
    void SetUp() override
    {
        // The base comes first and both kits are emptied before they are filled, so nothing
        // scripted by an earlier test is left in the tables.
        AtnTest::SetUp();
        PvpKitReset();
        WinKitReset();
        WinKit().playerAgent = kPlayer;
        WinKit().inventories = {{kPlayer, kOwnInventory}, {kHero, kHeroInventory}};
        PvpKit().agent = kPlayer;
        // Profession 4 for the player and 2 for the hero are the same numbers the tests pass in
        // the list configurations. Items and upgrades scripted with profession 11 fit either.
        PvpKit().professions = {{kPlayer, 4}, {kHero, 2}};
    }
    void TearDown() override
    {
        // The kits are reset last, so the scripted tables still stand while the base tears down.
        AtnTest::TearDown();
        PvpKitReset();
        WinKitReset();
    }

    // Builds a list in two steps: creation fixes the agent, mask and upgrade flag, then the
    // configure message supplies kind, type, profession and slot. Both structures go as plain
    // addresses, and desc dies on return while config is usually the caller's temporary, so a list
    // must not keep either pointer.
    HFrame MakeList(uint32_t mask, uint32_t upgrade, const PvpListConfig& config)
    {
        const PvpListCreate desc = {config.agent, mask, upgrade};
        const HFrame list = Make(PvpItemListProc, 300, 400, reinterpret_cast<uintptr_t>(&desc));
        FrSendMsg(list, PVP_LIST_MSG_CONFIGURE, reinterpret_cast<uintptr_t>(&config), nullptr);
        return list;
    }

    // The entries' ids in the list's order, and which are shown.
    static std::vector<uint32_t> Order(HFrame list, bool shownOnly = true)
    {
        const HFrame content = CtlViewGetContent(FrGetChildById(list, PVP_LIST_VIEW));
        std::vector<uint32_t> ids;
        // Walks the siblings by creation links, so an expected order such as 0, 2, 3, 4, 1 holds
        // only if that chain follows the list's sorting.
        for (HFrame e = FrGetRelated(content, FR_REL_FIRST_CREATED, 0); e != 0; e = FrGetRelated(content, FR_REL_NEXT_CREATED, e)) {
            uint32_t shown = 0;
            // The content frame is asked by child id. Starting from 0 makes an entry count as
            // hidden if the query goes unanswered.
            FrSendMsg(content, CTL_FRAMELIST_MSG_IS_SHOWN, uint32_t(FrGetChildId(e)), &shown);
            if (shown != 0 || !shownOnly) ids.push_back(uint32_t(FrGetChildId(e)));
        }
        return ids;
    }

    // One bit per upgrade in 32-bit words: upgrade 6 sets bit 6 of word 0, and upgrade 40 would
    // set bit 8 of word 1. The id must lie within the table.
    static void Unlock(uint32_t upgrade) { PvpKit().unlocked[upgrade / 32] |= 1u << (upgrade % 32); }
};

TEST_F(PvpItemTest, UpgradeTypeFitTable)
{
    // The four sets share no type, so the order of the branches below does not affect the result.
    // A type in none of them accepts only its own number.
    const std::set<uint32_t> weapons = {2, 5, 15, 27, 32, 35, 36}, armour = {4, 7, 13, 16, 19}, foci = {12, 24, 39},
                             twoHand = {22, 26};
    // Tries all 47 by 47 pairs, so the refusals are checked as well as the fits.
    for (uint32_t t = 0; t <= 46; ++t)
        for (uint32_t u = 0; u <= 46; ++u) {
            // Equality is only the default. A type found in a set has it replaced, so list type 2
            // takes 37, 38 and 40 but not 2 itself. List type 46 accepts everything, while upgrade
            // type 46 fits no other list type.
            bool fits = u == t;
            if (t == 46) fits = true;
            else if (weapons.count(t)) fits = u == 37 || u == 38 || u == 40;
            else if (armour.count(t)) fits = u == 0;
            else if (foci.count(t)) fits = u == 39 || u == 40;
            else if (twoHand.count(t)) fits = u == 37 || u == 40 || u == 41;
            EXPECT_EQ(PvpUpgradeFits(t, u), fits) << "list type " << t << " upgrade type " << u;
        }
}

TEST_F(PvpItemTest, EquipmentRecordPicksTheFirstFittingEntryAndSkipsIdsBeyondTheTables)
{
    PvpKitItem(5, 16, 11);    // kind 3 (slot 4)
    PvpKitItem(6, 7, 11);     // kind 4 (slot 2)
    struct Case {
        const char* what;
        std::vector<std::vector<uint32_t>> entries;
        uint32_t kind;
        // Index of the chosen entry within the record, or -1 when none applies.
        int32_t picked;
    };
    // Each entry begins with slot, item, upgrade count and then the upgrades. Kind 3 wants slot 4,
    // so in the first case entry 0 (slot 2) is passed and entry 1 is picked. Item 0 needs no kind
    // check. An id past its table disqualifies the whole entry, and the search goes on to the
    // next.
    const Case cases[] = {
        {"the slot's entry of the kind", {{2, 6, 0}, {4, 5, 1, 7}}, 3, 1},
        {"an entry without item applies", {{4, 0, 2, 7, 8}}, 3, 0},
        {"another kind's item in the slot is passed over", {{4, 6, 0}, {4, 5, 0}}, 3, 1},
        {"an item beyond 339 is skipped", {{4, 340, 0}, {4, 5, 0}}, 3, 1},
        {"an upgrade beyond 389 is skipped", {{4, 5, 1, 390}, {4, 0, 0}}, 3, 1},
        {"nothing for the slot", {{2, 6, 0}}, 3, -1},
        {"a count beyond seven reads seven entries", {{0, 0, 0}}, 7, -1},
    };
    for (const Case& c : cases) {
        // Fifty words are the count plus seven entries of seven words. Zeroing them gives short
        // entries clean trailing words.
        uint32_t record[50] = {};
        record[0] = uint32_t(c.entries.size());
        // The count is chosen by the wording of the case, so rewording that text changes what is
        // tested. With 1000 entries claimed, a loop without the limit of seven would run past the
        // array. The zeroed entries name slot 0, which is not kind 7's, so the answer is -1.
        if (std::string(c.what).find("beyond seven") != std::string::npos) record[0] = 1000;
        // Word k of entry i lands at 1 + 7i + k, so entry 1 starts at record[8].
        for (size_t i = 0; i < c.entries.size(); ++i)
            for (size_t k = 0; k < c.entries[i].size(); ++k) record[1 + i * 7 + k] = c.entries[i][k];
        EXPECT_EQ(PvpEquipRecordPick(record, c.kind), c.picked) << c.what;
    }
}

TEST_F(PvpItemTest, BaseListForKindThreeListsOnlyItsTypeProfessionAndOpenChapters)
{
    // Bits 0 and 2 are set: chapters 0 and 2 are open and chapter 1 is closed.
    PvpKit().chapters = 0b101;
    PvpKitItem(1, 16, 4);          // listed
    PvpKitItem(2, 16, 11);         // listed: any profession
    PvpKitItem(3, 16, 5);          // another profession
    PvpKitItem(4, 7, 4);           // another type (slot 2)
    PvpKitItem(5, 16, 4, 1);       // chapter 1 closed
    PvpKitItem(6, 16, 4, 2);       // chapter 2 open
    PvpKitItem(7, 19, 11);         // type 19 is kind 6
    // The configuration reads agent, kind 3, list type 46 (any), profession 4, slot 4.
    const HFrame list = MakeList(PVP_MASK_ALL, 0, {kPlayer, 3, 46, 4, 4});
    // The held-item entry (empty slot) first, then the listed items by id.
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{0, 1, 2, 6}));
}

TEST_F(PvpItemTest, BaseOrderPutsTheHeldItemFirstThenMetRequirementsThenIds)
{
    for (uint32_t id = 1; id <= 4; ++id) PvpKitItem(id, 16, 11);
    // Item 1 asks for 9 in attribute 7 and item 3 asks for 5. The player has 6, so only item 1
    // falls short. Items 2 and 4 have no requirement and count as met, which leaves item 1 last
    // despite its lowest id.
    PvpKit().requirements = {{1, {7, 9}}, {3, {7, 5}}};
    PvpKit().attributes = {{{kPlayer, 7}, 6}};      // meets item 3's, not item 1's
    const HFrame list = MakeList(PVP_MASK_ALL, 0, {kPlayer, 3, 46, 4, 4});
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{0, 2, 3, 4, 1}));
}

TEST_F(PvpItemTest, UpgradeListOfTypeAnyListsEveryPresentUnhiddenUpgradeOfItsMaskUnlockedFirst)
{
    // The last number is the sort key and runs against the ids, so an order by id would fail.
    // Upgrade 3 is dropped by its hidden flag and upgrade 4 by its mask, although 4 has the lowest
    // key of all.
    PvpKitUpgrade(1, 37, PVP_MASK_UPGRADE_A, 11, 50);
    PvpKitUpgrade(2, 0, PVP_MASK_UPGRADE_A, 11, 10);
    PvpKitUpgrade(3, 41, PVP_MASK_UPGRADE_A, 11, 30, PVP_UPGRADE_HIDDEN);
    PvpKitUpgrade(4, 39, PVP_MASK_UPGRADE_B, 11, 5);
    PvpKitUpgrade(5, 26, PVP_MASK_UPGRADE_A, 11, 20);
    PvpKitUpgrade(6, 40, PVP_MASK_UPGRADE_A, 11, 40);
    // The lock state outranks the key: 6 and 1 lead although their keys, 40 and 50, are the
    // highest among the listed upgrades.
    Unlock(6);
    Unlock(1);
    const HFrame list = MakeList(PVP_MASK_UPGRADE_A, 1, {kPlayer, 0, 46, 4, 0});
    // Unlocked 6 (40) and 1 (50), then locked 2 (10) and 5 (20).
    EXPECT_EQ(Order(list), (std::vector<uint32_t>{6, 1, 2, 5}));
    EXPECT_EQ(PvpUpgradeIsLocked(1), 0u);
    EXPECT_EQ(PvpUpgradeIsLocked(2), 1u);

    // A list whose type nothing fits gets the entry 0.
    const HFrame none = MakeList(PVP_MASK_UPGRADE_B, 1, {kPlayer, 0, 16, 4, 4});
    EXPECT_EQ(Order(none), (std::vector<uint32_t>{0}));
}

TEST_F(PvpItemTest, AHerosListForKindFiveShowsOnlyTheHeldItem)
{
    PvpKitItem(1, 13, 11);
    WinKit().items[500] = WinKitItem{1, 0, 0, 13, 0, 0};
    // Slot 6 is the slot of kind 5. The worn item appears as entry 0, not under its base id 1.
    WinKit().equippedAt[{kHeroInventory, 6}] = {500, 1};
    const HFrame list = MakeList(PVP_MASK_ALL, 0, {kHero, 5, 46, 2, 6});
    // Hidden entries are included here, which shows that item 1 was never created for the hero
    // rather than merely filtered from view.
    EXPECT_EQ(Order(list, false), (std::vector<uint32_t>{0}));
    // The same kind for the player lists the item too.
    const HFrame own = MakeList(PVP_MASK_ALL, 0, {kPlayer, 5, 46, 4, 6});
    EXPECT_EQ(Order(own), (std::vector<uint32_t>{0, 1}));
}

TEST_F(PvpItemTest, EntryColoursAndTheUnavailableTooltipFollowChapterLockAndRequirement)
{
    PvpKit().chapters = 0b1;
    PvpKitItem(1, 16, 11);            // available, met
    PvpKitItem(2, 16, 11);            // requirement not met
    PvpKitItem(3, 16, 11, 3);         // chapter 3 closed: unavailable (filtered out of the list)
    // No attribute is scripted for the player, so a requirement of 9 cannot be met.
    PvpKit().requirements = {{2, {7, 9}}};
    PvpKitUpgrade(4, 0, PVP_MASK_UPGRADE_A, 11, 1);     // unlocked
    PvpKitUpgrade(5, 0, PVP_MASK_UPGRADE_A, 11, 2);     // locked
    Unlock(4);
    struct Case {
        uint32_t id, upgrade, name, description;
        bool enabled;
    };
    // An unmet requirement changes only the description's colour. A locked upgrade is drawn like
    // an unavailable item but stays enabled, and only the closed chapter disables the entry.
    const Case cases[] = {
        {1, 0, PVP_COLOUR_NAME, PVP_COLOUR_DESCRIPTION, true},
        {2, 0, PVP_COLOUR_NAME, PVP_COLOUR_UNMET, true},
        {3, 0, PVP_COLOUR_DISABLED, PVP_COLOUR_LOCKED, false},
        {4, 1, PVP_COLOUR_NAME, PVP_COLOUR_DESCRIPTION, true},
        {5, 1, PVP_COLOUR_DISABLED, PVP_COLOUR_LOCKED, true},
    };
    for (const Case& c : cases) {
        // The program's tooltips are recorded by the tournament kit's
        // FrSetTip in this test program.
        AtnKit().tips.clear();
        // The entry is built without a list, so item 3 can be examined although a list would
        // filter it out.
        const PvpEntryCreate desc = {kPlayer, c.id, 0, 4, c.upgrade};
        const HFrame entry = Make(c.upgrade ? PvpUpgradeEntryProc : PvpItemEntryProc, 300, 80, reinterpret_cast<uintptr_t>(&desc));
        uint32_t name = 0, description = 0;
        FrSendMsg(FrGetChildById(entry, PVP_ENTRY_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, &name);
        FrSendMsg(FrGetChildById(entry, PVP_ENTRY_DESCRIPTION), CTL_TEXT_MSG_GET_COLOUR, 0, &description);
        EXPECT_EQ(name, c.name) << c.id;
        EXPECT_EQ(description, c.description) << c.id;
        EXPECT_EQ(FrIsEnabled(entry) != 0, c.enabled) << c.id;
        // The tooltip must exist exactly when the entry is disabled, so the locked upgrade must
        // have none.
        EXPECT_EQ(AtnKit().tips.count(entry) != 0, !c.enabled) << c.id;
        FrDestroy(entry);
    }
}

TEST_F(PvpItemTest, TheSelectionScrollsToTheTopAQuarterSecondAfterTheLastTextsArrive)
{
    // Thirty entries give the view enough content for entry 25 to be scrolled to the top.
    for (uint32_t id = 1; id <= 30; ++id) PvpKitItem(id, 16, 11);
    const HFrame list = MakeList(PVP_MASK_ALL, 0, {kPlayer, 3, 46, 4, 4});
    // The selection is made before the names arrive, while the entries' final heights are still
    // unsettled.
    FrSendMsg(list, PVP_LIST_MSG_SELECT, 25, nullptr);
    const HFrame view = FrGetChildById(list, PVP_LIST_VIEW);
    const HFrame content = CtlViewGetContent(view);
    ASSERT_NE(FrGetChildById(content, 25), 0u);
    // The text system delivers the names on the next step (the descriptions
    // are empty); the timer runs a quarter second of interface time from there.
    EXPECT_EQ(CtlViewGetVScroll(view).value, 0);
    Step(1);
    EXPECT_EQ(CtlViewGetVScroll(view).value, 0);
    // 200 ms after the texts arrive is still short of 250; the next step brings it to 300.
    Step(200);
    EXPECT_EQ(CtlViewGetVScroll(view).value, 0) << "not before a quarter second";
    Step(100);
    float pos[2] = {0, 0};
    FrGetPosFromTop(FrGetChildById(content, 25), pos);
    EXPECT_GT(pos[1], 0.0f);
    // The scroll value is whole, so the entry's fractional position is cut to an integer before
    // comparing.
    EXPECT_EQ(CtlViewGetVScroll(view).value, int32_t(pos[1]));
}

// The window --------------------------------------------------------------------------------------

class PvpWindowTest : public PvpItemTest {
protected:
    // Leaves one upgrade of type 0 in list A, one in list B and none in list C, with an empty
    // equipment record. A test that needs other tables changes them before MakeWindow.
    void SetUp() override
    {
        PvpItemTest::SetUp();
        PvpKit().tableLoaded = true;
        PvpKit().records[kOwnInventory] = {};
        PvpKitItem(1, 16, 11);
        PvpKitItem(2, 16, 4);
        PvpKitUpgrade(3, 0, PVP_MASK_UPGRADE_A, 11, 1);
        PvpKitUpgrade(4, 0, PVP_MASK_UPGRADE_B, 11, 1);
    }
    // Keeps the handle that the helpers below read, so it must run before any of them.
    HFrame MakeWindow() { return window = Make(PvpItemCreateWindowProc, 640, 480); }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    HFrame Page(uint32_t kind) const
    {
        HFrame page = 0;
        FrSendMsg(Child(PVP_WINDOW_TABS), CTL_PAGE_MSG_PAGE, kind, &page);
        return page;
    }
    int32_t Current() const
    {
        // An unanswered query leaves -1, which is no valid tab and so cannot pass for the first
        // one.
        int32_t page = -1;
        FrSendMsg(Child(PVP_WINDOW_TABS), CTL_PAGE_MSG_CURRENT, 0, &page);
        return page;
    }
    PvpSelection Selection(uint32_t kind) const
    {
        PvpSelection s = {};
        FrSendMsg(Page(kind), PVP_TAB_MSG_SELECTION, 0, &s);
        return s;
    }
    void Create() const { FrSendMsg(Child(PVP_WINDOW_CREATE), CTL_BTN_MSG_CLICK, 0, nullptr); }

    HFrame window = 0;
};

TEST_F(PvpWindowTest, WithoutFlagElevenNothingIsBuilt)
{
    // Must be cleared before the window is made, since the check concerns what creation builds.
    PvpKit().flag11 = false;
    MakeWindow();
    EXPECT_EQ(FrGetRelated(window, FR_REL_FIRST_CREATED, 0), 0u);
    EXPECT_TRUE(PvpKit().recordRequests.empty());
}

TEST_F(PvpWindowTest, TheDyeChosenOnOneTabIsSetOnTheOtherSeven)
{
    MakeWindow();
    // Creation alone requests the player's record, exactly once.
    EXPECT_EQ(PvpKit().recordRequests, std::vector<uint32_t>{kOwnInventory});
    const HFrame picker = FrGetChildById(Page(1), PVP_TAB_PICKER);
    FrSendMsg(picker, GM_COLOR_PICK_MSG_SELECT, 4, nullptr);
    // The notification is raised by hand and starts at the picker of tab 1, so the colour can
    // reach the other tabs only through that page and the window. The loop includes tab 1 itself.
    FrNotifyParent(picker, GM_COLOR_PICK_NOTE_PICKED, 4, 0);
    for (uint32_t kind = 0; kind < PVP_KIND_COUNT; ++kind) EXPECT_EQ(Selection(kind).colour, kPvpDyes[4]) << kind;
}

TEST_F(PvpWindowTest, AHeroDisablesTheEquipButtonAndHidesTheDyeAboveKindTwo)
{
    MakeWindow();
    EXPECT_NE(FrIsEnabled(Child(PVP_WINDOW_EQUIP)), 0u);
    // The current agent is switched before the roster's notification, so the window finds the hero
    // whether it reads the kit or the message.
    PvpKit().agent = kHero;
    FrNotifyParent(Child(PVP_WINDOW_ROSTER), 6, kHero, 0);
    EXPECT_EQ(FrIsEnabled(Child(PVP_WINDOW_EQUIP)), 0u);
    EXPECT_EQ(FrIsShown(Child(PVP_WINDOW_EQUIP)), 0u);
    // Kinds 2 and 3 are the two sides of the boundary for the hero's dye picker.
    EXPECT_NE(FrIsShown(FrGetChildById(Page(2), PVP_TAB_PICKER)), 0u);
    EXPECT_EQ(FrIsShown(FrGetChildById(Page(3), PVP_TAB_PICKER)), 0u);
    EXPECT_EQ(PvpKit().recordRequests, (std::vector<uint32_t>{kOwnInventory, kHeroInventory}));
}

TEST_F(PvpWindowTest, TheEquipmentDisplayShowsTheTabOfTheWieldedItem)
{
    struct Case {
        uint32_t slot0Type, slot1Type;
        int32_t page;
    };
    // Slot 0 decides between tabs 0 and 1, and an offhand of type 12 in slot 1 opens tab 2. Type
    // 16 in slot 0 gives tab 3, the same as empty hands, so 3 is the fallback.
    const Case cases[] = {{5, 0, 0}, {22, 0, 1}, {0, 12, 2}, {16, 0, 3}, {0, 0, 3}};
    for (const Case& c : cases) {
        // The cases share the fixture, so the previous case's worn items have to go first.
        WinKit().equippedAt.clear();
        if (c.slot0Type != 0) {
            WinKit().items[600] = WinKitItem{1, 0, 0, c.slot0Type, 0, 0};
            WinKit().equippedAt[{kOwnInventory, 0}] = {600, 1};
        }
        if (c.slot1Type != 0) {
            WinKit().items[601] = WinKitItem{1, 0, 0, c.slot1Type, 0, 0};
            WinKit().equippedAt[{kOwnInventory, 1}] = {601, 1};
        }
        MakeWindow();
        EXPECT_EQ(Current(), c.page) << c.slot0Type << " " << c.slot1Type;
        FrDestroy(window);
    }
}

TEST_F(PvpWindowTest, PreselectionCreationAndItsConfirmations)
{
    // Kind 3's record: item 2 with upgrade 4 (list B) and a dye.
    PvpKit().records[kOwnInventory] = {1, 4, 2, 1, 4, 0, 0, 0};
    WinKit().items[700] = WinKitItem{1, 0, 0, 16, 0, 0};     // a found item in slot 4
    WinKit().equippedAt[{kOwnInventory, 4}] = {700, 1};
    MakeWindow();
    // Nothing is held in slots 0 and 1, so the window opens on the fallback tab, the one whose
    // record was scripted.
    ASSERT_EQ(Current(), 3);
    const PvpSelection s = Selection(3);
    EXPECT_EQ(s.base, 2u);
    EXPECT_EQ(s.upgrades[1], 4u);
    EXPECT_NE(FrIsEnabled(Child(PVP_WINDOW_CREATE)), 0u);

    // List A has no recorded upgrade: it falls back to its first entry.
    EXPECT_EQ(s.upgrades[0], 3u);
    EXPECT_EQ(s.upgrades[2], 0u);    // list C has nothing: hidden

    // Into an occupied slot: asked first, nothing sent until code 11.
    Create();
    const HFrame ask = Child(PVP_WINDOW_ASK_DIALOG);
    ASSERT_NE(ask, 0u);
    EXPECT_TRUE(PvpKit().created.empty());
    FrNotifyParent(ask, DLG_MSG_CHOSE_6, 0, 0);
    ASSERT_EQ(PvpKit().created.size(), 1u);
    // The request holds the inventory, base 2, two upgrades (3 and 4), the colour, then slot 4
    // with 0. The hidden list C contributes nothing.
    EXPECT_EQ(PvpKit().created[0], (std::vector<uint32_t>{kOwnInventory, 2, 2, 3, 4, s.colour, 4, 0}));
    // Sending disables the button, so another request needs a re-check first.
    EXPECT_EQ(FrIsEnabled(Child(PVP_WINDOW_CREATE)), 0u);

    // A PvP-made item stripped of its base (flag 0x10) with a base chosen: stopped.
    WinKit().items[700].flagWord = 0x10000010;
    FrSendMsg(Child(PVP_WINDOW_EQUIP), CTL_BTN_MSG_CLICK, 0, nullptr);   // re-check: enabled again
    // The click may have toggled the equip button either way. Its state is read back and forced
    // in, because only then does the item go to slot 4, where the stripped item is.
    uint32_t pushed = 0;
    FrSendMsg(Child(PVP_WINDOW_EQUIP), CTL_BTN_MSG_GET_CHECK, 0, &pushed);
    if (pushed == 0) FrSendMsg(Child(PVP_WINDOW_EQUIP), CTL_BTN_MSG_SET_CHECK, 1, nullptr);
    Create();
    EXPECT_NE(Child(PVP_WINDOW_STOP_DIALOG), 0u);
    // The count stays at 1: the stop dialog ends this attempt without sending a request.
    EXPECT_EQ(PvpKit().created.size(), 1u);

    // Into the bag (button 2 out): slot 9, flag 255, no question.
    FrSendMsg(Child(PVP_WINDOW_EQUIP), CTL_BTN_MSG_SET_CHECK, 0, nullptr);
    // Enabled by hand, so the last step does not depend on the state the stopped attempt left
    // behind.
    FrEnable(Child(PVP_WINDOW_CREATE), 1);
    Create();
    ASSERT_EQ(PvpKit().created.size(), 2u);
    // Same item, upgrades and colour as the first request; only the destination pair changes, from
    // 4 and 0 to 9 and 255. The stripped item in slot 4 no longer matters.
    EXPECT_EQ(PvpKit().created[1], (std::vector<uint32_t>{kOwnInventory, 2, 2, 3, 4, s.colour, 9, 255}));
}

} // namespace pvp_item_test
