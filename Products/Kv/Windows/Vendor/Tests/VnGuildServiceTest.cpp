// The guild hall services panel on the UI kit: the first row selected at
// once with the detail following it, the buy button and its tooltip against
// gold and ownership, the request and its results (the chat line once, the
// row turned owned, the refusal dialog), an empty offer, service bits the
// panel has no row for, and the detail that needs half the height.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/FrInt.h"
#include "Products/Kv/State/ItCliApi.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnGuildAddService.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"

namespace guild_service_tests {

using WordList = std::vector<uint16_t>;
// Copies the text with its terminating zero, since TextLength does not count it. The extra word
// lets data() serve as an encoded text argument again, and it makes the encoded texts here differ
// from the empty list that Tip() returns for no tooltip.
WordList Of(EncodedText text) { return WordList(text, text + TextLength(text) + 1); }

// The prices of services 0-14 as the guild's price list gives them.
constexpr uint32_t kServicePrices[15] = {1000, 10000, 100000, 50000, 100000, 100000, 25000, 50000,
                                  100000, 10000, 25000, 10000, 10000, 10000, 10000};

// Open must run before the other helpers that read the panel, because they go through the frame it
// stores in panel. The questions to the panel are messages, so the tests read its state without
// knowing its layout.
class VnGuildServiceTest : public VnTest {
protected:
    // Both masks hold service k at bit k, so offered 1u << 2 | 1u << 5 is 36 and lists services 2
    // and 5. The size is set after creation and before Step, so the checks see a panel laid out at
    // that height. The default of 200 is below the 300 that the detail needs, so most tests run
    // with the detail hidden; it still answers messages.
    HFrame Open(uint32_t offered, uint32_t owned, float height = 200)
    {
        const VendorServiceRecord record = {{VN_KIND_GUILD_SERVICE, 20, 0, 1}, offered, owned};
        panel = Make(VnGuildAddServiceProc, 0, reinterpret_cast<uintptr_t>(&record));
        const float pos[2] = {0, 0}, size[2] = {300, height};
        FrSetPos(panel, pos, size);
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    // The list is the content of a scrolling view, so the rows have to be asked of that content
    // and not of the child VN_GSVC_LIST.
    HFrame List() const { return CtlViewGetContent(Child(VN_GSVC_LIST)); }
    // The frame list uses the service number as the row's id. The result starts at 0 and stays 0
    // when the list has no such row, which is what Rows() relies on.
    HFrame Row(uint32_t kind) const
    {
        HFrame row = 0;
        FrSendMsg(List(), CTL_FRAMELIST_MSG_FRAME, kind, &row);
        return row;
    }
    std::vector<int32_t> Rows() const
    {
        std::vector<int32_t> ids;
        // Probes all 32 bits of the offer mask and not just the known services, so a row made by
        // mistake for bit 15 or 31 would turn up in the result.
        for (int32_t k = 0; k < 32; ++k)
            if (Row(uint32_t(k)) != 0) ids.push_back(k);
        return ids;
    }
    // Rows and the detail answer the same message, so this helper serves both. The zeroed state
    // means an unanswered message reads as kind 0, not owned.
    static VnServiceRowCreate State(HFrame row)
    {
        VnServiceRowCreate state = {0, 0};
        FrSendMsg(row, VN_GSVC_ROW_MSG_STATE, 0, &state);
        return state;
    }
    WordList Tip() const
    {
        WordList words;
        FrSendMsg(panel, VN_GSVC_MSG_TIP, 0, &words);
        return words;
    }
    bool BuyEnabled() const { return FrIsEnabled(Child(VN_GSVC_BUY)) != 0; }
    static void Gold(uint32_t gold)
    {
        // The kit's gold changes before the broadcast, so a panel that reads the current gold and
        // one that uses the message's second word both see the same amount.
        VnKit().gold = gold;
        const uint32_t words[2] = {700, gold};
        FrBroadcastMsg(VN_UI_GOLD, words, nullptr);
    }
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }
    static WordList OwnedTip(uint32_t kind)
    {
        return Of(TextEncodeIdArgs(VN_GSVC_TEXT_TIP_OWNED, 10, TextEncodeId(VnServiceOf(kind).name), 0));
    }

    HFrame panel = 0;
};

TEST_F(VnGuildServiceTest, TheFirstRowIsSelectedAndTheButtonFollowsGoldAndOwnership)
{
    EXPECT_EQ(VnServiceOf(2).name, 988u);
    EXPECT_EQ(VnServiceOf(12).icon, 13u);
    // Service 15 is the first number past the table's 0-14 and falls back to the placeholder name.
    EXPECT_EQ(VnServiceOf(15).name, VN_GSVC_TEXT_NONE);
    for (uint32_t k = 0; k < 15; ++k) EXPECT_EQ(VnServicePrice(k), kServicePrices[k]) << "service " << k;

    // Gold equal to the price, 100000, is the boundary: buying must be possible here and
    // impossible at 99999 further down.
    VnKit().gold = kServicePrices[2];
    Open(1u << 2 | 1u << 5 | 1u << 9, 1u << 5);
    EXPECT_EQ(Rows(), (std::vector<int32_t>{2, 5, 9}));
    int32_t selected = -1;
    ASSERT_NE(CtlFrameListGetSelection(List(), &selected), 0u);
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(State(Child(VN_GSVC_DETAIL)).kind, 2u);
    EXPECT_EQ(VnKit().goldShown[ChildOf(Child(VN_GSVC_DETAIL), VN_GSVC_ROW_PRICE)], kServicePrices[2]);
    EXPECT_EQ(VnKit().goldShown[ChildOf(Row(9), VN_GSVC_ROW_PRICE)], kServicePrices[9]);
    EXPECT_TRUE(BuyEnabled()) << "gold equal to the price";
    EXPECT_EQ(Tip(), WordList());

    Gold(kServicePrices[2] - 1);
    EXPECT_FALSE(BuyEnabled());
    const WordList name = Of(TextEncodeId(988));
    // Argument 10 carries the service name, 11 the missing gold and 0 ends the list. With 99999
    // gold against a price of 100000 the shortfall is 1.
    const WordList want = Of(TextEncodeIdArgs(VN_GSVC_TEXT_TIP_SHORT, 10, name.data(), 11, ItCliFormatGold(1, false), 0));
    EXPECT_EQ(Tip(), want) << "the missing 1 named";

    // The owned service: the mark instead of the price, in the row and the detail.
    const HFrame owned = Row(5);
    EXPECT_NE(FrIsShown(ChildOf(owned, VN_GSVC_ROW_OWNED)), 0u);
    EXPECT_EQ(FrIsShown(ChildOf(owned, VN_GSVC_ROW_PRICE)), 0u);
    Press(owned);
    ASSERT_NE(CtlFrameListGetSelection(List(), &selected), 0u);
    EXPECT_EQ(selected, 5);
    EXPECT_EQ(State(Child(VN_GSVC_DETAIL)).kind, 5u);
    EXPECT_EQ(State(Child(VN_GSVC_DETAIL)).owned, 1u);
    EXPECT_NE(FrIsShown(ChildOf(Child(VN_GSVC_DETAIL), VN_GSVC_ROW_OWNED)), 0u);
    // A million is well above the price of service 5, so only ownership can keep the button off
    // now.
    Gold(1000000);
    EXPECT_FALSE(BuyEnabled());
    EXPECT_EQ(Tip(), OwnedTip(5));
    // Selecting a row with a single press must not buy; no request may have gone out during the
    // whole test.
    EXPECT_TRUE(VnKitCalls("request45").empty());
}

TEST_F(VnGuildServiceTest, ABuyingRequestAndItsResults)
{
    VnKit().gold = 500000;
    Open(1u << 3 | 1u << 7, 0);
    // No row is pressed first: service 3 is the lowest one offered and is already selected, so the
    // request names it with its price of 50000.
    FrSendMsg(Child(VN_GSVC_BUY), CTL_BTN_MSG_CLICK, 0, nullptr);
    EXPECT_EQ(VnKitCalls("request45"), (std::vector<std::string>{"request45 3 " + std::to_string(kServicePrices[3]) + " 0"}));
    EXPECT_FALSE(BuyEnabled()) << "pending";
    EXPECT_EQ(Tip(), WordList());

    // A refusal: the dialog of the vendor failure text, the button back.
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_SERVICE, 4});
    std::string dialog = "dialog " + std::to_string(VN_GSVC_DIALOG);
    for (uint16_t w : Of(TextEncodeId(VendorFailureTextId(VN_KIND_GUILD_SERVICE, 4)))) if (w != 0) dialog += " " + std::to_string(w);
    EXPECT_EQ(VnKitCalls("dialog"), (std::vector<std::string>{dialog}));
    EXPECT_TRUE(BuyEnabled());

    // Another kind's results are not this panel's.
    FrSendMsg(Child(VN_GSVC_BUY), CTL_BTN_MSG_CLICK, 0, nullptr);
    // The click above made the panel pending again, so a button that came back here would show
    // that it took the other kind's success for its own.
    Answer(VN_UI_SUCCEEDED, {VN_KIND_GUILD_REGISTER, 0});
    EXPECT_FALSE(BuyEnabled());
    EXPECT_TRUE(VnKitCalls("chat").empty());

    Answer(VN_UI_SUCCEEDED, {VN_KIND_GUILD_SERVICE, 0});
    // The repeated success arrives with no request pending. It must not add a second chat line.
    Answer(VN_UI_SUCCEEDED, {VN_KIND_GUILD_SERVICE, 0});
    std::string chat = "chat 10";
    const WordList line = Of(TextEncodeIdArgs(VN_GSVC_TEXT_BOUGHT, 10, TextEncodeId(VnServiceOf(3).name), 0));
    // Stops one word early to leave out the terminating zero that Of() keeps.
    for (size_t i = 0; i + 1 < line.size(); ++i) chat += " " + std::to_string(line[i]);
    EXPECT_EQ(VnKitCalls("chat"), (std::vector<std::string>{chat})) << "once";
    EXPECT_EQ(State(Row(3)).owned, 1u);
    EXPECT_EQ(State(Child(VN_GSVC_DETAIL)).owned, 1u);
    EXPECT_FALSE(BuyEnabled());
    EXPECT_EQ(Tip(), OwnedTip(3));
    // Two requests: the refused one and the one that succeeded.
    EXPECT_EQ(VnKitCalls("request45").size(), 2u);

    // Activating a row presses buy: the other service is bought next.
    Press(Row(7));
    // The first press only selects row 7; the second argument true turns this one into an
    // activation.
    Press(Row(7), true);
    EXPECT_EQ(VnKitCalls("request45").back(), "request45 7 " + std::to_string(kServicePrices[7]) + " 0");
}

TEST_F(VnGuildServiceTest, AnEmptyOfferAndBitsWithoutARow)
{
    VnKit().gold = 1000000;
    Open(0, 0);
    EXPECT_TRUE(Rows().empty());
    EXPECT_FALSE(BuyEnabled());
    EXPECT_EQ(Tip(), WordList());
    FrDestroy(panel);

    // Service 0 and bits above 14 come from the server: no rows, logged.
    Open(1u << 0 | 1u << 4 | 1u << 15 | 1u << 31, 1u << 20);
    // Of the offered bits 0, 4, 15 and 31 only 4 has a row. The owned bit 20 matches no offered
    // service and must not disturb anything.
    EXPECT_EQ(Rows(), (std::vector<int32_t>{4}));
    EXPECT_TRUE(BuyEnabled());
}

TEST_F(VnGuildServiceTest, TheDetailNeedsHalfTheHeightLeftForListAndDetail)
{
    VnKit().gold = 0;
    for (const float height : {200.0f, 600.0f}) {
        SCOPED_TRACE(height);
        Open(1u << 1, 0, height);
        const HFrame detail = Child(VN_GSVC_DETAIL), list = Child(VN_GSVC_LIST);
        // The client rectangle holds the lower edge at index 1 and the upper edge at index 3, so
        // their difference is the height.
        const float* const l = FrResolve(list)->rect.client;
        const float left = l[3] - l[1];
        if (height < 300) {
            EXPECT_EQ(FrIsShown(detail), 0u);
        } else {
            ASSERT_NE(FrIsShown(detail), 0u);
            const float* const d = FrResolve(detail)->rect.client;
            EXPECT_FLOAT_EQ(d[3] - d[1], 150.0f);
            // The detail takes 150, so it may show only where list and detail together have 300.
            // At 200 it stays hidden and the list keeps the space.
            EXPECT_GE(left + 150.0f, 300.0f) << "list and detail share at least twice the detail";
            // Coordinates grow upwards: the detail's top edge may be at most the list's bottom
            // edge, with half a unit allowed for rounding.
            EXPECT_LE(d[3], l[1] + 0.5f) << "the detail lies below the list";
        }
        FrDestroy(panel);
        Step();
    }
}

} // namespace guild_service_tests
