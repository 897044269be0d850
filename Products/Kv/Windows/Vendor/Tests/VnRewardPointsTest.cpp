// The points display and the account credit summary of the unlock vendors:
// the credit kind a price uses, the texts and colours of balance and price,
// whether a price can be paid, and the summary's nested list with the used
// kind highlighted.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/UiAccountFeature.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnRewardPoints.h"

namespace {

// Copies the words up to the text's length, without the terminator. Shown stops at the terminator
// too, so the two results can be compared directly.
std::vector<uint16_t> Words(EncodedText text) { return {text, text + TextLength(text)}; }
std::vector<uint16_t> Shown(const TArray<char16_t>& words)
{
    std::vector<uint16_t> out;
    for (uint32_t i = 0; i < words.Count() && words.Data()[i] != 0; ++i) out.push_back(uint16_t(words.Data()[i]));
    return out;
}
EncodedText Name(uint32_t kind) { return TextEncodeId(UiAccountFeatureGetNameId(kind)); }

class VnRewardPointsTest : public VnTest {
protected:
    // The id tells displays in one test apart, so a test that makes several passes a different one
    // for each.
    HFrame Points(uint32_t style, int32_t id = 2) { return Make(VnRewardPointsProc, style, 0, id); }
    static std::vector<uint16_t> TextOf(HFrame points)
    {
        TArray<char16_t> words;
        CtlTextGetText(FrGetChildById(points, VN_POINTS_TEXT), &words);
        return Shown(words);
    }
    static uint32_t ColourOf(HFrame points)
    {
        uint32_t colour = 0;
        FrSendMsg(FrGetChildById(points, VN_POINTS_TEXT), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
        return colour;
    }
    static uint32_t CanPay(HFrame points)
    {
        // Neither 0 nor 1, so a display that leaves the question unanswered fails the comparison
        // instead of passing as "cannot pay".
        uint32_t answer = 9;
        FrSendMsg(points, VN_POINTS_MSG_CAN_PAY, 0, &answer);
        return answer;
    }
    static void Total(uint32_t value)
    {
        // Stored before the broadcast, because the message tells only which total changed. Its
        // number travels in the pointer argument itself, which is not an address to read from.
        VnKit().totals[VN_POINTS_TOTAL] = value;
        FrBroadcastMsg(VN_UI_CHAR_TOTAL, reinterpret_cast<const void*>(uintptr_t(VN_POINTS_TOTAL)), nullptr);
    }
};

TEST_F(VnRewardPointsTest, TheCreditKindOfAPrice)
{
    struct Case {
        std::map<uint32_t, uint32_t> credits;
        uint32_t kinds[5];
    };
    // Each row gives the credit used by price kinds 0 to 4 in turn. Kind 0 uses credit 0 when held
    // and kind 1 uses credit 2 when held; otherwise both fall back to credit 1, held or not. Kinds
    // 2 and 3 use credits 3 and 4 whatever is held, and kind 4 uses none.
    const Case cases[] = {
        {{}, {1, 1, 3, 4, VN_CREDIT_NONE}},
        {{{0, 1}}, {0, 1, 3, 4, VN_CREDIT_NONE}},
        {{{2, 3}}, {1, 2, 3, 4, VN_CREDIT_NONE}},
        {{{0, 1}, {2, 1}, {3, 1}}, {0, 2, 3, 4, VN_CREDIT_NONE}},
    };
    for (const Case& c : cases) {
        VnKit().credits = c.credits;
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(VnCreditKindOf(k), c.kinds[k]) << k;
    }
}

TEST_F(VnRewardPointsTest, BalanceAndPriceTextsColoursAndPayment)
{
    // The balance: red at 0 only in colour mode; it follows total 11.
    const HFrame plain = Points(VN_POINTS_BALANCE, 2), coloured = Points(VN_POINTS_BALANCE | VN_POINTS_COLOUR, 3);
    EXPECT_EQ(TextOf(coloured), Words(TextEncodeIdArgs(VN_POINTS_TEXT_BALANCE, 1, 0u, 0)));
    // Both displays show a balance of 0 at this point, so the colour differs only because of the
    // style flag.
    EXPECT_EQ(ColourOf(plain), VN_POINTS_COLOUR_PLAIN);
    EXPECT_EQ(ColourOf(coloured), VN_POINTS_COLOUR_SHORT);
    Total(1200);
    EXPECT_EQ(TextOf(coloured), Words(TextEncodeIdArgs(VN_POINTS_TEXT_BALANCE, 1, 1200u, 0)));
    EXPECT_EQ(ColourOf(coloured), VN_POINTS_COLOUR_PLAIN);

    // The price: kind 4 shows string 3 and cannot be paid.
    const HFrame price = Points(VN_POINTS_COLOUR, 4);
    EXPECT_EQ(TextOf(price), Words(TextEncodeId(VN_POINTS_TEXT_NONE)));
    EXPECT_EQ(CanPay(price), 0u);
    struct Case {
        uint32_t kind, amount, total;
        std::map<uint32_t, uint32_t> credits;
        std::vector<uint16_t> text;
        uint32_t canPay;
    };
    // A held credit comes before points. Price kind 3 uses credit 4, so 3000 is payable with 0
    // points, and the text names one credit although two are held. In the sixth row credit 2 does
    // not serve kind 0, so 500 is weighed against 499 points and fails; the last row pays with
    // exactly 500.
    const Case cases[] = {
        {2, 1000, 1200, {}, Words(TextEncodeIdArgs(VN_POINTS_TEXT_SKILL_PRICE, 1, 1000u, 0)), 1},
        {3, 3000, 1200, {}, Words(TextEncodeIdArgs(VN_POINTS_TEXT_SKILL_PRICE, 1, 3000u, 0)), 0},
        {3, 3000, 0, {{4, 2}}, Words(TextEncodeIdArgs(VN_POINTS_TEXT_SKILL_CREDIT, 1, 1u, 10, Name(4), 0)), 1},
        // An item of kind 0: credit 0 when held whatever the points, else credit 1.
        {0, 500, 0, {{0, 1}, {1, 1}}, Words(TextEncodeIdArgs(VN_POINTS_TEXT_ITEM_CREDIT, 1, 1u, 10, Name(0), 0)), 1},
        {0, 500, 0, {{1, 1}}, Words(TextEncodeIdArgs(VN_POINTS_TEXT_ITEM_CREDIT, 1, 1u, 10, Name(1), 0)), 1},
        {0, 500, 499, {{2, 1}}, Words(TextEncodeIdArgs(VN_POINTS_TEXT_ITEM_PRICE, 1, 500u, 0)), 0},
        {1, 500, 500, {}, Words(TextEncodeIdArgs(VN_POINTS_TEXT_ITEM_PRICE, 1, 500u, 0)), 1},
    };
    for (const Case& c : cases) {
        VnKit().credits = c.credits;
        // Written without a broadcast, so the display has to take up the new total when the kind
        // and amount messages below arrive.
        VnKit().totals[VN_POINTS_TOTAL] = c.total;
        // Through kind 4 so each case's kind and amount count as changes.
        FrSendMsg(price, VN_POINTS_MSG_KIND, VN_PRICE_KIND_NONE, nullptr);
        FrSendMsg(price, VN_POINTS_MSG_AMOUNT, c.amount, nullptr);
        FrSendMsg(price, VN_POINTS_MSG_KIND, c.kind, nullptr);
        EXPECT_EQ(TextOf(price), c.text) << c.kind << " " << c.amount;
        EXPECT_EQ(CanPay(price), c.canPay) << c.kind << " " << c.amount;
        // The price colour must agree with the payment answer, also where a credit pays and the
        // points alone would not be enough.
        EXPECT_EQ(ColourOf(price), c.canPay != 0 ? VN_POINTS_COLOUR_PLAIN : VN_POINTS_COLOUR_SHORT);
    }
    // The points growing recolour the price.
    VnKit().credits.clear();
    // The credits are cleared first so that only points can pay. The amount is still 500 from the
    // last case, hence short at 0 and payable at 5000.
    Total(0);
    FrSendMsg(price, VN_POINTS_MSG_KIND, VN_PRICE_KIND_SKILL, nullptr);
    EXPECT_EQ(ColourOf(price), VN_POINTS_COLOUR_SHORT);
    Total(5000);
    EXPECT_EQ(ColourOf(price), VN_POINTS_COLOUR_PLAIN);
}

TEST_F(VnRewardPointsTest, TheSummaryListsHeldCreditsAndHighlightsTheOneUsed)
{
    const auto part = [](uint32_t kind, uint32_t count) {
        return TextEncodeIdArgs(VN_CREDITS_TEXT_PART, 1, count, 10, Name(kind), 0);
    };
    // The expected highlight: the part is placed between an opening and a closing colour tag, so
    // the tags enclose the count and the name together.
    const auto quest = [](EncodedText p) {
        return TextConcat(TextConcat(TextEncodeIdArgs(8, 7, u"<c=@Quest>", 0), p), TextEncodeIdArgs(8, 7, u"</c>", 0));
    };
    const HFrame summary = Make(VnAccountFeaturesSummaryProc, VN_CREDITS_STYLE, 0, 5);
    // Reads the text anew at each call, so the same lambda serves after every change below.
    const auto text = [&] {
        TArray<char16_t> words;
        FrSendMsg(FrGetChildById(summary, VN_CREDITS_TEXT), CTL_TEXTML_MSG_GET_TEXT, 0, &words);
        return Shown(words);
    };
    const auto empty = [&] {
        uint32_t answer = 9;
        FrSendMsg(summary, VN_CREDITS_MSG_EMPTY, 0, &answer);
        return answer;
    };
    // The temporary vector lives until the end of the full expression, which keeps the words valid
    // throughout the broadcast.
    const auto changed = [] { FrBroadcastMsg(UI_MSG_ACCOUNT_VALUE, std::vector<uint32_t>{1, 0, 0}.data(), nullptr); };
    // With no credits held, string 3 stands in the place of the list, and the summary answers that
    // it is empty.
    EXPECT_EQ(text(), Words(TextEncodeIdArgs(VN_CREDITS_TEXT_WHOLE, 10, TextEncodeId(3), 0)));
    EXPECT_EQ(empty(), 1u);

    // Kinds 0, 2 and 4: 1066 {1068 {4, 1069 {2, 0}}}; an item price of kind 0 uses credit 0.
    VnKit().credits = {{0, 1}, {2, 5}, {4, 2}};
    changed();
    EXPECT_EQ(empty(), 0u);
    FrSendMsg(summary, VN_CREDITS_MSG_KIND, VN_PRICE_KIND_ITEM, nullptr);
    // Kinds run from the highest to the lowest. The outer text takes one part and the rest of the
    // list as its second argument, and the innermost text joins the last two parts.
    EXPECT_EQ(text(), Words(TextEncodeIdArgs(
                          VN_CREDITS_TEXT_WHOLE, 10,
                          TextEncodeIdArgs(VN_CREDITS_TEXT_MANY, 10, part(4, 2), 11,
                                           TextEncodeIdArgs(VN_CREDITS_TEXT_LAST, 10, part(2, 5), 11, quest(part(0, 1)), 0), 0),
                          0)));
    // Two kinds, none used; then one.
    VnKit().credits = {{1, 3}, {3, 1}};
    changed();
    FrSendMsg(summary, VN_CREDITS_MSG_KIND, VN_PRICE_KIND_NONE, nullptr);
    // Exactly two kinds use a text of their own rather than the one that ends a longer list. With
    // no price kind set, neither part is highlighted.
    EXPECT_EQ(text(), Words(TextEncodeIdArgs(VN_CREDITS_TEXT_WHOLE, 10,
                                             TextEncodeIdArgs(VN_CREDITS_TEXT_TWO, 10, part(3, 1), 11, part(1, 3), 0), 0)));
    VnKit().credits = {{3, 1}};
    changed();
    // A skill price uses credit 3, the only one held, so the single part is highlighted and stands
    // directly in the whole text without a joining one.
    FrSendMsg(summary, VN_CREDITS_MSG_KIND, VN_PRICE_KIND_SKILL, nullptr);
    EXPECT_EQ(text(), Words(TextEncodeIdArgs(VN_CREDITS_TEXT_WHOLE, 10, quest(part(3, 1)), 0)));
    // Four kinds: two levels of 1068.
    VnKit().credits = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    // No new kind message is sent: the skill price set before still holds, so credit 3 stays
    // highlighted after the credits change, now as the first of four.
    changed();
    EXPECT_EQ(text(), Words(TextEncodeIdArgs(
                          VN_CREDITS_TEXT_WHOLE, 10,
                          TextEncodeIdArgs(VN_CREDITS_TEXT_MANY, 10, quest(part(3, 1)), 11,
                                           TextEncodeIdArgs(VN_CREDITS_TEXT_MANY, 10, part(2, 1), 11,
                                                            TextEncodeIdArgs(VN_CREDITS_TEXT_LAST, 10, part(1, 1), 11,
                                                                             part(0, 1), 0),
                                                            0),
                                           0),
                          0)));
}

} // namespace
