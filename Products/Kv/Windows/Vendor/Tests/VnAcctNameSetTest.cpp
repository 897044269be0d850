// The account name panel on the UI kit: the names listed (the played
// character once, deleted characters left out), their case-sensitive
// order, the name in use marked and not settable, the confirmation that
// wants the exact name, the request cut to 19 characters, refusals
// replacing each other, the success's chat line and close, and a request
// the character client cannot send leaving the panel idle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiNameRow.h"
#include "Products/Kv/Windows/Vendor/Tests/VnKit.h"
#include "Products/Kv/Windows/Vendor/VnAcctNameSet.h"
#include "Products/Kv/Windows/Vendor/VnFrame.h"
#include "Products/Kv/Windows/Vendor/VnPanels.h"

namespace {

// Each UTF-16 unit is narrowed to one char, so the text survives only for characters below 128,
// which holds for the names used here.
std::string Ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Fixture around one account name panel. A test fills the account's characters before calling
// Panel(), then drives the panel through its child frames and through broadcast answers. What the
// panel did is read from two places: the state of its frames, and the kit's record of calls and
// notes.
class VnAcctNameSetTest : public VnTest {
protected:
    void TearDown() override
    {
        // Empties the list set by Account(), so that one test's characters do not reach the next.
        UiKitSetCharacters({});
        VnTest::TearDown();
    }
    // The account's characters {name, status}.
    static void Account(const std::vector<std::pair<std::u16string, uint32_t>>& names)
    {
        std::vector<GcCharSummary> list;
        for (const auto& [name, status] : names) {
            GcCharSummary s = {};
            s.status = status;
            // Copies at most 19 units. The structure was zeroed above, so whatever the name does
            // not fill stays zero.
            for (size_t i = 0; i < name.size() && i < 19; ++i) s.name[i] = name[i];
            list.push_back(s);
        }
        UiKitSetCharacters(list);
    }
    static void InUse(const std::u16string& name)
    {
        VnKit().hasCharInfo = true;
        VnKit().accountName = name;
    }
    HFrame Panel()
    {
        // The record is a local handed over by address, so that address is good only until Panel()
        // returns.
        const VendorOpenRecord record = {VN_KIND_ACCOUNT_NAME, 20, 0, 1};
        panel = Make(VnAcctNamePanelProc, 0, reinterpret_cast<uintptr_t>(&record));
        Step();
        return panel;
    }
    HFrame Child(int32_t id) const { return ChildOf(panel, id); }
    HFrame List() const { return CtlViewGetContent(Child(VN_ACCT_LIST)); }
    static std::string NameOf(HFrame row)
    {
        TArray<char16_t> name;
        FrSendMsg(row, UI_NAME_ROW_MSG_NAME, 0, &name);
        // An empty array gives an empty string without its data pointer being read.
        return Ascii(name.Count() != 0 ? std::u16string(name.Data()) : std::u16string());
    }
    // The rows' names in list order.
    std::vector<std::string> Names() const
    {
        // Follows the list's creation relations and skips children that run another procedure. The
        // order checks therefore compare this relation's order, not positions on the screen.
        std::vector<std::string> names;
        for (HFrame r = FrGetRelated(List(), FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(List(), FR_REL_NEXT_CREATED, r))
            if (FrHasProc(r, VnAcctNameRowProc) != 0) names.push_back(NameOf(r));
        return names;
    }
    // Returns the first row whose name matches exactly, case included, or 0 when there is none.
    HFrame RowNamed(const std::string& name) const
    {
        for (HFrame r = FrGetRelated(List(), FR_REL_FIRST_CREATED, 0); r != 0; r = FrGetRelated(List(), FR_REL_NEXT_CREATED, r))
            if (FrHasProc(r, VnAcctNameRowProc) != 0 && NameOf(r) == name) return r;
        return 0;
    }
    std::string SelectedName() const
    {
        // The list reports its selection as a child id, which must be looked up in the list again
        // to reach the row. No selection gives an empty string.
        int32_t id = 0;
        if (CtlFrameListGetSelection(List(), &id) == 0) return "";
        return NameOf(FrGetChildById(List(), id));
    }
    static void Click(HFrame button) { FrSendMsg(button, CTL_BTN_MSG_CLICK, 0, nullptr); }
    HFrame Confirm() const { return Child(VN_ACCT_CONFIRM); }
    // The answer is broadcast, not sent to the panel, so the panel has to tell its own answers by
    // the kind in the first word. A refusal carries its code in the second.
    static void Answer(uint32_t message, std::vector<uint32_t> words) { FrBroadcastMsg(message, words.data(), nullptr); }
    static std::string Dialog(uint32_t code)
    {
        // Builds the line expected in the kit's record: "dialog", the dialog's id, then each
        // 16-bit unit of the encoded text in decimal, up to the terminating zero.
        std::string dialog = "dialog " + std::to_string(VN_ACCT_DIALOG);
        for (const uint16_t* w = TextEncodeId(VendorFailureTextId(VN_KIND_ACCOUNT_NAME, code)); *w != 0; ++w)
            dialog += " " + std::to_string(*w);
        return dialog;
    }

    // The frame made by the latest Panel() call. A further call overwrites the handle without
    // destroying the old frame.
    HFrame panel = 0;
};

TEST_F(VnAcctNameSetTest, TheNamesAreListedOnceInCaseSensitiveOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::u16string, uint32_t>> account;
        std::u16string played;
        std::vector<std::string> rows;
    };
    // Capitals sort before small letters by code: Z is 90 and a is 97, so "Zed Bar" comes before
    // "ada Low". "Gone" has the non-zero status 3600 and gets no row, and "Cy [Guild]" and "Cy
    // (x)" are both listed as "Cy".
    const Case cases[] = {
        {"the played character among the account's",
         {{u"Zed Bar", 0}, {u"ada Low", 0}, {u"Ada Lovelace", 0}, {u"Bob", 0}}, u"Ada Lovelace",
         {"Ada Lovelace", "Bob", "Zed Bar", "ada Low"}},
        {"the played character missing from the account's", {{u"Bob", 0}, {u"Gone", 3600}}, u"Cy [Guild]",
         {"Bob", "Cy"}},
        {"an empty account list", {}, u"Cy (x)", {"Cy"}},
    };
    for (const Case& c : cases) {
        Account(c.account);
        VnKit().playerName = c.played;
        Panel();
        EXPECT_EQ(Names(), c.rows) << c.what;
        EXPECT_EQ(SelectedName(), c.rows.front()) << c.what << ": the first row is selected";
        // Destroyed here because the next case makes its own panel in the same fixture.
        FrDestroy(panel);
    }
}

TEST_F(VnAcctNameSetTest, TheNameInUseIsMarkedAndCannotBeSet)
{
    // Bob is given first, but Ada sorts first and so starts out selected. That is why the set
    // button is enabled before any row is pressed.
    Account({{u"Bob", 0}, {u"Ada Lovelace", 0}});
    InUse(u"Bob");
    Panel();
    const HFrame bob = RowNamed("Bob"), ada = RowNamed("Ada Lovelace");
    ASSERT_NE(bob, 0u);
    TArray<char16_t> words;
    CtlTextGetText(ChildOf(bob, VN_ACCT_ROW_IN_USE), &words);
    const EncodedText mark = TextEncodeId(VN_ACCT_TEXT_IN_USE);
    // Compares the encoded words of the text, not its decoded form.
    EXPECT_EQ(std::u16string(words.Data()), std::u16string(reinterpret_cast<const char16_t*>(mark)));
    EXPECT_EQ(ChildOf(ada, VN_ACCT_ROW_IN_USE), 0u);
    EXPECT_NE(FrIsEnabled(Child(VN_ACCT_SET)), 0u) << "Ada is selected";
    Press(bob);
    EXPECT_EQ(SelectedName(), "Bob");
    EXPECT_EQ(FrIsEnabled(Child(VN_ACCT_SET)), 0u);
    uint32_t colour = 0;
    FrSendMsg(ChildOf(bob, VN_ACCT_ROW_NAME), CTL_TEXT_MSG_GET_COLOUR, 0, &colour);
    EXPECT_EQ(colour, 0xFFFFEAB8u) << "the selected row's name";
    // Moving the selection away enables the button again, so its state follows the selected row.
    Press(ada);
    EXPECT_NE(FrIsEnabled(Child(VN_ACCT_SET)), 0u);
}

TEST_F(VnAcctNameSetTest, TheConfirmationWantsTheExactNameAndSendsNineteen)
{
    Account({{u"Ann LEE", 0}});
    VnKit().playerName = u"Abcdefghijklmnopqrst";   // 20 characters
    Panel();
    // The box title-cases what is typed, so a name in another case never
    // matches: "Ann LEE" typed arrives as "Ann Lee".
    Press(RowNamed("Ann LEE"));
    Click(Child(VN_ACCT_SET));
    ASSERT_NE(Confirm(), 0u);
    // The set button stays disabled while the confirmation is open, and cancelling gives it back.
    EXPECT_EQ(FrIsEnabled(Child(VN_ACCT_SET)), 0u) << "confirming";
    EXPECT_EQ(FrIsEnabled(ChildOf(Confirm(), VN_ACCT_CONFIRM_OK)), 0u);
    Type(ChildOf(Confirm(), VN_ACCT_CONFIRM_EDIT), u"Ann LEE");
    EXPECT_EQ(FrIsEnabled(ChildOf(Confirm(), VN_ACCT_CONFIRM_OK)), 0u) << "another case";
    Click(ChildOf(Confirm(), VN_ACCT_CONFIRM_CANCEL));
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_NE(FrIsEnabled(Child(VN_ACCT_SET)), 0u);

    // The row already shows the cut name: the final "t" of the 20 characters is gone. With a
    // single leading capital, title-casing leaves the typed name unchanged, so it can match.
    Press(RowNamed("Abcdefghijklmnopqrs"));
    Click(Child(VN_ACCT_SET));
    Type(ChildOf(Confirm(), VN_ACCT_CONFIRM_EDIT), u"Abcdefghijklmnopqrs");
    EXPECT_NE(FrIsEnabled(ChildOf(Confirm(), VN_ACCT_CONFIRM_OK)), 0u);
    Click(ChildOf(Confirm(), VN_ACCT_CONFIRM_OK));
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_EQ(VnKitCalls("request71"), std::vector<std::string>{"request71 0 Abcdefghijklmnopqrs"});
    EXPECT_EQ(FrIsEnabled(Child(VN_ACCT_SET)), 0u) << "pending";
}

TEST_F(VnAcctNameSetTest, RefusalsReplaceEachOtherAndASuccessCloses)
{
    Account({{u"Bob", 0}});
    VnKit().playerName = u"Cy";
    Panel();
    // Presses no row: Bob sorts before Cy and is selected from the start. The confirmation is
    // looked up on each line because every request opens a new one.
    auto request = [&] {
        Click(Child(VN_ACCT_SET));
        Type(ChildOf(Confirm(), VN_ACCT_CONFIRM_EDIT), u"Bob");
        Click(ChildOf(Confirm(), VN_ACCT_CONFIRM_OK));
    };
    request();
    // Answers for other kinds arrive while the request is pending. They must neither show a dialog
    // nor end the wait.
    Answer(VN_UI_REFUSED, {VN_KIND_GUILD_REGISTER, 3});
    Answer(VN_UI_SUCCEEDED, {VN_KIND_BUY});
    EXPECT_TRUE(VnKitCalls("dialog").empty()) << "another kind";
    EXPECT_EQ(FrIsEnabled(Child(VN_ACCT_SET)), 0u);
    Answer(VN_UI_REFUSED, {VN_KIND_ACCOUNT_NAME, 3});
    EXPECT_NE(FrIsEnabled(Child(VN_ACCT_SET)), 0u) << "idle again";
    // The handle is kept because the id will later find the second dialog; only the old handle can
    // show that the first one is gone.
    const HFrame first = Child(VN_ACCT_DIALOG);
    ASSERT_NE(first, 0u);
    request();
    Answer(VN_UI_REFUSED, {VN_KIND_ACCOUNT_NAME, 4});
    EXPECT_EQ(VnKitCalls("dialog"), (std::vector<std::string>{Dialog(3), Dialog(4)}));
    EXPECT_EQ(FrIsValid(first), 0u) << "the first dialog was replaced";
    EXPECT_NE(Child(VN_ACCT_DIALOG), 0u);

    // Drops earlier notes, so the comparison below sees only what the successful request caused.
    VnNotes().clear();
    request();
    Answer(VN_UI_SUCCEEDED, {VN_KIND_ACCOUNT_NAME});
    std::string chat = "chat " + std::to_string(VN_ACCT_CHAT_CHANNEL);
    std::string words;
    for (const uint16_t* w = TextEncodeIdArgs(VN_ACCT_TEXT_DONE, 7, u"Bob", 0); *w != 0; ++w)
        words += (words.empty() ? "" : " ") + std::to_string(*w);
    EXPECT_EQ(VnKitCalls("chat"), std::vector<std::string>{chat + " " + words});
    EXPECT_EQ(VnNotes(), (std::vector<VnNote>{{1, VN_PANEL_NOTIFY_CLOSE, 0}}));
    // The same success again, now with no request pending: the count of chat lines must stay at
    // one.
    Answer(VN_UI_SUCCEEDED, {VN_KIND_ACCOUNT_NAME});
    EXPECT_EQ(VnKitCalls("chat").size(), 1u) << "idle: nothing more";
}

TEST_F(VnAcctNameSetTest, ARequestThatCannotBeSentLeavesThePanelIdle)
{
    Account({{u"Bob", 0}});
    VnKit().playerName = u"Cy";
    // With this off, confirming records no request, and the set button is enabled at once without
    // waiting for an answer.
    VnKit().standing = false;
    Panel();
    Click(Child(VN_ACCT_SET));
    Type(ChildOf(Confirm(), VN_ACCT_CONFIRM_EDIT), u"Bob");
    Click(ChildOf(Confirm(), VN_ACCT_CONFIRM_OK));
    EXPECT_TRUE(VnKitCalls("request71").empty());
    EXPECT_NE(FrIsEnabled(Child(VN_ACCT_SET)), 0u);
    // The same panel tries again from the start. A single recorded request shows that the failed
    // attempt was not kept and sent later.
    VnKit().standing = true;
    Click(Child(VN_ACCT_SET));
    Type(ChildOf(Confirm(), VN_ACCT_CONFIRM_EDIT), u"Bob");
    Click(ChildOf(Confirm(), VN_ACCT_CONFIRM_OK));
    EXPECT_EQ(VnKitCalls("request71"), std::vector<std::string>{"request71 0 Bob"});
}

} // namespace
