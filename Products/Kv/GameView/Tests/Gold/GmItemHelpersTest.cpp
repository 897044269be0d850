// The item operations: equipping and taking off for the player and a hero
// (requests and sounds), moving whole stacks, parts of stacks, bags and worn
// items, the bag that still holds items, the position masks and the
// inventory-agent mapping (the item client, the requests and the sound are
// recording fakes, GoldFakes.cpp; the heroes are the character client's own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Products/Kv/GameView/GmItem.h"
#include "Products/Kv/GameView/Tests/Gold/GoldFakes.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/State/ChCli.h"

namespace {

constexpr uint32_t kPlayer = 5;
constexpr uint32_t kHero = 40;       // agent of hero 3, inventory 601
constexpr uint32_t kOtherHero = 41;  // agent of hero 4, inventory 602
constexpr uint32_t kOwnInventory = 77;

using Calls = std::vector<std::string>;

class GmItemHelpersTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        GoldFakeReset();
        HudEnterMap(0, 1, 1);
        HudSetOwnCharacter(1, kPlayer);
        GoldFake().ownInventory = kOwnInventory;
        HeroDataAdd(3, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        HeroActivate(3, kHero, 601, 0);
        HeroDataAdd(4, 1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
        HeroActivate(4, kOtherHero, 602, 0);
    }
    static Calls& Made() { return GoldFake().calls; }
};

TEST_F(GmItemHelpersTest, InventoriesMapToThePlayerAndActiveHeroesAndBack)
{
    struct Case {
        uint32_t agent, inventory;
    } cases[] = {{kPlayer, kOwnInventory}, {kHero, 601}, {kOtherHero, 602}};
    for (const Case& c : cases) {
        EXPECT_EQ(GmItemGetAgentInventory(c.agent), c.inventory) << c.agent;
        EXPECT_EQ(GmItemGetInventoryAgent(c.inventory), c.agent) << c.inventory;
    }
    EXPECT_EQ(GmItemGetAgentInventory(99), 0u) << "no hero";
    EXPECT_EQ(GmItemGetAgentInventory(0), 0u);
    EXPECT_EQ(GmItemGetInventoryAgent(603), 0u);
    EXPECT_EQ(GmItemGetInventoryAgent(0), 0u);
    GoldFake().ownInventory = 0;
    EXPECT_EQ(GmItemGetAgentInventory(kPlayer), 0u) << "no own inventory yet";
}

TEST_F(GmItemHelpersTest, EquipAndUnequipSendThePlayersOrTheHerosRequest)
{
    GmItemEquip(7, kPlayer);
    GmItemEquip(8, kHero);
    GmItemUnequip(kPlayer, 3, 2, 4);
    GmItemUnequip(kOtherHero, 0, 1, 255);
    EXPECT_EQ(Made(), (Calls{"UiPlaySound 91608 0", "CharCliSendRequest41 7", "UiPlaySound 91608 0",
                             "CharCliSendRequest42 40 8", "UiPlaySound 91625 0", "CharCliSendRequest72 3 1002 4",
                             "UiPlaySound 91625 0", "CharCliSendRequest73 41 0 1001 255"}));
}

TEST_F(GmItemHelpersTest, AnAgentThatIsNoHeroGetsNothingAndALogLine)
{
    GmItemEquip(7, 99);
    GmItemUnequip(99, 3, 2, 4);
    GmItemUnequip(0, 3, 2, 4);
    EXPECT_TRUE(Made().empty());
    EXPECT_TRUE(HudLogged("agent 99 is neither"));
}

TEST_F(GmItemHelpersTest, MovesStacksPartsBagsAndWornItems)
{
    auto& items = GoldFake().items;
    items[10] = {5, 9, 16, 0, kOwnInventory};       // a stack of 5 in a bag
    items[11] = {1, 9, 2, 0, kOwnInventory};        // an empty bag item
    items[12] = {1, 9, 3, 4, kOwnInventory};        // a bag holding 4 items
    items[13] = {1, 6, 16, 0, kOwnInventory};       // worn by the player at 6
    items[14] = {1, 2, 16, 0, 601};                 // worn by the hero at 2
    struct Case {
        uint32_t item, count, bag, slot, result;
        Calls calls;
    } cases[] = {
        {10, 5, 1, 3, 0, {"ItCliMoveItemToSlot 10 1 3"}},
        {10, 2, 4, 0, 0, {"ItCliSplitItem 10 2 4 0"}},
        {11, 1, 3, 0, 0, {"ItCliRequestEquipBag 11 3"}},
        {12, 1, 4, 0, 4, {}},
        {13, 1, 2, 7, 0, {"UiPlaySound 91625 0", "CharCliSendRequest72 6 1002 7"}},
        {14, 1, 1, 255, 0, {"UiPlaySound 91625 0", "CharCliSendRequest73 40 2 1001 255"}},
        {99, 1, 1, 0, 0, {}},   // no longer known
    };
    for (const Case& c : cases) {
        Made().clear();
        EXPECT_EQ(GmItemMove(c.item, c.count, c.bag, c.slot), c.result) << c.item;
        EXPECT_EQ(Made(), c.calls) << c.item;
    }
}

TEST_F(GmItemHelpersTest, PositionMasksTestArmourAndWeaponBits)
{
    struct Case {
        uint32_t mask;
        bool high, low;
    } cases[] = {{0, false, false}, {0x1, false, true}, {0x2, false, true},  {0x4, true, false},
                 {0x100, true, false}, {0x1FC, true, false}, {0x1FF, true, true}, {0x3, false, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(GmItemSlotMaskHasHigh(c.mask), c.high) << c.mask;
        EXPECT_EQ(GmItemSlotMaskHasLow(c.mask), c.low) << c.mask;
    }
}

using GmItemHelpersDeathTest = GmItemHelpersTest;

TEST_F(GmItemHelpersDeathTest, ProgrammingErrorsStop)
{
    EXPECT_DEATH(GmItemSlotMaskHasHigh(0x200), "");
    EXPECT_DEATH(GmItemMove(10, 1, 16, 0), "");
}

} // namespace
