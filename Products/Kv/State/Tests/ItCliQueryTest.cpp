// The item client's queries, requests and texts.
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Products/Kv/Text/ConstItemPvp.h"
#include "Products/Kv/Text/ItemName.h"
#include "Products/Kv/Text/ItemType.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

using Texts = std::vector<uint16_t>;

// Checks the functions that read the item context, build item texts or send requests. The
// fixture's Inventory fills the context through the same messages a server would send; a test then
// asks a query, or makes requests and collects them with Sent. Requests that fail their
// preconditions leave no trace, so one expected list covers accepted and refused calls together.
// Encoded texts are copied by this helper and compared word by word, with a null text counting as
// an empty one; where the cached text itself is expected, pointers are compared instead.
Texts Words(EncodedText text)
{
    return text == nullptr ? Texts{} : Texts(text, text + TextLength(text));
}

class ItCliQueryTest : public ::testing::Test {
protected:
    void SetUp() override { g_itKit.Reset(); }

    ItCliContext* Ctx() { return ItKitCtx(); }
    CItem* Item(uint32_t id) { return ItCliFindItem(Ctx(), id); }
    // The requests sent since the last look.
    std::vector<std::string> Sent()
    {
        // Keeps only the calls that send something, but clears the whole list, so avatar and
        // composite calls recorded up to here are lost too.
        std::vector<std::string> out;
        for (const auto& call : g_itKit.calls)
            if (call.rfind("ItMsgSend", 0) == 0)
                out.push_back(call);
        g_itKit.calls.clear();
        return out;
    }
    // The own inventory 1: equipment (bag id 20, 5 slots), main bags 0 and 1
    // (bag ids 10 and 11, 2 slots each) and bag 6 (bag id 16, of item 60).
    void Inventory()
    {
        // The order is needed: the inventory before its bags, item 60 before the bag it provides,
        // and bags and items before 308 places them. Item 5 is created but left unplaced, for the
        // cases of an item in no bag.
        ItKitSend(314, {1, 0});
        ItKitSend(309, {1, 2, 0, 20, 5, 0});
        ItKitSend(309, {1, 1, 0, 10, 2, 0});
        ItKitSend(309, {1, 1, 1, 11, 2, 0});
        ItKitInfo(343, 60, 0x80000000u | 5000, 3);
        ItKitSend(309, {1, 3, 6, 16, 4, 60});
        for (uint32_t id : {1u, 2u, 3u, 4u, 5u})
            ItKitInfo(343, id, 0x80000000u | 5000, 0, 0, 3);
        ItKitSend(308, {1, 1, 10, 0});
        ItKitSend(308, {1, 2, 10, 1});
        ItKitSend(308, {1, 3, 11, 0});
        ItKitSend(308, {1, 4, 20, 2});
    }

    CStateContext m_context;
    CStateMsgRecorder m_rec;
};

} // namespace

TEST_F(ItCliQueryTest, BagsSetsModifiersAndInventoryItems)
{
    EXPECT_EQ(ItCliGetBagId(-1), 0u);
    EXPECT_EQ(ItCliGetBagId(0), 0u) << "no own inventory";
    Inventory();
    EXPECT_EQ(ItCliGetBagId(-1), 0u);
    EXPECT_EQ(ItCliGetBagId(1), 11u);
    EXPECT_EQ(ItCliGetBagSlotCount(0), 2u);
    EXPECT_EQ(ItCliGetBagItemCount(0), 2u);
    EXPECT_EQ(ItCliGetBagItemId(6), 60u);
    uint32_t ids[4] = {9, 9, 9, 9};
    // The result is the bag's 2 slots, not its one item; the free slot is written as 0 over the 9
    // put there beforehand.
    EXPECT_EQ(ItCliGetBagItems(1, ids, 4), 2u);
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 0u);
    EXPECT_EQ(ItCliGetItemBagNumber(3), 1u);
    // 16 is the answer for an item in no bag, and 9 below for one that isn't equipped.
    EXPECT_EQ(ItCliGetItemBagNumber(5), 16u);
    EXPECT_EQ(ItCliGetItemEquipSlot(4), 2u);
    EXPECT_EQ(ItCliGetItemEquipSlot(3), 9u);
    EXPECT_EQ(ItCliGetItemInventory(3), 1u);
    EXPECT_EQ(ItCliGetItemInventory(60), 1u) << "the bag it provides";
    EXPECT_EQ(ItCliGetItemInventory(5), 0u);
    uint32_t number = 0, count = 0;
    ItCliGetBagItemInfo(60, &number, &count);
    EXPECT_EQ(number, 6u);
    // Item 3 provides no bag: the number becomes 16 and the count 0, replacing the values left by
    // the call before.
    ItCliGetBagItemInfo(3, &number, &count);
    EXPECT_EQ(number, 16u);
    EXPECT_EQ(count, 0u);

    // A two-handed first item hides the stored second.
    Item(1)->flags |= ITCLI_FLAG_TWO_HANDED;
    ItCliInventory* inv = ItCliFindInv(Ctx(), 1);
    // The set is filled directly instead of by message, and emptied by hand below so that no later
    // step sees it.
    inv->weaponSets[2][0] = Item(1);
    inv->weaponSets[2][1] = Item(2);
    uint32_t first = 0, second = 0;
    ItCliGetWeaponSet(2, &first, &second);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 0u);
    Item(1)->flags = 0;
    ItCliGetWeaponSet(2, &first, &second);
    EXPECT_EQ(second, 2u);
    inv->weaponSets[2][0] = inv->weaponSets[2][1] = nullptr;

    // The modifiers' defaults, then present values (10-bit in bits 8-17).
    EXPECT_EQ(ItCliGetItemModifier587(1), 14u);
    EXPECT_EQ(ItCliGetItemModifier592(1), 41u);
    EXPECT_EQ(ItCliGetItemModifier603(1), 46u);
    EXPECT_EQ(ItCliGetItemModifier606(1), 8u);
    EXPECT_EQ(ItCliGetItemBookIndex(1), 33u);
    uint32_t dyes = 1;
    EXPECT_EQ(ItCliGetItemDyes(1, &dyes), 14u);
    EXPECT_EQ(dyes, 0u);
    // A modifier word holds its id from bit 20 up, so (603 << 20) | (12 << 8) is modifier 603 with
    // value 12. Items 8 and 9 carry the same 603 word, but only item 8 has type 8, so item 9 gets
    // the default 46.
    ItKitInfo(343, 8, 0x80000000u | 5000, 8, 0, 1, {(603u << 20) | (12u << 8), (606u << 20) | (3u << 8)});
    ItKitInfo(343, 9, 0x80000000u | 5000, 7, 0, 1, {(603u << 20) | (12u << 8)});
    EXPECT_EQ(ItCliGetItemModifier603(8), 12u);
    EXPECT_EQ(ItCliGetItemModifier603(9), 46u) << "not an upgrade";
    EXPECT_EQ(ItCliGetItemModifier606(8), 3u);
    // The stance's modifiers: 587 the 10-bit value (its low byte aside), 598
    // the 18-bit one.
    EXPECT_EQ(ItCliGetItemModifier598(9), 0u);
    // The low byte 0x7F must not leak into 587's value, which stays 5. 598 uses the low 18 bits
    // whole, which 0x2ABCD fits.
    ItKitInfo(343, 10, 0x80000000u | 5000, 22, 0, 1, {(587u << 20) | (5u << 8) | 0x7Fu, (598u << 20) | 0x2ABCDu});
    EXPECT_EQ(ItCliGetItemModifier587(10), 5u);
    EXPECT_EQ(ItCliGetItemModifier598(10), 0x2ABCDu);

    // A maximum below the main bags' items: exactly the maximum, no equipment.
    uint32_t all[8] = {};
    // Bag 0's two items already reach the maximum, so the walk ends before bag 1 and the
    // equipment.
    ItCliGetInventoryItems(1, 2, all, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(all[0], 1u);
    EXPECT_EQ(all[1], 2u);
    // Main bags come first and the equipped item 4 last. Item 5, in no bag, and item 60, which
    // provides a bag, are not listed.
    ItCliGetInventoryItems(1, 8, all, &count);
    EXPECT_EQ(std::vector<uint32_t>(all, all + count), (std::vector<uint32_t>{1, 2, 3, 4}));

    // Equipped item and its usability; search by value.
    uint32_t usable = 9;
    // An empty slot gives 0, and the usable pointer may be null in both cases.
    EXPECT_EQ(ItCliGetEquippedItem(1, 2, &usable), 4u);
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(ItCliGetEquippedItem(1, 3, &usable), 0u);
    EXPECT_EQ(ItCliGetEquippedItem(1, 2, nullptr), 4u);
    EXPECT_EQ(ItCliGetEquippedItem(1, 3, nullptr), 0u);
    Item(1)->value = Item(3)->value = 77;
    // The second argument is the item to search after: from 0 the first match is 1, after 1 comes
    // 3, and after 3 there is none, so repeated calls walk the matches.
    EXPECT_EQ(ItCliFindItemByValue(77, 0), 1u);
    EXPECT_EQ(ItCliFindItemByValue(77, 1), 3u);
    EXPECT_EQ(ItCliFindItemByValue(77, 3), 0u);
}

TEST_F(ItCliQueryTest, MovesSplitsAndTheEquipmentRecord)
{
    Inventory();
    // Bag 1 has a free slot: -1 picks it.
    EXPECT_EQ(ItCliMoveItemToSlot(5, -1, 1), 1u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ItMsgSend107(5,11,1)"}));
    // Bags 0 and 1 full: nothing.
    ItKitSend(308, {1, 5, 11, 1});
    ItKitInfo(343, 7);
    EXPECT_EQ(ItCliMoveItemToSlot(7, -1, 0), 0u);
    EXPECT_EQ(ItCliMoveItemToSlot(7, 3, 0), 0u) << "no bag 3";
    EXPECT_EQ(ItCliMoveItemToSlot(3, 1, 0), 0u) << "already there";
    // Slot 1 of bag 0 is held by item 2, yet the move is sent: a named target slot need not be
    // empty.
    EXPECT_EQ(ItCliMoveItemToSlot(3, 0, 1), 1u);
    EXPECT_EQ(ItCliMoveItemToSlot(99, 0, 1), 0u) << "unknown item";
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ItMsgSend107(3,10,1)"}));

    // Splits: not more than the stack (3).
    EXPECT_EQ(ItCliSplitItem(1, 4, 1, 1), 0u);
    // Splitting off the whole stack of 3 is still allowed; only 4 is too many.
    EXPECT_EQ(ItCliSplitItem(1, 3, 1, 1), 1u);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ItMsgSend110(1,3,11,1)"}));

    // Requests with their preconditions.
    ItCliSendRequest96(1, 18, 0, 0);
    ItCliSendRequest96(1, 17, 3, 0);
    ItCliSendRequest96(1, 17, -1, 2);
    ItCliSendRequest96(1, 17, 1, 2);
    ItCliSendRequest108(0);
    // Bag number 6 goes out as its bag id 16; the call for bag 0 sends nothing.
    ItCliSendRequest108(6);
    ItCliSendRequest109(3, 1);
    ItCliSendRequest109(1, 1);
    ItCliRequestEquipBag(60, 2);
    ItCliRequestEquipBag(1, 2);
    ItCliMoveBag(60, 1);
    ItCliMoveBag(60, 4);
    const uint32_t group[] = {2, 99};
    // Item 99 is unknown, so the whole group is refused rather than sent without it. With count 1
    // only item 2 is looked at.
    ItCliSetItemGroup(1, 2, group);
    ItCliSetItemGroup(1, 1, group);
    ItCliSendRequest112(2, 1, 2);
    ItCliSendRequest112(1, 1, 2);
    ItCliSendRequest125(9, 0);
    ItCliSendRequest125(8, 13);
    const uint16_t upgrades[] = {389, 390};
    // The first two calls each differ from the third in one argument only, the count 2 or the
    // value 10, so each refusal can be put down to that argument.
    ItCliRequestPvpItem(1, 339, 2, upgrades, 1, 9, 2);
    ItCliRequestPvpItem(1, 339, 1, upgrades, 1, 10, 2);
    ItCliRequestPvpItem(1, 339, 1, upgrades, 1, 9, 2);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ItMsgSend96(1,17,0,2)", "ItMsgSend96(1,17,11,2)",
                                                "ItMsgSend108(16)", "ItMsgSend109(1,1)", "ItMsgSend118(60,11,2)",
                                                "ItMsgSend118(60,0,5)", "ItMsgSend99(1,1,2)",
                                                "ItMsgSend112(1,1,2)", "ItMsgSend125(8,13)",
                                                "ItMsgSend127(1,339,1,389,1,9,2)"}));

    // 126, then the answer fills the record.
    uint8_t record[200];
    // Filled with a non-zero byte so that the clearing shows: without a record the query returns 0
    // but still zeroes all 200 bytes.
    std::memset(record, 0xAB, sizeof(record));
    EXPECT_EQ(ItCliGetEquipRecord(1, record), 0u);
    EXPECT_EQ(std::count(record, record + 200, 0), 200);
    // Inventory 2 does not exist, so only the second call sends 126.
    ItCliRequestEquipRecord(2);
    ItCliRequestEquipRecord(1);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"ItMsgSend126(1)"}));
    EXPECT_FALSE(ItCliHasEquipRecord(1));
    // The first field names the inventory; the eight after it become the first eight words of the
    // record, and the other 42 stay 0.
    ItKitSend(338, {1, 1, 4, 5, 2, 6, 7, 0, 8});
    EXPECT_TRUE(ItCliHasEquipRecord(1));
    EXPECT_EQ(ItCliGetEquipRecord(1, record), 1u);
    uint32_t words[50];
    std::memcpy(words, record, sizeof(words));
    EXPECT_EQ(std::vector<uint32_t>(words, words + 8), (std::vector<uint32_t>{1, 4, 5, 2, 6, 7, 0, 8}));
    EXPECT_EQ(std::count(words + 8, words + 50, 0u), 42);
    // A new request waits for its answer again.
    ItCliRequestEquipRecord(1);
    EXPECT_FALSE(ItCliHasEquipRecord(1));
}

TEST_F(ItCliQueryTest, GoldAndItemNames)
{
    const struct {
        uint32_t amount;
        bool longForm;
        Texts expected;
    } golds[] = {
        {1000, true, Words(TextEncodeIdArgs(2499, 1, 1u, 0))},
        {1500, true, Words(TextEncodeIdArgs(2500, 1, 1u, 2, 500u, 0))},
        {1500, false, Words(TextEncodeIdArgs(2501, 1, 1u, 2, 500u, 0))},
        {999, true, Words(TextEncodeIdArgs(2498, 1, 999u, 0))},
        {999, false, Words(TextEncodeIdArgs(2498, 1, 999u, 0))},
    };
    for (const auto& g : golds)
        EXPECT_EQ(Words(ItCliFormatGold(g.amount, g.longForm)), g.expected) << g.amount << " " << g.longForm;

    ItKitInfo(343, 7, 0x80000000u | 5000, 0, 0, 2);
    const CItem* item = Item(7);
    ASSERT_FALSE(item->nameA.empty());
    // All options and quantity 0: the cached texts themselves, no build.
    EncodedText name = nullptr, description = nullptr;
    ItCliGetItemName(7, 0xFF, 0, 0, &name, &description);
    EXPECT_EQ(name, item->nameA.data());
    EXPECT_EQ(description, item->description.empty() ? nullptr : item->description.data());
    // 0xFD clears option 2, which switches from nameA to nameB.
    ItCliGetItemName(7, 0xFD, 0, 0, &name, &description);
    EXPECT_EQ(name, item->nameB.data());
    EXPECT_EQ(ItCliGetItemNameSimple(7, 0x3, 0), item->nameA.data());

    // A quantity builds anew: the namer's own output for it.
    EncodedText a = nullptr, b = nullptr, d = nullptr;
    ItemNameState state;
    ItemNameStateInit(&state);
    // Calls the namer directly with quantity 5 in place of the item's own 2, to get the expected
    // name independently of ItCliGetItemName.
    ItemNameBuild(&state, item->baseName.data(), 5, item->type, 0, 0xFF, item->flags, item->appearance,
                  item->statusFlags, item->ModifierWords(), item->modifiers.empty() ? nullptr : item->modifiers.data(),
                  &a, &b, &d);
    // Copied before the next build, so the comparison doesn't depend on how long the namer's text
    // stays valid.
    const Texts expectedName = Words(a);
    ItCliGetItemName(7, 0xFF, 5, 0, &name, nullptr);
    EXPECT_NE(name, item->nameA.data());
    EXPECT_EQ(Words(name), expectedName);

    // Option 4 with an extra text: appended to the description, or it becomes it.
    CItRec extra(304);
    extra.U(7).S(u"Ana", 32);
    ItKitDispatch(304, extra.Data());
    ItCliGetItemName(7, 0xFF, 0, 0, &name, &description);
    const EncodedText cached = item->description.empty() ? nullptr : item->description.data();
    // Item 7 may or may not have a cached description, and the expectation covers both: text id 2
    // goes between it and the extra text, or the extra text 2503 stands alone.
    const Texts expected = Words(cached != nullptr
                                     ? TextAppendIdArgs(TextAppendId(cached, 2), 2503, 7, u"Ana", 0)
                                     : TextEncodeIdArgs(2503, 7, u"Ana", 0));
    EXPECT_EQ(Words(description), expected);
    // 0xFB clears option 4, so the extra text is left out though the item has it.
    ItCliGetItemName(7, 0xFB, 0, 0, &name, &description);
    EXPECT_EQ(Words(description), Words(cached)) << "without option 4";
    EXPECT_EQ(Words(ItCliGetItemNameFlags(7, 0xFF, 0)), expected);

    // Unknown and incomplete items name nothing.
    ItKitInfo(340, 8);
    // Item 8 has only its 340. The name still points at item 7's text from the call before, so
    // null shows that the output is written even when there is nothing to name.
    ItCliGetItemName(8, 0xFF, 0, 0, &name, &description);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ItCliGetItemNameSimple(99, 0, 0), nullptr);
    EXPECT_EQ(Words(ItCliGetItemTypeName(3)), Words(TextEncodeId(ItemTypeGetNameId(3))));
    EXPECT_EQ(ItCliGetItemTypeName(41), nullptr);
}

TEST_F(ItCliQueryTest, PvpItemsAndUpgrades)
{
    // The PvP id of a PvP item: modifier 630 below 340 and a set record.
    const uint32_t pvp = 3;
    // Guards the data the test rests on: were record 3 unset, the checks below would fail for the
    // wrong reason.
    ASSERT_NE(ConstGetPvpItem(pvp)->w[0], 0u);
    // 630 carries its value in the low bits, without the shift by 8 that 603 uses. Item 7 meets
    // each condition; items 8 and 9 each break one.
    ItKitInfo(343, 7, 0x80000000u | 5000, 0, 0x10000000, 1, {(630u << 20) | pvp});
    ItKitInfo(343, 8, 0x80000000u | 5000, 0, 0, 1, {(630u << 20) | pvp});
    ItKitInfo(343, 9, 0x80000000u | 5000, 0, 0x10000000, 1, {(630u << 20) | 340});
    EXPECT_EQ(ItCliGetItemPvpId(7), pvp);
    EXPECT_EQ(ItCliGetItemPvpId(8), 0u) << "no PvP flag";
    EXPECT_EQ(ItCliGetItemPvpId(9), 0u) << "beyond the table";

    EncodedText name = nullptr, description = nullptr;
    ItCliGetPvpItemName(pvp, 0xFF, &name, &description);
    EXPECT_NE(name, nullptr);
    // 340 is the first id past the table, and the name left by the call before is reset to null.
    ItCliGetPvpItemName(340, 0xFF, &name, &description);
    EXPECT_EQ(name, nullptr);
    uint32_t value = 0, byte = 9;
    // The defaults apply only to a record whose fifth word is 0; then 46 and 0 replace the values
    // set above, and the result is 0.
    if (ConstGetPvpItem(pvp)->w[4] == 0) {
        EXPECT_EQ(ItCliGetPvpItemSlotInfo(pvp, &value, &byte), 0u);
        EXPECT_EQ(value, 46u);
        EXPECT_EQ(byte, 0u);
    }

    // An upgrade fits a target its flags accept and whose type one of its
    // 603 modifiers names; not another type, nor another class.
    uint32_t target = ITEM_TYPE_COUNT, other = ITEM_TYPE_COUNT, kind = 0;
    // Looks for a pair the type table accepts instead of naming fixed types. Once target is set
    // the inner condition is false, so the second kind is not tried. Type 8 is skipped, being the
    // type of the upgrades themselves.
    for (uint32_t k : {1u << 16, 1u << 20})
        for (uint32_t t = 1; t < ITEM_TYPE_COUNT && target == ITEM_TYPE_COUNT; ++t)
            if (t != 8 && ItemTypeAcceptsUpgrade(k, t, 0, true)) {
                target = t;
                kind = k;
            }
    ASSERT_LT(target, ITEM_TYPE_COUNT);
    for (uint32_t t = 1; t < ITEM_TYPE_COUNT && other == ITEM_TYPE_COUNT; ++t)
        if (t != target && !ItemTypeInGroup(t, target) && t < 37)
            other = t;
    ItKitInfo(343, 20, 0x80000000u | 5000, target, 0, 1);
    // The matching type is in the second 603 word, so a check that stopped at the first would
    // refuse this upgrade.
    ItKitInfo(343, 21, 0x80000000u | 5000, 8, kind, 1, {(603u << 20) | (other << 8), (603u << 20) | (target << 8)});
    ItKitInfo(343, 22, 0x80000000u | 5000, 8, kind, 1, {(603u << 20) | (other << 8)});
    // Items 22, 23 and 24 each miss one condition that item 21 meets: the named type, the upgrade
    // type 8 and the flags of its kind.
    ItKitInfo(343, 23, 0x80000000u | 5000, 7, kind, 1, {(603u << 20) | (target << 8)});
    ItKitInfo(343, 24, 0x80000000u | 5000, 8, 0, 1, {(603u << 20) | (target << 8)});
    EXPECT_EQ(ItCliCanApplyUpgrade(20, 21), 1u);
    EXPECT_EQ(ItCliCanApplyUpgrade(20, 22), 0u);
    EXPECT_EQ(ItCliCanApplyUpgrade(20, 23), 0u) << "not an upgrade";
    EXPECT_EQ(ItCliCanApplyUpgrade(20, 24), 0u) << "flags of no upgrade kind";
    ItKitSend(336, {21, 4});
    EXPECT_EQ(ItCliCanApplyUpgrade(20, 21), 0u) << "another class";
    // With both items in class 4 the upgrade fits again, so it is the match of the classes that
    // counts and not a particular class.
    ItKitSend(336, {20, 4});
    EXPECT_EQ(ItCliCanApplyUpgrade(20, 21), 1u);
}
