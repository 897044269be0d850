// The item client's inventories and bags: bag types and numbers, slots and
// their announcements, weapon sets, the carried item, gold, the equipment
// record, and the mends of bags and inventories that would leave records
// naming freed ones.
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ItemType.h"

#include <gtest/gtest.h>

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

using Words = std::vector<uint32_t>;

class ItCliInvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_itKit.Reset();
        ItKitSend(314, {1, 0});
        m_rec.messages.clear();
    }

    ItCliContext* Ctx() { return ItKitCtx(); }
    ItCliInventory* Inv(uint32_t key = 1) { return ItCliFindInv(Ctx(), key); }
    CItem* Item(uint32_t id) { return ItCliFindItem(Ctx(), id); }
    CBag* Bag(uint32_t bagId) { return ItCliFindBag(Ctx(), bagId); }
    // The messages since the last call: id and record words.
    std::vector<std::pair<uint32_t, Words>> Take() { return ItKitTake(&m_rec); }
    // An item type worn in the given slot kind.
    static uint32_t TypeOfSlot(uint32_t kind)
    {
        for (uint32_t t = 0; t < ITEM_TYPE_COUNT; ++t)
            if (ItemTypeGetSlotKind(t) == kind)
                return t;
        return 0;
    }
    // The own inventory with an equipment bag 20 of 5 slots, a main bag 0
    // (bag id 10) of 5 slots and a storage bag 8 (bag id 30) of 4 slots.
    void Bags()
    {
        ItKitSend(309, {1, 2, 0, 20, 5, 0});
        ItKitSend(309, {1, 1, 0, 10, 5, 0});
        ItKitSend(309, {1, 4, 8, 30, 4, 0});
        m_rec.messages.clear();
    }

    CStateContext m_context;
    CStateMsgRecorder m_rec;
};

using Msgs = std::vector<std::pair<uint32_t, Words>>;

} // namespace

TEST_F(ItCliInvTest, BagTypesTakeTheirNumbersAndStorageBagsAreCounted)
{
    ItKitSend(309, {1, 3, 2, 40, 6, 0});
    ItKitSend(309, {1, 5, 9, 41, 6, 0});
    ItKitSend(309, {1, 9, 3, 42, 6, 0});
    ItKitSend(309, {1, 4, 9, 43, 2, 0});
    ItCliInventory* inv = Inv();
    EXPECT_EQ(inv->bags[6], Bag(40));
    EXPECT_EQ(inv->bags[5], Bag(41));
    EXPECT_EQ(Bag(40)->number, 6u);
    EXPECT_EQ(Bag(41)->number, 5u);
    ASSERT_NE(Bag(42), nullptr) << "an unknown type is kept in the store";
    EXPECT_EQ(Bag(42)->number, 16u);
    EXPECT_EQ(Bag(42)->inventory, nullptr);
    EXPECT_EQ(inv->bags[3], nullptr);
    EXPECT_EQ(inv->bags[9], Bag(43));
    EXPECT_EQ(inv->storageBags, 1u);
    EXPECT_EQ(Bag(43)->slots.size(), 2u);
    EXPECT_TRUE(Take().empty()) << "only type-1 bags are announced";

    ItKitSend(324, {1, 43});
    EXPECT_EQ(inv->storageBags, 0u);
    EXPECT_EQ(inv->bags[9], nullptr);
    EXPECT_NE(Bag(43), nullptr) << "a removed bag stays in the store";

    // A type-1 bag with its bag item announces itself.
    ItKitInfo(343, 7);
    m_rec.messages.clear();
    ItKitSend(309, {1, 1, 2, 44, 4, 7});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_BAG_ATTACHED, {1, 2, 7}}}));
    EXPECT_EQ(Item(7)->ownBag, Bag(44));
    EXPECT_TRUE(Item(7)->state & ITCLI_STATE_PLACED);

    // The same bag id again replaces a detached bag; an attached one is refused.
    const uint32_t before = StateProtocolErrorCount(309);
    ItKitSend(309, {1, 1, 3, 44, 4, 0});
    ItKitSend(309, {1, 1, 2, 45, 4, 0});  // number 2 is taken
    ItKitSend(309, {2, 1, 3, 46, 4, 0});  // no inventory 2
    EXPECT_EQ(StateProtocolErrorCount(309), before + 3);
    ItKitSend(324, {1, 44});
    ItKitSend(309, {1, 1, 3, 44, 4, 0});
    EXPECT_EQ(Inv()->bags[3], Bag(44));
    EXPECT_EQ(Item(7)->ownBag, nullptr);
}

TEST_F(ItCliInvTest, SwappingWithAnEmptyBagMovesTheBag)
{
    ItKitSend(309, {1, 1, 2, 10, 5, 0});
    m_rec.messages.clear();
    ItKitSend(322, {1, 2, 4});
    EXPECT_EQ(Inv()->bags[2], nullptr);
    EXPECT_EQ(Inv()->bags[4], Bag(10));
    EXPECT_EQ(Bag(10)->number, 4u);
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_BAGS_SWAPPED, {1, 2, 4}}}));
    ItKitSend(322, {1, 4, 4});
    EXPECT_TRUE(Take().empty());

    const uint32_t before = StateProtocolErrorCount(322);
    ItKitSend(322, {1, 2, 3});  // bag 2 is empty now
    ItKitSend(322, {1, 4, 5});  // beyond the main bags
    EXPECT_EQ(StateProtocolErrorCount(322), before + 2);
    EXPECT_EQ(Inv()->bags[4], Bag(10));
}

TEST_F(ItCliInvTest, PlacementAnnouncesSlotsAndTheirUsability)
{
    Bags();
    ItKitInfo(343, 8, 5000, TypeOfSlot(1));
    ItKitInfo(343, 7, 5000, TypeOfSlot(0), ITCLI_FLAG_TWO_HANDED);
    ItKitInfo(343, 9, 5000, 6);
    ItKitInfo(343, 5);
    m_rec.messages.clear();

    ItKitSend(308, {1, 5, 10, 2});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_IN_SLOT, {1, 5, 0, 2}}}));
    EXPECT_EQ(Bag(10)->itemCount, 1u);

    ItKitSend(308, {1, 8, 20, 1});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_EQUIPPED, {1, 8, 1, 1}},
                            {UI_MSG_ITEM_SET_MASK, {1, 8, 1}},
                            {UI_MSG_ITEM_SET_GIVEN, {1, 0}}}));
    // The two-handed item in slot 0 makes slot 1 unusable.
    ItKitSend(308, {1, 7, 20, 0});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_EQUIPPED, {1, 7, 0, 1}},
                            {UI_MSG_ITEM_EQUIPPED, {1, 8, 1, 0}},
                            {UI_MSG_ITEM_SET_MASK, {1, 7, 1}},
                            {UI_MSG_ITEM_SET_GIVEN, {1, 0}}}));
    // A carried item makes slot 0 unusable; one of type 6 shows in slot 0.
    ItKitSend(327, {1, 9});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_EQUIPPED, {1, 7, 0, 0}},
                            {UI_MSG_ITEM_EQUIPPED, {1, 9, 0, 1}},
                            {UI_MSG_ITEM_EQUIPPED, {1, 8, 1, 0}}}));
    ItKitSend(327, {1, 0});
    EXPECT_EQ(Inv()->carried, nullptr);
    m_rec.messages.clear();

    // Taking slot 0 out: its leaving, slot 1 again, the bag's leaving, the set.
    ItKitSend(323, {1, 7});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_UNEQUIPPED, {1, 7, 0}},
                            {UI_MSG_ITEM_EQUIPPED, {1, 8, 1, 1}},
                            {UI_MSG_ITEM_LEFT_SLOT, {1, 7, 16, 0}},
                            {UI_MSG_ITEM_SET_MASK, {1, 7, 0}},
                            {UI_MSG_ITEM_SET_GIVEN, {1, 0}}}));
    EXPECT_FALSE(Item(7)->state & ITCLI_STATE_PLACED);

    // Refusals: occupied and missing slots, unknown bags and items, and an
    // item already in a slot; 323 for an unknown item does nothing.
    const uint32_t before = StateProtocolErrorCount(308);
    ItKitSend(308, {1, 7, 10, 2});
    ItKitSend(308, {1, 7, 10, 5});
    ItKitSend(308, {1, 7, 99, 0});
    ItKitSend(308, {1, 99, 10, 0});
    ItKitSend(308, {1, 5, 10, 3});
    ItKitSend(308, {2, 7, 10, 3});
    EXPECT_EQ(StateProtocolErrorCount(308), before + 6);
    const uint32_t before323 = StateProtocolErrorCount(323);
    ItKitSend(323, {1, 4242});
    EXPECT_EQ(StateProtocolErrorCount(323), before323);
    EXPECT_TRUE(Take().empty());
}

TEST_F(ItCliInvTest, WeaponSetsFollowStorageMovesAndIgnoreForeignInventories)
{
    Bags();
    const uint32_t main = TypeOfSlot(0);
    ItKitInfo(343, 7, 5000, main);
    ItKitInfo(343, 8, 5000, main);
    ItKitSend(308, {1, 7, 10, 0});
    ItKitSend(308, {1, 8, 10, 1});
    ItKitSend(317, {1, 1, 7, 0});
    ItKitSend(317, {1, 3, 7, 0});
    ItKitSend(317, {1, 2, 8, 0});
    EXPECT_EQ(Item(7)->weaponSetMask, 0b1010);
    // An item in a weapon set carries the bag panels' marker.
    EXPECT_NE(ItCliGetItemMarkFlag(7), 0u);
    EXPECT_NE(ItCliGetItemMarkFlag(8), 0u);

    // Within the main bag the sets stay.
    ItKitSend(321, {1, 8, 10, 4});
    EXPECT_EQ(Item(8)->weaponSetMask, 0b0100);
    EXPECT_EQ(Item(8)->slot, 4);
    EXPECT_EQ(Bag(10)->slots[1], nullptr);
    // Into storage: out of every set, lowest first.
    m_rec.messages.clear();
    ItKitSend(321, {1, 7, 30, 2});
    EXPECT_EQ(Item(7)->weaponSetMask, 0);
    EXPECT_EQ(ItCliGetItemMarkFlag(7), 0u);
    EXPECT_EQ(Inv()->weaponSets[1][0], nullptr);
    EXPECT_EQ(Inv()->weaponSets[3][0], nullptr);
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_LEFT_SLOT, {1, 7, 0, 0}},
                            {UI_MSG_ITEM_IN_SLOT, {1, 7, 8, 2}},
                            {UI_MSG_ITEM_SET_MASK, {1, 7, 0b1000}},
                            {UI_MSG_ITEM_SET_GIVEN, {1, 1}},
                            {UI_MSG_ITEM_SET_MASK, {1, 7, 0}},
                            {UI_MSG_ITEM_SET_GIVEN, {1, 3}}}));
    // A swap with a storage item takes the other out of its sets.
    ItKitSend(328, {1, 8, 7});
    EXPECT_EQ(Item(8)->weaponSetMask, 0);
    EXPECT_EQ(Item(8)->bag, Bag(30));
    EXPECT_EQ(Item(7)->bag, Bag(10));
    EXPECT_EQ(Item(7)->slot, 4);

    ItKitSend(318, {1, 2});
    EXPECT_EQ(Inv()->activeSet, 2u);
    ItKitSend(318, {1, 2});
    const uint32_t before = StateProtocolErrorCount(318) + StateProtocolErrorCount(317);
    ItKitSend(318, {1, 4});
    ItKitSend(317, {1, 4, 7, 0});
    EXPECT_EQ(StateProtocolErrorCount(318) + StateProtocolErrorCount(317), before + 2);

    // A foreign inventory: nothing changes, nothing is raised.
    ItKitSend(314, {2, 1});
    ItKitSend(309, {2, 1, 0, 50, 4, 0});
    ItKitInfo(343, 9, 5000, main);
    ItKitSend(308, {2, 9, 50, 0});
    m_rec.messages.clear();
    ItKitSend(317, {2, 0, 9, 0});
    ItKitSend(318, {2, 1});
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Item(9)->weaponSetMask, 0);
    EXPECT_EQ(Inv(2)->activeSet, 0u);
    EXPECT_EQ(Ctx()->own, Inv(1));
}

TEST_F(ItCliInvTest, RemovingCompactingAndEquippingBags)
{
    Bags();
    ItKitInfo(343, 5);
    ItKitInfo(343, 6);
    ItKitInfo(343, 7);
    ItKitSend(308, {1, 5, 10, 1});
    ItKitSend(308, {1, 6, 10, 3});
    ItKitSend(308, {1, 7, 30, 0});
    m_rec.messages.clear();

    ItKitSend(313, {1, 10});
    EXPECT_EQ(Bag(10)->slots[0], Item(5));
    EXPECT_EQ(Bag(10)->slots[1], Item(6));
    EXPECT_EQ(Item(6)->slot, 1);
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_BAG_COMPACTED, {1, 0}}}));

    // Bag equip: item 7 leaves storage and becomes main bag 1.
    ItKitSend(316, {1, 1, 60, 6, 7});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_LEFT_SLOT, {1, 7, 8, 0}}, {UI_MSG_ITEM_BAG_ATTACHED, {1, 1, 7}}}));
    EXPECT_EQ(Inv()->bags[1], Bag(60));
    EXPECT_EQ(Item(7)->ownBag, Bag(60));
    EXPECT_EQ(Item(7)->bag, nullptr);
    EXPECT_EQ(Bag(30)->itemCount, 0u);

    // Bag unequip: bag 1 leaves, item 7 goes into slot 3 of bag 10.
    ItKitSend(329, {1, 7, 10, 3});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_BAG_DETACHED, {1, 1}}, {UI_MSG_ITEM_IN_SLOT, {1, 7, 0, 3}}}));
    EXPECT_EQ(Inv()->bags[1], nullptr);
    EXPECT_EQ(Item(7)->ownBag, nullptr);
    EXPECT_EQ(Bag(10)->slots[3], Item(7));

    // Removing the main bag: every item leaves, then the bag.
    ItKitSend(324, {1, 10});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_LEFT_SLOT, {1, 5, 0, 0}},
                            {UI_MSG_ITEM_LEFT_SLOT, {1, 6, 0, 1}},
                            {UI_MSG_ITEM_LEFT_SLOT, {1, 7, 0, 3}},
                            {UI_MSG_ITEM_BAG_DETACHED, {1, 0}}}));
    EXPECT_FALSE(Item(5)->state & ITCLI_STATE_PLACED);
    const uint32_t before = StateProtocolErrorCount(324) + StateProtocolErrorCount(329);
    ItKitSend(324, {1, 10});        // not attached any more
    ItKitSend(329, {1, 5, 30, 1});  // item 5 provides no bag
    EXPECT_EQ(StateProtocolErrorCount(324) + StateProtocolErrorCount(329), before + 2);
}

TEST_F(ItCliInvTest, ShrinkingABagTakesTheDroppedSlotsItemsOut)
{
    Bags();
    ItKitInfo(343, 5);
    ItKitInfo(343, 6);
    ItKitSend(308, {1, 5, 10, 1});
    ItKitSend(308, {1, 6, 10, 4});
    m_rec.messages.clear();
    ItKitSend(319, {1, 10, 2});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_BAG_RESIZED, {1, 0, 2}}}));
    EXPECT_EQ(Bag(10)->slots.size(), 2u);
    EXPECT_EQ(Bag(10)->itemCount, 1u);
    EXPECT_FALSE(Item(6)->state & ITCLI_STATE_PLACED);
    EXPECT_EQ(Item(6)->bag, nullptr);
    EXPECT_EQ(Item(6)->slot, 0);
    EXPECT_EQ(Item(5)->bag, Bag(10));
    // The item can be placed again; growing adds empty slots.
    ItKitSend(319, {1, 10, 6});
    EXPECT_EQ(Bag(10)->slots[4], nullptr);
    ItKitSend(308, {1, 6, 10, 5});
    EXPECT_EQ(Bag(10)->itemCount, 2u);
}

TEST_F(ItCliInvTest, DestroyingAnInventoryReleasesItsBagsAndItsEquipmentBag)
{
    Bags();
    ItKitInfo(343, 5);
    ItKitInfo(343, 6);
    ItKitInfo(343, 7);
    ItKitSend(308, {1, 5, 20, 3});
    ItKitSend(308, {1, 6, 10, 0});
    ItKitSend(309, {1, 1, 2, 11, 4, 7});
    ItKitSend(309, {1, 9, 0, 12, 4, 0});  // unattached
    ItKitSend(310, {1, 500});
    ItKitSend(312, {1});
    EXPECT_EQ(Inv(), nullptr);
    EXPECT_EQ(Ctx()->own, nullptr);
    for (uint32_t bagId : {10u, 11u, 20u, 30u})
        EXPECT_EQ(Bag(bagId), nullptr) << bagId;
    EXPECT_NE(Bag(12), nullptr);
    for (uint32_t id : {5u, 6u, 7u}) {
        EXPECT_FALSE(Item(id)->state & ITCLI_STATE_PLACED) << id;
        EXPECT_EQ(Item(id)->bag, nullptr) << id;
        EXPECT_EQ(Item(id)->ownBag, nullptr) << id;
    }
    // The bag ids are free again, the store reuses the freed places.
    const size_t stored = Ctx()->bags.size();
    ItKitSend(314, {1, 0});
    ItKitSend(309, {1, 2, 0, 20, 5, 0});
    EXPECT_EQ(Inv()->equipment, Bag(20));
    EXPECT_EQ(Ctx()->bags.size(), stored);
    const uint32_t before = StateProtocolErrorCount(312) + StateProtocolErrorCount(314);
    ItKitSend(312, {3});
    ItKitSend(314, {1, 0});
    EXPECT_EQ(StateProtocolErrorCount(312) + StateProtocolErrorCount(314), before + 2);
}

TEST_F(ItCliInvTest, GoldAndTheEquipmentRecord)
{
    ItKitSend(310, {1, 500});
    ItKitSend(325, {1, 120});
    ItKitSend(311, {1, 70});
    ItKitSend(326, {1, 20});
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_GOLD, {1, 500}},
                            {UI_MSG_ITEM_GOLD, {1, 380}},
                            {UI_MSG_ITEM_STORAGE_GOLD, {1, 70}},
                            {UI_MSG_ITEM_STORAGE_GOLD, {1, 50}}}));

    // Not requested, or no such inventory: nothing.
    const Words entry = {1, 300, 2, 11, 12, 99, 400};
    for (uint32_t key : {1u, 7u}) {
        CItRec r(338);
        r.U(key).U(1);
        for (uint32_t w : entry)
            r.U(w);
        ItKitDispatch(338, r.Data());
    }
    EXPECT_EQ(Inv()->equipRecord, nullptr);
    EXPECT_TRUE(Take().empty());

    ItCliInvPrepareEquipRecord(Inv());
    CItRec answer(338);
    answer.U(1).U(2);
    for (uint32_t w : entry)
        answer.U(w);
    for (uint32_t w : Words{2, 301, 0, 5, 6, 7, 401})
        answer.U(w);
    ItKitDispatch(338, answer.Data());
    const ItCliEquipRecord* record = Inv()->equipRecord.get();
    EXPECT_EQ(record->valid, 1u);
    EXPECT_EQ(record->count, 2u);
    EXPECT_EQ(Words(record->entries[0], record->entries[0] + 7), (Words{1, 300, 2, 11, 12, 0, 400}));
    EXPECT_EQ(Words(record->entries[1], record->entries[1] + 7), (Words{2, 301, 0, 0, 0, 0, 401}));
    EXPECT_EQ(Take(), (Msgs{{UI_MSG_ITEM_EQUIP_RECORD, {1}}}));

    const uint32_t before = StateProtocolErrorCount(338);
    CItRec tooMany(338);
    tooMany.U(1).U(1);
    for (uint32_t w : Words{1, 2, 4, 0, 0, 0, 0})
        tooMany.U(w);
    ItKitDispatch(338, tooMany.Data());
    EXPECT_EQ(StateProtocolErrorCount(338), before + 1);
    EXPECT_EQ(record->count, 2u);
}
