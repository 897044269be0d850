// The player trade window against a scripted trade client: the player's
// actions on the real buttons and the gold editor, the carts' notifications
// as the carts raise them, the trade client's answers and announcements as
// its broadcasts. The requests, the carts' messages, the chat lines and the
// sounds are recorded by the fakes; chat texts are read back through the
// independent encoder's dump.
#include "Products/Kv/GameView/GmTrade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Products/Kv/GameView/GmGoldEdit.h"
#include "Products/Kv/GameView/Tests/HudKit/HudKit.h"
#include "Products/Kv/GameView/Tests/Trade/TradeFakes.h"
#include "Products/Kv/State/TrdCliApi.h"
#include "TestSupport/KvTest.h"

namespace {

// The same number is the second create word in Open and the key of the fake's name table, so chat
// lines that name the partner read "Mia".
constexpr uint32_t kPartner = 2;

// Builds the record the fakes keep for a played sound: the file id is encoded to its name and
// written out by UiKitArgText, so a test can compare the last recorded call with a plain file id.
std::string Sound(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(id, 0, name);
    return "UiPlaySound " + UiKitArgText(name);
}

// Keeps only the text of each recorded chat line and drops the number stored with it, so a test
// that cares about that number has to read Trade().chat itself. With no lines it returns an empty
// list without calling the dump.
std::vector<std::string> ChatDump()
{
    std::vector<std::vector<uint16_t>> texts;
    for (const auto& line : Trade().chat)
        texts.push_back(line.second);
    return texts.empty() ? std::vector<std::string>{} : HudTextDump(texts);
}

// The requests of the trade client among the recorded calls.
std::vector<std::string> Requests()
{
    std::vector<std::string> out;
    // rfind with position 0 matches only at the start of the string, so this is a prefix test. The
    // sounds recorded in the same list are left out, which lets tests count requests exactly.
    for (const std::string& call : Trade().calls)
        if (call.rfind("TrdCli", 0) == 0)
            out.push_back(call);
    return out;
}

// Holds one trade window, created as child 70 of the test's parent frame, and plays everyone
// around it. Click presses real buttons, Drop, TakeOut and GoldChanged raise the notifications of
// the window's children, and Answer and Raise broadcast what the trade client would. A usual test
// opens the window, acts, looks at Requests while the request is pending, answers it, and then
// checks state, controls and cart.
class GmTradeTest : public HudKitTest {
protected:
    void SetUp() override
    {
        HudKitTest::SetUp();
        EdSetCrashDialogHook(KvReportOnStderr);
        TradeReset();
        // Entered after TradeReset, the order RepliesTable repeats for each of its rows.
        Trade().names[kPartner] = u"Mia";
    }
    void TearDown() override
    {
        // Many tests end with the window already destroyed by the trade's end, so the handle is
        // checked first and never destroyed twice.
        if (window != 0 && FrIsValid(window) != 0)
            FrDestroy(window);
        HudKitTest::TearDown();
    }
    // With incoming 1 the window starts at the prompt, with 0 it composes at once. The two create
    // words live on this function's stack, so they can be read only while FrCreate runs.
    void Open(uint32_t incoming)
    {
        const uint32_t param[2] = {incoming, kPartner};
        window = FrCreate(parent, 0x20, 70, DlgTradeWindowProc, reinterpret_cast<uintptr_t>(param), u"DlgTrade");
        ASSERT_NE(window, 0u);
        Step();
    }
    HFrame Child(int32_t id) const { return FrGetChildById(window, id); }
    // A missing child counts as not enabled, and likewise as not shown below. A false answer
    // therefore does not tell a disabled button from one that was never built; tests that need the
    // difference compare Child with 0.
    bool Enabled(int32_t id) const { return Child(id) != 0 && FrIsEnabled(Child(id)) != 0; }
    bool Shown(int32_t id) const { return Child(id) != 0 && FrIsShown(Child(id)) != 0; }
    // A click on a button the player can press.
    void Click(int32_t id)
    {
        // The assertion leaves Click before the message is sent, so a disabled button is never
        // pressed by force. It ends only this helper, not the calling test.
        ASSERT_TRUE(Enabled(id)) << "button " << id << " is disabled";
        FrSendMsg(Child(id), CTL_BTN_MSG_CLICK, 0, nullptr);
    }
    // Raises notification 6 as if the player's cart had sent it, with {item, quantity} behind the
    // pointer. The pair is a local, so it is valid only during the call.
    void Drop(uint32_t item, uint32_t quantity)
    {
        const uint32_t entry[2] = {item, quantity};
        FrNotifyParent(Child(GM_TRADE_CART_PLAYER), 6, reinterpret_cast<uintptr_t>(entry), 0);
    }
    // The counterpart of Drop with notification 7; the quantity word is always 1 here.
    void TakeOut(uint32_t item)
    {
        const uint32_t entry[2] = {item, 1};
        FrNotifyParent(Child(GM_TRADE_CART_PLAYER), 7, reinterpret_cast<uintptr_t>(entry), 0);
    }
    // Raises only the editor's change notice to the window, while SetGold below sends the amount
    // to the editor itself. Submit needs the second, the tests of the window's reaction the first.
    void GoldChanged(uint32_t amount) { FrNotifyParent(Child(GM_TRADE_GOLD_PLAYER), GM_GOLD_EDIT_CHANGED, amount, 0); }
    void SetGold(uint32_t amount) { FrSendMsg(Child(GM_TRADE_GOLD_PLAYER), GM_GOLD_EDIT_MSG_SET, amount, nullptr); }
    // The broadcast carries no data, so nothing in it says which request is answered. The window
    // has to know its own pending request, which is why it allows one at a time.
    static void Answer(bool success)
    {
        FrBroadcastMsg(success ? UI_MSG_TRADE_ACCEPTED : UI_MSG_TRADE_REFUSED, nullptr, nullptr);
    }
    static void Raise(uint32_t id) { FrBroadcastMsg(id, nullptr, nullptr); }
    uint32_t State() const { return DlgTradeGetState(window); }
    // Returns the fake's live list, not a copy, so it keeps growing with later messages. An entry
    // is the message number and its argument, such as "68 1" for locking the cart and "68 0" for
    // unlocking it.
    std::vector<std::string>& Cart() { return Trade().frames["CartPlayer"]; }
    std::string Caption(int32_t id)
    {
        // The caption is read from what was drawn, so a step has to pass before a changed text can
        // be seen. Copying the 16-bit units into chars suits only plain ASCII captions such as
        // "T1107{}".
        Step();
        const std::vector<std::u16string> texts = UiKitDrawnTexts(Child(id));
        return texts.empty() ? "" : std::string(texts[0].begin(), texts[0].end());
    }
    // The offer submitted: state 2.
    void Submit(uint32_t gold = 0)
    {
        // Needs a composing window. The gold is set before the click so that it is in place when
        // the offer goes out, and the answer is what moves the state to submitted.
        SetGold(gold);
        Click(GM_TRADE_BTN_MODIFY);
        Answer(true);
        ASSERT_EQ(State(), GM_TRADE_STATE_SUBMITTED);
    }
    bool Gone() const { return FrIsValid(window) == 0; }
    std::vector<uint32_t> ParentCodes() const
    {
        std::vector<uint32_t> codes;
        // Keeps only the trade window's own codes from GM_TRADE_NOTIFY_ENDED upwards; other
        // children's notifications and lower codes are dropped, so tests can compare the whole
        // list.
        for (const HudNotify& n : HudParentNotifies())
            if (n.childId == 70 && n.code >= GM_TRADE_NOTIFY_ENDED)
                codes.push_back(n.code);
        return codes;
    }

    // Set to 0 by RepliesTable once a row's window is gone, which makes TearDown skip it.
    HFrame window = 0;
};

TEST_F(GmTradeTest, AnIncomingTradePromptsFirstAndViewBuildsThePanel)
{
    Open(1);
    EXPECT_EQ(State(), GM_TRADE_STATE_PROMPT);
    EXPECT_NE(Child(GM_TRADE_TXT_PROMPT), 0u);
    // The composing controls do not exist during the prompt, rather than being hidden; viewing
    // then swaps the two sets, so the prompt's children must be 0 afterwards.
    EXPECT_EQ(Child(GM_TRADE_BTN_MODIFY), 0u);
    uint32_t partner = 0;
    FrSendMsg(window, GM_TRADE_MSG_PARTNER, 0, &partner);
    EXPECT_EQ(partner, kPartner);
    // Message 64 presses "BtnView".
    FrSendMsg(window, GM_TRADE_MSG_VIEW, 0, nullptr);
    EXPECT_EQ(State(), GM_TRADE_STATE_COMPOSING);
    EXPECT_EQ(Child(GM_TRADE_TXT_PROMPT), 0u);
    EXPECT_EQ(Child(GM_TRADE_BTN_VIEW), 0u);
    EXPECT_NE(Child(GM_TRADE_CART_PLAYER), 0u);
    EXPECT_EQ(ParentCodes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_VIEWED});
    // The partner has offered nothing yet: only the modifying note shows.
    EXPECT_TRUE(Shown(GM_TRADE_TXT_PARTNER_MODIFYING));
    EXPECT_FALSE(Shown(GM_TRADE_CART_PARTNER));
    EXPECT_FALSE(Shown(GM_TRADE_TXT_WARN_MODIFIED));
    EXPECT_FALSE(Enabled(GM_TRADE_BTN_ACCEPT));
}

TEST_F(GmTradeTest, ASecondDropWhileTheFirstIsPendingIsRefused)
{
    Open(0);
    Drop(40, 3);
    EXPECT_EQ(Requests(), std::vector<std::string>{"TrdCliOfferItem 40 3"});
    // "create " is the cart's creation and "68 1" the lock that came with the request for item 40.
    EXPECT_EQ(Cart(), (std::vector<std::string>{"create ", "68 1"})) << "locked for the request";
    EXPECT_FALSE(Enabled(GM_TRADE_BTN_MODIFY));
    EXPECT_FALSE(Enabled(GM_TRADE_GOLD_PLAYER));
    Drop(41, 1);
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Cart().back(), "67 0") << "the second drop is given back at once";
    Answer(true);
    // Traced in order: created, locked for item 40, item 41 given back with 67, item 40 kept with
    // 65 on the success answer, then unlocked. The refused drop left no request behind to be sent
    // later.
    EXPECT_EQ(Cart(), (std::vector<std::string>{"create ", "68 1", "67 0", "65 0", "68 0"}));
    EXPECT_TRUE(Enabled(GM_TRADE_BTN_MODIFY));
    EXPECT_TRUE(Enabled(GM_TRADE_GOLD_PLAYER));
}

TEST_F(GmTradeTest, RemovingTwoItemsFromASubmittedOfferWithdrawsOnceThenRemovesBoth)
{
    Open(0);
    // The own offer is filled before Submit so that both items are part of the submitted offer
    // when they are taken out.
    Trade().own.items = {{40, 3}, {41, 1}};
    Submit();
    TakeOut(40);
    TakeOut(41);
    // Both removals wait behind a single withdrawal, because a submitted offer has to be withdrawn
    // before it can change. Each success answer then releases one step: the first lets item 40 go,
    // the second item 41, and the third finds nothing left, which makes four requests in all.
    EXPECT_EQ(Requests(), (std::vector<std::string>{"TrdCliSubmitOffer 0", "TrdCliWithdrawOffer"}));
    Answer(true);
    EXPECT_EQ(State(), GM_TRADE_STATE_COMPOSING);
    EXPECT_EQ(Requests().back(), "TrdCliRemoveItem 40");
    Answer(true);
    EXPECT_EQ(Requests().back(), "TrdCliRemoveItem 41");
    Answer(true);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"TrdCliSubmitOffer 0", "TrdCliWithdrawOffer", "TrdCliRemoveItem 40",
                                                    "TrdCliRemoveItem 41"}));
    EXPECT_TRUE(Enabled(GM_TRADE_BTN_MODIFY));
    EXPECT_EQ(Caption(GM_TRADE_BTN_MODIFY), "T1107{}");
}

TEST_F(GmTradeTest, RaisingTheGoldOfASubmittedOfferDoesNothingLoweringItWithdraws)
{
    Open(0);
    GoldChanged(10);
    EXPECT_TRUE(Requests().empty()) << "state 1 composes freely";
    Trade().own.gold = 500;
    Submit(500);
    // Against the submitted 500, both 800 and an unchanged 500 ask for nothing. Only 300, which is
    // below it, withdraws the offer.
    GoldChanged(800);
    GoldChanged(500);
    EXPECT_EQ(Requests(), std::vector<std::string>{"TrdCliSubmitOffer 500"});
    GoldChanged(300);
    EXPECT_EQ(Requests().back(), "TrdCliWithdrawOffer");
    Answer(true);
    EXPECT_EQ(State(), GM_TRADE_STATE_COMPOSING);
    // The two are the submission and the withdrawal. The new amount is not sent by itself; it
    // waits for the next submission.
    EXPECT_EQ(Requests().size(), 2u) << "the gold entry only withdrew the offer";
}

TEST_F(GmTradeTest, ClosingSendsOneCancelAndKeepsTheWindowUntilTheAnswer)
{
    Open(0);
    FrClose(window);
    EXPECT_FALSE(Gone());
    // The second close comes while the first cancel is pending and must not add another request.
    FrClose(window);
    EXPECT_FALSE(Enabled(GM_TRADE_BTN_CANCEL));
    EXPECT_EQ(Requests(), std::vector<std::string>{"TrdCliCancel"});
    // The chat line, the sound and the notice to the parent belong to the end of the trade, so
    // none may appear before the cancel is answered.
    EXPECT_TRUE(Trade().chat.empty());
    Answer(true);
    EXPECT_TRUE(Gone());
    EXPECT_EQ(ChatDump(), std::vector<std::string>{"id(1113)"});
    EXPECT_EQ(Trade().chat.at(0).first, 10u);
    EXPECT_EQ(Trade().calls.back(), Sound(134907));
    EXPECT_EQ(ParentCodes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_ENDED});
}

TEST_F(GmTradeTest, DecliningThePromptEndsWithoutTellingTheGameView)
{
    Open(1);
    // Declining sends the same cancel as closing a composing window. The difference shows at the
    // end, where the parent gets no ended notice.
    Click(GM_TRADE_BTN_DECLINE);
    EXPECT_EQ(Requests(), std::vector<std::string>{"TrdCliCancel"});
    EXPECT_FALSE(Enabled(GM_TRADE_BTN_VIEW));
    Answer(false);
    EXPECT_FALSE(Gone());
    EXPECT_TRUE(Enabled(GM_TRADE_BTN_VIEW)) << "a refused cancel gives the prompt back";
    Click(GM_TRADE_BTN_DECLINE);
    Answer(true);
    EXPECT_TRUE(Gone());
    EXPECT_TRUE(ParentCodes().empty());
}

TEST_F(GmTradeTest, AcceptWaitsForThePartnersSubmissionAndAChangeShowsTheWarning)
{
    Open(0);
    Submit();
    EXPECT_FALSE(Enabled(GM_TRADE_BTN_ACCEPT)) << "the partner has not submitted";
    // The broadcast has no data, so the partner's offer of 70 gold and two of item 60 must be in
    // the client before it is raised.
    Trade().partner = TrdCliOffer{70, {{60, 2}}};
    Raise(UI_MSG_TRADE_PARTNER_GOLD);
    EXPECT_TRUE(Enabled(GM_TRADE_BTN_ACCEPT));
    EXPECT_TRUE(Shown(GM_TRADE_CART_PARTNER));
    EXPECT_FALSE(Shown(GM_TRADE_TXT_PARTNER_MODIFYING));
    EXPECT_FALSE(Shown(GM_TRADE_TXT_WARN_MODIFIED));
    // The partner's cart receives 66 before the item is listed with 64, so the list is built
    // afresh and not added to.
    EXPECT_EQ(Trade().frames["CartPartner"], (std::vector<std::string>{"create ", "66 0", "66 0", "64 60 2"}));
    uint32_t busy = 0;
    FrSendMsg(window, GM_TRADE_MSG_BUSY, 0, &busy);
    EXPECT_EQ(busy, 1u);
    Raise(UI_MSG_TRADE_PARTNER_EMPTIED);
    EXPECT_FALSE(Enabled(GM_TRADE_BTN_ACCEPT));
    EXPECT_TRUE(Shown(GM_TRADE_TXT_PARTNER_MODIFYING));
    Raise(UI_MSG_TRADE_PARTNER_GOLD);
    EXPECT_TRUE(Enabled(GM_TRADE_BTN_ACCEPT));
    // The first submission showed no warning; it takes an emptied offer followed by a new
    // submission to bring it up.
    EXPECT_TRUE(Shown(GM_TRADE_TXT_WARN_MODIFIED)) << "submitted again after a change";
}

TEST_F(GmTradeTest, AcceptedOfferFallsBackToSubmittedWhenThePartnerChanges)
{
    Open(0);
    Submit();
    Raise(UI_MSG_TRADE_PARTNER_GOLD);
    Click(GM_TRADE_BTN_ACCEPT);
    EXPECT_EQ(Requests().back(), "TrdCliAccept") << "no listed items: accepted at once";
    Answer(true);
    EXPECT_EQ(State(), GM_TRADE_STATE_ACCEPTED);
    // The partner's change undoes the acceptance but keeps the own offer submitted, so the state
    // goes from accepted to submitted and not back to composing.
    Raise(UI_MSG_TRADE_PARTNER_EMPTIED);
    EXPECT_EQ(State(), GM_TRADE_STATE_SUBMITTED);
}

TEST_F(GmTradeTest, ReviewAsksAboutItemsWithExtraTextOrTheListedFlag)
{
    // Three items cover the cases: 50 has extra text only, 51 has extra text and the flag, 52 has
    // neither. In the question 50 stands under text 1110, 51 only under 77619, so the flag
    // outranks the extra text, and 52 is not mentioned.
    Trade().known = {50, 51, 52};
    Trade().extra = {50, 51};
    Trade().modelFlags[51] = 0x40000000;
    Trade().partner = TrdCliOffer{0, {{50, 1}, {51, 1}, {52, 1}}};
    Open(0);
    Submit();
    Raise(UI_MSG_TRADE_PARTNER_GOLD);
    Click(GM_TRADE_BTN_ACCEPT);
    EXPECT_EQ(Requests().back(), "TrdCliSubmitOffer 0") << "asked first";
    const std::vector<std::string>& dialog = Trade().frames["child 11"];
    ASSERT_EQ(dialog.size(), 3u);
    std::vector<uint16_t> words;
    // Skips a five-character prefix and reads decimal words, each ended by a space. The last word
    // needs its space too: without it find returns npos, and adding 1 would wrap round to the
    // start of the string.
    for (size_t at = 5, next; at < dialog[0].size(); at = next + 1) {
        next = dialog[0].find(' ', at);
        words.push_back(uint16_t(std::stoul(dialog[0].substr(at, next - at))));
    }
    EXPECT_EQ(HudTextDump({words}).at(0),
              "id(1110, text10=id(8, str7=\"i50/0/0\")) + id(2) + id(2) + id(77619, text10=id(8, str7=\"i51/0/0\")) + "
              "id(2) + id(2) + id(77620)");
    EXPECT_EQ(dialog[1], "72 id(25)");
    EXPECT_EQ(dialog[2], "70 id(26)");
    // Notification 11 from the question is the consent; only now does the acceptance go out.
    FrNotifyParent(Child(GM_TRADE_CONFIRM), 11, 0, 0);
    EXPECT_EQ(Requests().back(), "TrdCliAccept");
}

TEST_F(GmTradeTest, TwoExtraTextItemsAreJoinedInOneList)
{
    Trade().known = {50, 53};
    Trade().extra = {50, 53};
    Trade().partner = TrdCliOffer{0, {{50, 1}, {53, 4}}};
    Open(0);
    Submit();
    Raise(UI_MSG_TRADE_PARTNER_GOLD);
    Click(GM_TRADE_BTN_ACCEPT);
    const std::string& text = Trade().frames["child 11"].at(0);
    std::vector<uint16_t> words;
    for (size_t at = 5, next; at < text.size(); at = next + 1) {
        next = text.find(' ', at);
        words.push_back(uint16_t(std::stoul(text.substr(at, next - at))));
    }
    // Neither item has the listed flag, so there is no 77619 part. The two names share one 1110
    // text joined by id(2), and the quantity 4 of item 53 does not show in its name.
    EXPECT_EQ(HudTextDump({words}).at(0),
              "id(1110, text10=id(8, str7=\"i50/0/0\") + id(2) + id(8, str7=\"i53/0/0\")) + id(2) + id(2) + id(77620)");
}

// Every transaction, answered with success and with failure: the state after
// it, the caption of "BtnModify" and the controls the player has back.
TEST_F(GmTradeTest, RepliesTable)
{
    struct Case {
        const char* name;
        uint32_t start;     // the state to reach first
        char action;        // c cancel, m modify, a accept, d drop, r take out
        bool success;
        uint32_t state;     // afterwards (5: the window is gone)
        const char* caption;
        bool gold, accept;  // enabled afterwards
        const char* cart;   // the player's cart's last message
    };
    // For example, "withdraw offer failed" starts at state 2 and presses modify, which asks to
    // withdraw. The refusal leaves state 2, caption T1102, no gold editing, accept enabled and the
    // cart locked again with "68 1".
    const Case cases[] = {
        {"cancel ok", 1, 'c', true, 5, "", false, false, ""},
        {"cancel failed", 1, 'c', false, 1, "T1107{}", true, false, "68 0"},
        {"accept ok", 2, 'a', true, 3, "T1102{}", false, false, "68 1"},
        {"accept failed", 2, 'a', false, 2, "T1102{}", false, true, "68 1"},
        {"withdraw acceptance ok", 3, 'm', true, 1, "T1107{}", true, false, "68 0"},
        {"withdraw acceptance failed", 3, 'm', false, 3, "T1102{}", false, false, "68 1"},
        {"add ok", 1, 'd', true, 1, "T1107{}", true, false, "68 0"},
        {"add failed", 1, 'd', false, 1, "T1107{}", true, false, "68 0"},
        {"remove ok", 1, 'r', true, 1, "T1107{}", true, false, "68 0"},
        {"remove failed", 1, 'r', false, 1, "T1107{}", true, false, "68 0"},
        {"submit ok", 1, 'm', true, 2, "T1102{}", false, false, "68 1"},
        {"submit failed", 1, 'm', false, 1, "T1107{}", true, false, "68 0"},
        {"withdraw offer ok", 2, 'm', true, 1, "T1107{}", true, false, "68 0"},
        {"withdraw offer failed", 2, 'm', false, 2, "T1102{}", false, true, "68 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TradeReset();
        Trade().names[kPartner] = u"Mia";
        // Item 40 has to be in the offer for the row that takes it out.
        Trade().own.items = {{40, 1}};
        Open(0);
        if (c.start >= 2) {
            Submit();
            // Accept is enabled only once the partner has submitted too, so rows starting at 2 or
            // 3 need this broadcast. The partner offers no items, so accepting asks no question
            // first.
            Raise(UI_MSG_TRADE_PARTNER_GOLD);
        }
        if (c.start == 3) {
            Click(GM_TRADE_BTN_ACCEPT);
            Answer(true);
            ASSERT_EQ(State(), 3u);
        }
        // Reaching the start state already made requests, so the row counts from here.
        const size_t before = Requests().size();
        switch (c.action) {
        case 'c': Click(GM_TRADE_BTN_CANCEL); break;
        case 'm': Click(GM_TRADE_BTN_MODIFY); break;
        case 'a': Click(GM_TRADE_BTN_ACCEPT); break;
        case 'd': Drop(42, 1); break;
        case 'r': TakeOut(40); break;
        default: break;
        }
        ASSERT_EQ(Requests().size(), before + 1) << "one request";
        EXPECT_FALSE(Enabled(GM_TRADE_BTN_CANCEL)) << "disabled while pending";
        Answer(c.success);
        // A successful cancel destroyed the window; its handle is cleared and the checks below,
        // which need a living window, are skipped.
        if (c.state == 5) {
            EXPECT_TRUE(Gone());
            window = 0;
            continue;
        }
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(Requests().size(), before + 1) << "nothing more was asked";
        EXPECT_EQ(Caption(GM_TRADE_BTN_MODIFY), c.caption);
        EXPECT_TRUE(Enabled(GM_TRADE_BTN_CANCEL));
        EXPECT_TRUE(Enabled(GM_TRADE_BTN_MODIFY));
        // The columns follow the state: gold can be edited only in state 1, and accept is enabled
        // only in state 2.
        EXPECT_EQ(Enabled(GM_TRADE_GOLD_PLAYER), c.gold);
        EXPECT_EQ(Enabled(GM_TRADE_BTN_ACCEPT), c.accept);
        EXPECT_EQ(Cart().back(), c.cart);
        if (c.action == 'd')
            EXPECT_EQ(Cart().at(Cart().size() - 2), c.success ? "65 0" : "67 0") << "the drop kept or given back";
        // Destroyed here so that the next row can create child 70 again.
        FrDestroy(window);
        window = 0;
    }
}

TEST_F(GmTradeTest, ARequestTheTradeClientRefusesToStartGivesTheControlsBack)
{
    Open(0);
    Trade().refuse = {"TrdCliSubmitOffer"};
    Click(GM_TRADE_BTN_MODIFY);
    // The refused request is still recorded, so the call was made; it only never became pending.
    // No answer will come, and the window must free its controls by itself.
    EXPECT_EQ(Requests(), std::vector<std::string>{"TrdCliSubmitOffer 0"});
    EXPECT_EQ(State(), GM_TRADE_STATE_COMPOSING);
    EXPECT_TRUE(Enabled(GM_TRADE_BTN_MODIFY));
    EXPECT_TRUE(HudLogged("did not start request 6"));
    Trade().refuse.clear();
    Click(GM_TRADE_BTN_MODIFY);
    EXPECT_EQ(Requests().size(), 2u) << "nothing is left pending";
}

TEST_F(GmTradeTest, ACompletedTradeIsReportedForEachSideThatOffered)
{
    Trade().known = {60, 61};
    Trade().modelFlags[60] = 0x80000;
    Trade().partner = TrdCliOffer{0, {{60, 5}, {61, 1}}};
    Trade().own = TrdCliOffer{1500, {}};
    Open(0);
    Raise(UI_MSG_TRADE_ANSWER_3);
    EXPECT_EQ(State(), GM_TRADE_STATE_COMPLETING);
    EXPECT_EQ(Cart().back(), "69 1");
    TakeOut(40);
    // Item 40 is taken out while completing, when the offer can no longer change, so no request
    // may follow.
    EXPECT_TRUE(Requests().empty()) << "nothing is taken out while completing";
    Raise(UI_MSG_TRADE_CLOSED);
    EXPECT_TRUE(Gone());
    // Quantity 5 shows in the name of item 60, while the single item 61 shows 0.
    EXPECT_EQ(ChatDump(),
              (std::vector<std::string>{
                  "id(1100, text10=id(8, str7=\"Mia\"), text11=id(8, str7=\"i60/1027/5\") + id(9) + id(8, str7=\"i61/1/0\"))",
                  "id(1101, text10=id(8, str7=\"Mia\"), text11=id(2500, num1=1, num2=500))"}));
    EXPECT_EQ(ParentCodes(), std::vector<uint32_t>{GM_TRADE_NOTIFY_ENDED});
    EXPECT_EQ(Trade().calls.back(), Sound(134909));
}

TEST_F(GmTradeTest, AnEmptyOfferIsNotReportedAndTheEndWritesItsLine)
{
    Open(0);
    // Both offers are empty, so neither side's line is written.
    Raise(UI_MSG_TRADE_CLOSED);
    EXPECT_TRUE(Trade().chat.empty());
    Open(0);
    Raise(UI_MSG_TRADE_477);
    Raise(UI_MSG_TRADE_ENDED);
    EXPECT_TRUE(Gone());
    EXPECT_EQ(ChatDump(), (std::vector<std::string>{"id(1103, text10=id(8, str7=\"Mia\"))", "id(1113)"}));
    EXPECT_EQ(Trade().calls.back(), Sound(134907));
}

TEST_F(GmTradeTest, ThePartnersProgressRenewsTheModifyingNoteUntilItSubmits)
{
    Open(0);
    const uint32_t progress = 3;
    FrBroadcastMsg(UI_MSG_TRADE_473, &progress, nullptr);
    Step();
    std::vector<std::u16string> texts = UiKitDrawnTexts(Child(GM_TRADE_TXT_PARTNER_MODIFYING));
    ASSERT_FALSE(texts.empty());
    const std::string shown(texts[0].begin(), texts[0].end());
    // Only the start of the text is compared, so the arguments after the brace stay unchecked.
    EXPECT_EQ(shown.rfind("T73528{", 0), 0u) << shown;
    Raise(UI_MSG_TRADE_PARTNER_EMPTIED);
    Step();
    texts = UiKitDrawnTexts(Child(GM_TRADE_TXT_PARTNER_MODIFYING));
    ASSERT_FALSE(texts.empty());
    // Emptying the offer puts the plain note 1105 back in place of the progress text.
    EXPECT_EQ(std::string(texts[0].begin(), texts[0].end()).rfind("T1105{", 0), 0u);
}

} // namespace
