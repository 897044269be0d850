// The item client's item records: info and details, names, quantities,
// replacement, deletion and the file table with its download notifications.
#include "Products/Kv/State/Tests/ItCliKit.h"
#include "Products/Kv/State/Tests/StateTestKit.h"

#include "Products/Kv/State/StateError.h"
#include "Products/Kv/State/StateUiMsg.h"
#include "Products/Kv/Text/ConstItem.h"
#include "Products/Kv/Text/ItemType.h"

#include <gtest/gtest.h>

using ItemClient::CItem;

namespace {

// Each test drives the client by dispatching numbered messages through the kit, then checks both
// the item records and what m_rec or g_itKit recorded. SetUp resets only the kit; the context and
// the recorder are members, so each test gets new ones. The recorder is not emptied between steps,
// so a test that wants to count from a given point must clear m_rec.messages itself.
class ItCliItemTest : public ::testing::Test {
protected:
    void SetUp() override { g_itKit.Reset(); }

    ItCliContext* Ctx() { return ItKitCtx(); }
    CItem* Item(uint32_t id) { return ItCliFindItem(Ctx(), id); }
    // Takes the first word of each files-loaded message, in the order recorded. The list covers
    // everything since the recorder was last cleared, so a later check repeats the earlier values
    // and adds the new ones.
    std::vector<uint32_t> Loaded() const
    {
        std::vector<uint32_t> values;
        for (const auto& m : m_rec.Of(UI_MSG_ITEM_FILES_LOADED))
            values.push_back(m.words.at(0));
        return values;
    }
    // Adds one for each change message whose first word is the id, counted since the recorder was
    // last cleared.
    size_t Changed(uint32_t id) const
    {
        size_t n = 0;
        for (const auto& m : m_rec.Of(UI_MSG_ITEM_CHANGED))
            n += m.words.at(0) == id;
        return n;
    }

    CStateContext m_context;
    CStateMsgRecorder m_rec;
};

// The + 1 keeps the terminator, because the item's name vectors are compared whole and hold it
// too. A null text gives an empty vector.
std::vector<uint16_t> Copy(EncodedText text)
{
    return text != nullptr ? std::vector<uint16_t>(text, text + TextLength(text) + 1) : std::vector<uint16_t>{};
}

// An item type worn in the given slot kind (0 main hand, 1 off hand).
uint32_t TypeOfSlot(uint32_t kind)
{
    for (uint32_t t = 0; t < ITEM_TYPE_COUNT; ++t)
        if (ItemTypeGetSlotKind(t) == kind)
            return t;
    // ASSERT macros need a void function, so this records a failure and goes on; the test then
    // runs with type 0 but is already marked failed.
    ADD_FAILURE() << "no item type of slot kind " << kind;
    return 0;
}

} // namespace

TEST_F(ItCliItemTest, InfoGrowsTheTableAndOnlyARepeatAnnouncesAChange)
{
    ItKitInfo(340, 7);
    // The table is indexed by item id: id 7 in an empty table makes 8 places, of which 0 to 6 stay
    // unknown.
    ASSERT_EQ(Ctx()->items.size(), 8u);
    for (uint32_t id = 0; id < 7; ++id)
        EXPECT_FALSE(ItCliIsItemKnown(id)) << id;
    EXPECT_TRUE(ItCliIsItemKnown(7));
    // Id 8 is one past the end, so the lookup has to answer without an entry to read.
    EXPECT_FALSE(ItCliIsItemKnown(8));
    const CItem* item = Item(7);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->modelFileId, 5000u);
    EXPECT_EQ(item->craftIndex, 1512);
    EXPECT_EQ(item->itemClass, 11);
    EXPECT_EQ(item->quantity, 1u);
    EXPECT_EQ(Changed(7), 0u);

    ItKitSend(331, {7, 0x55});
    ItKitInfo(340, 7);
    EXPECT_EQ(Changed(7), 2u);  // the status change and the second info
    EXPECT_EQ(Item(7)->statusFlags, 0x55u) << "an info keeps the status flags";
    EXPECT_EQ(g_itKit.calls.back(), "CompositeItemChanged(7)");

    // 341 and 344 replace the record: no change is announced and nothing of
    // the old record survives.
    for (uint32_t code : {341u, 344u}) {
        m_rec.messages.clear();
        ItKitSend(331, {7, 0x55});
        // Drops the change that 331 itself announces, so that the count below sees only what the
        // info message raised.
        m_rec.messages.clear();
        ItKitInfo(code, 7);
        EXPECT_EQ(Changed(7), 0u) << code;
        EXPECT_EQ(Item(7)->statusFlags, 0u) << code;
    }
    // 344 also gives the details.
    EXPECT_TRUE(Item(7)->state & ITCLI_STATE_COMPLETE);
}

TEST_F(ItCliItemTest, CraftWordsAndIdsBeyondTheTablesAreRefused)
{
    const uint32_t before = StateProtocolErrorCount(340);
    // The cap itself is refused, as is id 0, so the highest id that can pass is one below the cap.
    for (uint32_t id : {0u, ITCLI_ITEM_ID_CAP, 0xFFFFFFFFu})
        ItKitInfo(340, id);
    CItRec r(340);
    r.U(9).U(5000).U(0).U(0).U(0).U(1513).U(4).U(0).U(0);
    ItKitDispatch(340, r.Data());
    // Three bad ids and one bad craft word make four. Comparing with the count taken at the start
    // keeps errors from earlier tests out of the result.
    EXPECT_EQ(StateProtocolErrorCount(340), before + 4);
    // The refusal comes before the table grows; otherwise id 9 with the bad craft word would have
    // left ten places behind.
    EXPECT_TRUE(Ctx()->items.empty());

    CItRec ok(340);
    ok.U(9).U(5000).U(0).U(0).U(0).U(1512).U(4).U(0).U(0);
    ItKitDispatch(340, ok.Data());
    // The craft word is stored less one: 1512 becomes 1511, while 1513 was refused above.
    EXPECT_EQ(Item(9)->craftIndex, 1511);
    EXPECT_EQ(Item(9)->craftValue, 4);
}

TEST_F(ItCliItemTest, NamesFollowTheQuantityAndQuantitiesAboveAByteStayWhole)
{
    // 300 does not fit in a byte; cut to one it would read 44, and both the quantity and the names
    // built from it would be wrong.
    ItKitInfo(343, 7, 5000, 0, 0, 300);
    CItem* item = Item(7);
    EXPECT_EQ(item->quantity, 300u);
    ASSERT_FALSE(item->nameA.empty());
    ASSERT_FALSE(item->nameB.empty());

    // The namer's own answers for these inputs.
    ItemNameState namer;
    ItemNameStateInit(&namer);
    // An empty modifier list is still one word long, the end word, hence the length of 1 passed to
    // the namer.
    const uint32_t end = ITCLI_MOD_END;
    EncodedText a = nullptr, b = nullptr;
    ItemNameBuild(&namer, ItKitBaseName(), 300, 0, 0, 0xFF, 0, 0, 0, 1, &end, &a, &b, nullptr);
    EXPECT_EQ(item->nameA, Copy(a));
    EXPECT_EQ(item->nameB, Copy(b));

    // Copied before the quantity changes, since item points at the live record and its nameB could
    // not otherwise be compared with its former self.
    const std::vector<uint16_t> nameB = item->nameB;
    ItKitSend(303, {7, 2});
    EXPECT_EQ(item->quantity, 2u);
    ItemNameBuild(&namer, ItKitBaseName(), 2, 0, 0, 0xFF, 0, 0, 0, 1, &end, &a, nullptr, nullptr);
    EXPECT_EQ(item->nameA, Copy(a));
    EXPECT_EQ(item->nameB, nameB) << "303 leaves the second form";
    EXPECT_EQ(Changed(7), 1u);

    // 70000 is beyond 16 bits as well; cut to them it would read 4464.
    ItKitSend(303, {7, 70000});
    EXPECT_EQ(item->quantity, 70000u);

    // 303 needs a complete item.
    ItKitInfo(340, 8);
    const uint32_t before = StateProtocolErrorCount(303);
    ItKitSend(303, {8, 5});
    ItKitSend(303, {99, 5});
    // Item 8 is known but has had only its info, and item 99 is unknown; each is refused once.
    EXPECT_EQ(StateProtocolErrorCount(303), before + 2);
    EXPECT_EQ(Item(8)->quantity, 1u);
}

// With item flag 0 and a price (the appearance word), the description's
// price line counts the quantity: a quantity change rebuilds it as well.
TEST_F(ItCliItemTest, APriceLineFollowsTheQuantity)
{
    CItRec r(343);
    // The record is spelled out to set the flags word to 1 and the appearance word to 500, the
    // same pair handed to the namer below. The quantity is 3 and the modifier list is empty.
    r.U(7).U(5000).U(0).U(0).U(0).U(0).U(0).U(1).U(500).U(0).U(3).E(ItKitBaseName(), 64).G({});
    ASSERT_TRUE(ItKitDispatch(343, r.Data()));
    CItem* item = Item(7);
    ItemNameState namer;
    ItemNameStateInit(&namer);
    const uint32_t end = ITCLI_MOD_END;
    EncodedText a = nullptr, description = nullptr;
    ItemNameBuild(&namer, ItKitBaseName(), 3, 0, 0, 0xFF, 1, 500, 0, 1, &end, &a, nullptr, &description);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(item->description, Copy(description));
    const std::vector<uint16_t> atThree = item->description;

    ItKitSend(303, {7, 4});
    ItemNameBuild(&namer, ItKitBaseName(), 4, 0, 0, 0xFF, 1, 500, 0, 1, &end, &a, nullptr, &description);
    EXPECT_EQ(item->nameA, Copy(a));
    EXPECT_EQ(item->description, Copy(description));
    // Without this the test would also pass if the price line left out the quantity, as both
    // descriptions would then be equal.
    EXPECT_NE(item->description, atThree);
}

TEST_F(ItCliItemTest, DetailsKeepTheModifiersAndRefuseBadLists)
{
    ItKitInfo(340, 7);
    CItRec r(342);
    // A modifier word has its id from bit 20 up. The first carries 77 under id 630; the second
    // carries 5 above the low byte and 9 in it, under id 647.
    r.U(7).U(44).U(3).E(ItKitBaseName(), 64).G({(630u << 20) | 77, (647u << 20) | (5u << 8) | 9});
    ItKitDispatch(342, r.Data());
    CItem* item = Item(7);
    EXPECT_EQ(item->value, 44u);
    // Two words were sent; the third is the end word added when the list is stored.
    EXPECT_EQ(item->ModifierWords(), 3u);
    EXPECT_EQ(item->modifiers.back(), ITCLI_MOD_END);
    EXPECT_EQ(ItCliModifier18(item, 630, 0), 77u);
    // This reads above the low byte, so it gives 5 and not 9. The last argument is the answer for
    // an id the item lacks, as the next line shows with 600.
    EXPECT_EQ(ItCliModifier10(item, 647, 33), 5u);
    EXPECT_EQ(ItCliModifier18(item, 600, 12345), 12345u);
    EXPECT_TRUE(item->state & ITCLI_STATE_COMPLETE);

    const uint32_t before = StateProtocolErrorCount(342);
    // Three refusals follow: a list that contains the end word itself, a name that is plain text
    // and not encoded, and details for an item that has no info yet.
    CItRec ended(342);
    ended.U(7).U(1).U(1).E(ItKitBaseName(), 64).G({ITCLI_MOD_END});
    ItKitDispatch(342, ended.Data());
    CItRec badName(342);
    badName.U(7).U(1).U(1).S(u"plain", 64).G({});
    ItKitDispatch(342, badName.Data());
    CItRec unknown(342);
    unknown.U(8).U(1).U(1).E(ItKitBaseName(), 64).G({});
    ItKitDispatch(342, unknown.Data());
    EXPECT_EQ(StateProtocolErrorCount(342), before + 3);
    // Both refused records for item 7 carried the value 1, so 44 shows that nothing is stored
    // before the whole record has been checked.
    EXPECT_EQ(item->value, 44u);
}

TEST_F(ItCliItemTest, InfoKeepsThePlacementOfAPlacedItemOnly)
{
    ItKitSend(314, {1, 0});
    ItKitSend(309, {1, 1, 0, 10, 5, 0});
    ItKitInfo(343, 7);
    ItKitSend(308, {1, 7, 10, 3});
    ItKitInfo(340, 7);
    EXPECT_EQ(Item(7)->bag, ItCliFindBag(Ctx(), 10));
    EXPECT_EQ(Item(7)->slot, 3);
    EXPECT_TRUE(Item(7)->state & ITCLI_STATE_PLACED);

    ItKitInfo(340, 8);
    // This pointer is used again after the second info, which works because 340 refills the record
    // in place. After 341 or 344 the item has to be looked up again.
    CItem* loose = Item(8);
    // The fields are set by hand while the item is not marked as placed, so the next info must
    // clear them and not carry them over.
    loose->slot = 4;
    loose->weaponSetMask = 3;
    ItKitInfo(340, 8);
    EXPECT_EQ(loose->bag, nullptr);
    EXPECT_EQ(loose->slot, 0);
    EXPECT_EQ(loose->weaponSetMask, 0);
}

TEST_F(ItCliItemTest, ReplacingAPlacedItemLeavesNothingNamingTheFreedRecord)
{
    const uint32_t main = TypeOfSlot(0);
    for (uint32_t code : {341u, 344u}) {
        m_rec.messages.clear();
        ItKitSend(314, {1, 0});
        ItKitSend(309, {1, 1, 0, 10, 5, 0});
        ItKitInfo(343, 7, 5000, main);
        ItKitSend(308, {1, 7, 10, 3});
        ItKitSend(317, {1, 1, 7, 0});
        ItCliInventory* inv = ItCliFindInv(Ctx(), 1);
        // Stops the test if the link was never made, since the null checks after the replacement
        // would then prove nothing.
        ASSERT_EQ(inv->weaponSets[1][0], Item(7));
        m_rec.messages.clear();

        ItKitInfo(code, 7, 5000, main);
        const auto* bag = ItCliFindBag(Ctx(), 10);
        EXPECT_EQ(bag->slots[3], nullptr) << code;
        EXPECT_EQ(bag->itemCount, 0u) << code;
        EXPECT_EQ(inv->weaponSets[1][0], nullptr) << code;
        EXPECT_EQ(Item(7)->bag, nullptr);
        EXPECT_FALSE(Item(7)->state & ITCLI_STATE_PLACED);
        ASSERT_EQ(m_rec.Of(UI_MSG_ITEM_LEFT_SLOT).size(), 1u) << code;
        // Inventory 1, item 7, bag number 0 and slot 3: the message gives the bag's number, not
        // its id 10.
        EXPECT_EQ(m_rec.Of(UI_MSG_ITEM_LEFT_SLOT)[0].words, (std::vector<uint32_t>{1, 7, 0, 3}));
        EXPECT_EQ(m_rec.Of(UI_MSG_ITEM_SET_GIVEN).size(), 1u) << code;

        // The slot takes the new record.
        ItKitSend(308, {1, 7, 10, 3});
        // Item(7) is looked up afresh, so this compares the slot with the new record and not with
        // the freed one.
        EXPECT_EQ(bag->slots[3], Item(7));
        ItKitSend(315, {1});
    }
}

TEST_F(ItCliItemTest, DeletingABagItemOrTheCarriedItemLeavesNoLink)
{
    ItKitSend(314, {1, 0});
    ItKitInfo(343, 7);
    ItKitInfo(343, 9);
    // The last word names item 7 as the item that provides bag 11, which creates the bagItem link
    // tested here.
    ItKitSend(309, {1, 1, 1, 11, 4, 7});
    ItKitSend(327, {1, 9});
    ItCliInventory* inv = ItCliFindInv(Ctx(), 1);
    ASSERT_EQ(inv->bags[1]->bagItem, Item(7));
    ASSERT_EQ(inv->carried, Item(9));
    ItKitSend(339, {0, 7});
    ItKitSend(339, {0, 9});
    // Only the link is cleared; the bag stays attached as number 1, or this line would read
    // through null.
    EXPECT_EQ(inv->bags[1]->bagItem, nullptr);
    EXPECT_EQ(inv->carried, nullptr);
    EXPECT_EQ(Item(7), nullptr);
}

TEST_F(ItCliItemTest, FileTableRequestsNewFilesAndAnnouncesThemOnlyWhenEnabled)
{
    // Before notifications are enabled: requested, nothing announced.
    ItKitInfo(340, 7, 0x80000000u | 5000);
    ASSERT_EQ(g_itKit.requests.size(), 1u);
    // Bit 31 only marks the model as one to register; it is stripped before the request, leaving
    // 5000.
    EXPECT_EQ(g_itKit.requests[0].ids, std::vector<uint32_t>{5000});
    EXPECT_EQ(g_itKit.requests[0].flags, 0x14u);
    EXPECT_TRUE(g_itKit.callbacks.empty());
    ItKitCompleteDownloads();
    EXPECT_TRUE(Loaded().empty());
    // The entry exists, as at() would throw otherwise, but stays false because no callback was
    // there to mark it.
    EXPECT_TRUE(Ctx()->files.files.at(5000) == false) << "nothing completed for the table";

    // Known ids only: nothing requested, nothing queued.
    ItCliFileEnable(Ctx());
    // Value 40 is new but file 5000 is already in the table, and it is the file id that decides.
    ItKitSend(305, {40, 5000});
    EXPECT_EQ(g_itKit.requests.size(), 1u);
    EXPECT_TRUE(Ctx()->files.pending.empty());

    // No register for a model without bit 31, or with model flag bit 2.
    ItKitInfo(340, 8, 6000);
    CItRec flagged(340);
    flagged.U(9).U(0x80000000u | 6001).U(0).U(4).U(0).U(0).U(0).U(0).U(0);
    ItKitDispatch(340, flagged.Data());
    EXPECT_EQ(g_itKit.requests.size(), 1u);

    // Enabled: each new registration queues its value, one callback.
    ItKitSend(305, {41, 6002});
    ItKitSend(305, {42, 6003});
    ItKitInfo(340, 10, 0x80000000u | 6004);
    // The one request from the start plus three new files; the three share a single callback,
    // added with the first of them.
    EXPECT_EQ(g_itKit.requests.size(), 4u);
    EXPECT_EQ(g_itKit.callbacks.size(), 1u);
    EXPECT_EQ(std::count(g_itKit.calls.begin(), g_itKit.calls.end(), "DnAddCallback(0)"), 1);
    EXPECT_TRUE(Loaded().empty());
    ItKitCompleteDownloads();
    // A 305 announces its own first word and an item info announces the item id, in the order they
    // were queued.
    EXPECT_EQ(Loaded(), (std::vector<uint32_t>{41, 42, 10}));
    EXPECT_TRUE(Ctx()->files.files.at(6002));
    ItKitCompleteDownloads();
    EXPECT_EQ(Loaded().size(), 3u);

    // The reset drops the registration and turns the notifications off.
    ItKitSend(305, {43, 6005});
    ItCliContextReset(Ctx());
    EXPECT_NE(std::find(g_itKit.calls.begin(), g_itKit.calls.end(), "DnRemoveCallback()"), g_itKit.calls.end());
    EXPECT_TRUE(g_itKit.callbacks.empty());
    ItKitSend(305, {44, 6006});
    EXPECT_TRUE(g_itKit.callbacks.empty());
    // Calls the handler directly, as a late completion would. Value 43 was queued before the reset
    // and 44 came while notifications were off, so neither may be announced.
    ItCliFileOnDownloaded();
    EXPECT_EQ(Loaded().size(), 3u);
    ItCliFileEnable(Ctx());
    ItKitSend(305, {45, 6007});
    ItKitCompleteDownloads();
    EXPECT_EQ(Loaded(), (std::vector<uint32_t>{41, 42, 10, 45}));
}

TEST_F(ItCliItemTest, BookItemsRegisterTheirBookFilesOnly)
{
    // A book whose record has a file of its own.
    uint32_t book = CONST_ITEM_INFO_B_COUNT;
    // The table's count serves as the mark for not found, and the loop ends at the first record
    // with a cover file.
    for (uint32_t b = 0; b < CONST_ITEM_INFO_B_COUNT && book == CONST_ITEM_INFO_B_COUNT; ++b)
        if (ConstGetItemInfoB(b)->cover != 0)
            book = b;
    ASSERT_LT(book, CONST_ITEM_INFO_B_COUNT);
    const uint32_t file = ConstGetItemInfoB(book)->cover;

    ItKitInfo(343, 7, 5000, 43);                                   // no modifier 647
    ItKitInfo(343, 8, 5000, 43, 0, 1, {(647u << 20) | 33});        // none
    ItKitInfo(343, 9, 5000, 43, 0, 1, {(647u << 20) | 40});        // beyond the table
    ItKitInfo(343, 10, 5000, 12, 0, 1, {(647u << 20) | book});     // no book
    // The models above are plain 5000 without bit 31, so a request for the cover file could only
    // come from the book rule.
    for (const auto& request : g_itKit.requests)
        EXPECT_EQ(std::count(request.ids.begin(), request.ids.end(), file), 0);
    ItKitInfo(343, 11, 5000, 43, 0, 1, {(647u << 20) | book});
    ASSERT_FALSE(g_itKit.requests.empty());
    EXPECT_EQ(g_itKit.requests.back().ids, std::vector<uint32_t>{file});
}
