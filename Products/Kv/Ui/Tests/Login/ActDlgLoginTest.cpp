// The login dialog on the kit's framework: the account check before
// anything is sent, the login call, the results (success with and without
// "remember", cancel, error 8, the library's failures and the client's own
// login after them, the game-account choice, the library status), the
// territory choice, the password on losing the dialog and the diagnostic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Base/rtl/Array.h"
#include "Products/Kv/Text/TextApi.h"
#include "Engine/Controls/DlgMsg.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcPortal.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/Tests/Login/ActLoginKit.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "Products/Kv/UiCtl/UiLogin.h"

namespace {

using Calls = std::vector<std::vector<std::string>>;

// Fixture for driving the dialog like a user: Open, Type, ClickLogin, then Result for the
// session's answer. The tests judge the outcome by the dialog's children (10 is the wait dialog,
// 11 the message), the enabled states, the recorded session calls and the codes the parent heard.
class ActDlgLoginTest : public ActLoginTest {
protected:
    HFrame parent = 0;
    HFrame dlg = 0;

    // The recorded calls are cleared after the first step, so the lists a test compares hold only
    // what its own actions caused. It must run before the other helpers, which look everything up
    // through dlg.
    void Open()
    {
        parent = Parent();
        dlg = FrCreate(parent, 0, 11, ActDlgLoginProc, 0, u"Login");
        ASSERT_NE(dlg, 0u);
        Step();
        UiKitSessionCalls().clear();
    }
    HFrame Host() const { return FrGetChildById(dlg, 1); }
    // The edits sit two levels below the dialog: child 0 of the host holds them.
    HFrame Edit(int32_t id) const { return FrGetChildById(FrGetChildById(Host(), 0), id); }
    // The change notice is sent by hand after each text, so the host learns of the new value the
    // way it does when a user types.
    void Type(const char16_t* account, const char16_t* password)
    {
        CtlEditSetText(Edit(ACT_CTL_LOGIN_EDIT_ACCOUNT), account);
        FrNotifyParent(Edit(ACT_CTL_LOGIN_EDIT_ACCOUNT), CTL_EDIT_CHANGED, 0, 0);
        CtlEditSetText(Edit(ACT_CTL_LOGIN_EDIT_PASSWORD), password);
        FrNotifyParent(Edit(ACT_CTL_LOGIN_EDIT_PASSWORD), CTL_EDIT_CHANGED, 0, 0);
    }
    std::u16string Password() const
    {
        char16_t text[101] = {};
        CtlEditGetText(Edit(ACT_CTL_LOGIN_EDIT_PASSWORD), 101, text);
        return text;
    }
    void ClickLogin()
    {
        FrSendMsg(FrGetChildById(dlg, 2), CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }
    // Plays the session's answer: the event is posted, delivered and followed by a step, so the
    // dialog has reacted when this returns. The security text with its terminator must fit the
    // field, as the copy takes its whole length.
    void Result(uint32_t code, uint32_t fromLibrary, const char16_t* security = u"")
    {
        GcLoginResult r{};
        r.result = code;
        r.fromLibrary = fromLibrary;
        // 17 characters and the terminator make 18 units of two bytes, 36 bytes in all.
        std::memcpy(r.accountName, u"aria@demo.example", 18 * 2);
        std::memcpy(r.securityCode, security, (std::char_traits<char16_t>::length(security) + 1) * 2);
        UiKitPost(GC_NOTIFY_LOGIN_RESULT, r);
        UiKitDeliverSessionEvents();
        Step();
    }
    // One inner list per recorded call, holding its arguments as text; an empty result therefore
    // proves that the call was not made.
    static Calls CallsOf(const std::string& fn) { return UiFrontTest::CallsOf(fn); }
    // Gives the whole sequence of call names, so a comparison also fails on an extra or missing
    // call, not just on a wrong order.
    std::vector<std::string> Order() const
    {
        std::vector<std::string> out;
        // The host records the typed password's length as it changes.
        for (const UiKitCall& c : UiKitSessionCalls())
            if (c.fn != "GcSetPasswordLength") out.push_back(c.fn);
        return out;
    }
    // The assertion leaves only this helper when no message is up; the calling test goes on.
    void ConfirmMessage()
    {
        const HFrame msg = FrGetChildById(dlg, 11);
        ASSERT_NE(msg, 0u);
        FrSendMsg(FrGetChildById(FrGetChildById(msg, 0), DLG_MSG_BUTTON_5), CTL_BTN_MSG_CLICK, 0, nullptr);
        Step();
    }
};

TEST_F(ActDlgLoginTest, MalformedAccountNeverReachesTheSession)
{
    Open();
    Type(u"aria!demo", u"secret");
    ClickLogin();
    EXPECT_TRUE(CallsOf("GcLogin").empty());
    const HFrame msg = FrGetChildById(dlg, 11);
    ASSERT_NE(msg, 0u);
    // Text 1276 with the marked copy: the refused "!" shows as "#".
    HFrame text = FrGetChildById(FrGetChildById(FrGetChildById(FrGetChildById(msg, 0), 1), 0), 0);
    ASSERT_NE(text, 0u);
    TArray<char16_t> words;
    FrSendMsg(text, CTL_TEXTML_MSG_GET_TEXT, 0, &words);
    // An empty array must not be indexed, hence the count check. Trailing zeros counted as part of
    // the text are stripped next, because the expected side stops at its first zero.
    std::u16string shown(words.Count() != 0 ? &words[0] : u"", words.Count());
    while (!shown.empty() && shown.back() == 0) shown.pop_back();
    // The expected text goes through the same encoder and is compared word by word, so the test
    // does not depend on the wording of text 1276.
    const EncodedText expected = TextEncodeIdArgs(1276, 7, u"aria#demo", 0);
    std::u16string want;
    for (const uint16_t* w = expected; *w != 0; ++w) want.push_back(char16_t(*w));
    EXPECT_EQ(shown, want);
    EXPECT_EQ(FrIsEnabled(dlg), 0u);
    // More steps show that time alone does not bring the dialog back.
    Steps(3);
    EXPECT_EQ(FrIsEnabled(dlg), 0u);   // until the message is confirmed
    ConfirmMessage();
    EXPECT_EQ(FrGetChildById(dlg, 11), 0u);
    EXPECT_NE(FrIsEnabled(dlg), 0u);
    EXPECT_NE(FrIsEnabled(Host()), 0u);
    EXPECT_EQ(Password(), u"");
}

TEST_F(ActDlgLoginTest, LoginSuccessRemembersOnlyWhenAsked)
{
    ActFakes().params[PARAM_CHARACTER] = u"Aria Demo";
    // The round with 1 comes first and stores "Sec", so the round with 0 shows that a remembered
    // name is erased, not merely left unwritten.
    for (const uint32_t remember : {1u, 0u}) {
        SCOPED_TRACE(remember);
        PrefSetFlag(45, remember);
        // An older address is in place beforehand, so both replacing it and clearing it are
        // visible.
        PrefSetString(PREF_STRING_EMAIL, u"old@demo.example");
        Open();
        Type(u"aria@demo.example", u"secret");
        ClickLogin();
        EXPECT_EQ(CallsOf("GcLogin"), (Calls{{"aria@demo.example", "secret", "Aria Demo", "Aria Demo", "0"}}));
        const std::vector<std::string> order = Order();
        const auto clear = std::find(order.begin(), order.end(), "FriendClearTable");
        // If the reset were never recorded, find would give the end of the list, which lies past
        // GcLogin, and the check would fail as well.
        EXPECT_LT(clear - order.begin(), std::find(order.begin(), order.end(), "GcLogin") - order.begin())
            << "the friend state is reset before the login";
        EXPECT_NE(FrGetChildById(dlg, 10), 0u);            // the wait dialog
        // Only posted here; Result delivers it ahead of the login result, and the 3 comes back as
        // accountState.
        UiKitPostValue(GC_NOTIFY_LOGIN_KIND, 3);
        Result(0, 0, u"Sec");
        EXPECT_EQ(FrGetChildById(dlg, 10), 0u);
        EXPECT_EQ(CallsOf("MsCliResetChapters").size(), 1u);
        ASSERT_EQ(Heard().size(), 1u);
        EXPECT_EQ(Heard()[0].code, 6u);
        EXPECT_EQ(Heard()[0].loginResult, 0u);
        EXPECT_EQ(Heard()[0].accountState, 3u);
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), remember ? u"aria@demo.example" : u"");
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), remember ? u"Sec" : u"");
        FrDestroy(parent);
    }
}

// One dialog goes through all the outcomes in turn, so each must leave it ready for the next
// login.
TEST_F(ActDlgLoginTest, ResultsCancelErrorAndLibraryFallback)
{
    Open();
    // Code 1: editing again, the password cleared, the account kept.
    Type(u"aria@demo.example", u"secret");
    ClickLogin();
    Result(1, 0);
    EXPECT_NE(FrIsEnabled(dlg), 0u);
    EXPECT_NE(FrIsEnabled(Host()), 0u);
    EXPECT_EQ(Password(), u"");
    EXPECT_EQ(FrGetChildById(dlg, 11), 0u);

    // Code 8: logged out, then the error screen.
    UiKitSessionCalls().clear();
    Type(u"aria@demo.example", u"secret");
    ClickLogin();
    Result(8, 0);
    EXPECT_EQ(Order(), (std::vector<std::string>{"FriendClearTable", "GcLogin", "GcLogout"}));
    EXPECT_NE(FrGetChildById(dlg, 11), 0u);
    ConfirmMessage();

    // A library failure: the client's own login once; its failure is shown.
    UiKitSessionCalls().clear();
    Type(u"aria@demo.example", u"secret");
    ClickLogin();
    Result(42, 1);
    EXPECT_EQ(Order(), (std::vector<std::string>{"FriendClearTable", "GcLogin", "GcLogout", "GcRelogin"}));
    EXPECT_EQ(FrGetChildById(dlg, 11), 0u);
    // This answers the second attempt. With fromLibrary 0 the same code 42 now ends in the
    // message, and the GcRelogin count stays at 1.
    Result(42, 0);
    EXPECT_EQ(CallsOf("GcRelogin").size(), 1u);
    EXPECT_NE(FrGetChildById(dlg, 11), 0u);
    ConfirmMessage();

    // The library refused the credentials: the error screen, no second try
    // with the same password.
    UiKitSessionCalls().clear();
    Type(u"aria@demo.example", u"secret");
    ClickLogin();
    Result(ACT_LOGIN_REFUSED_CREDENTIALS, 1);
    EXPECT_TRUE(CallsOf("GcRelogin").empty());
    EXPECT_NE(FrGetChildById(dlg, 11), 0u);
    ConfirmMessage();
    // The login ended: a late result reaches nobody.
    Result(0, 0);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(ActDlgLoginTest, SeveralGameAccountsAndLibraryStatusNotify)
{
    Open();
    Type(u"aria@demo.example", u"secret");
    ClickLogin();
    // This library result is no failure: no message and no second login, just code 9 to the
    // parent. The login stays open, so the later result is still heard.
    Result(GC_PORTAL_RESULT_TOO_MANY, 1);
    EXPECT_EQ(FrGetChildById(dlg, 11), 0u);
    EXPECT_TRUE(CallsOf("GcRelogin").empty());
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].code, 9u);
    // The chosen account's token login answers the same dialog.
    UiKitPostValue(GC_NOTIFY_PORTAL_STATUS, 77);
    UiKitDeliverSessionEvents();
    Result(0, 1);
    ASSERT_EQ(Heard().size(), 3u);
    EXPECT_EQ(Heard()[1].code, 10u);
    EXPECT_EQ(Heard()[1].arg, 77u);
    EXPECT_EQ(Heard()[2].code, 6u);
}

TEST_F(ActDlgLoginTest, TerritoryChoiceFollowsLanguageAndInstall)
{
    struct Case {
        uint32_t language;
        int32_t install;
        int32_t session;
        int32_t item;
        bool shown;
    };
    // The rows together give the item order: 0 is territory 7, 1 is territory 5 and 2 is territory
    // 6. A value of -1 means that none is set.
    const Case cases[] = {
        {7, -1, -1, 1, true},   // language 7: territory 5 without a session territory
        {0, -1, -1, 0, false},  // elsewhere territory 7, hidden
        {0, 5, 6, 2, true},     // the session's territory 6, shown for install territory 5
        {0, 6, 2, 0, true},     // a territory other than 5 and 6 counts as 7
    };
    for (const Case& c : cases) {
        // The sum is unsigned: the rows trace as 699, 4294967295, 6 and 2, which tells them apart.
        SCOPED_TRACE(c.language * 100 + c.session);
        ActFakes().language = c.language;
        UiFront().installTerritory = c.install;
        // Language and territories are set before Open, since the choice is checked on the newly
        // created dialog.
        UiKitSetSessionTerritory(c.session);
        Open();
        const HFrame drop = FrGetChildById(dlg, 4);
        EXPECT_EQ(int32_t(FrSendMsg(drop, CTL_DROP_LIST_MSG_CHOSEN, 0, nullptr)), c.item);
        EXPECT_EQ(FrIsShown(drop) != 0, c.shown);
        EXPECT_EQ(FrIsShown(FrGetChildById(dlg, 5)) != 0, c.shown);
        FrDestroy(parent);
    }
}

TEST_F(ActDlgLoginTest, HidingClearsThePasswordOnlyWhileNoLoginRuns)
{
    Open();
    Type(u"aria@demo.example", u"secret");
    FrShow(dlg, 0);
    Step();
    EXPECT_EQ(Password(), u"");
    FrShow(dlg, 1);
    Type(u"aria@demo.example", u"secret");
    // No result is posted after this click, so the login is still running when the dialog is
    // hidden and the password must survive.
    ClickLogin();
    FrShow(dlg, 0);
    Step();
    EXPECT_EQ(Password(), u"secret");
}

TEST_F(ActDlgLoginTest, NetworkDiagnosticStopsSoundsAndWritesInTheUserFolder)
{
    Open();
    FrNotifyParent(FrGetChildById(dlg, 9), 6, 0, 0);
    EXPECT_EQ(Order(), (std::vector<std::string>{"SndStopAll", "DiagRun"}));
    EXPECT_EQ(CallsOf("SndStopAll"), (Calls{{"100"}}));
    // The at() calls throw when no diagnostic was recorded, so the test fails instead of reading
    // past the end.
    const std::string path = CallsOf("DiagRun").at(0).at(0);
    EXPECT_EQ(path, UiKitArgText(ActFakes().userDir.c_str()) + "/NetworkDiag.log");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "user"));
}

TEST_F(ActDlgLoginTest, PasswordMessageLogsInAndLinksNotify)
{
    Open();
    Type(u"aria@demo.example", u"");
    // The password comes with the message, the field being empty, and the login goes out at once
    // without a click. With no character parameter set, the third and fourth arguments are
    // "(null)" and empty.
    FrSendMsg(dlg, ACT_DLG_LOGIN_MSG_PASSWORD, reinterpret_cast<uintptr_t>(u"fromline"), nullptr);
    EXPECT_EQ(CallsOf("GcLogin"), (Calls{{"aria@demo.example", "fromline", "(null)", "", "0"}}));
    // The wait dialog's cancel cancels the login request.
    FrNotifyParent(FrGetChildById(dlg, 10), 7, 0, 0);
    EXPECT_EQ(CallsOf("GcCancelRequestType"), (Calls{{"1"}}));
    FrNotifyParent(FrGetChildById(dlg, 3), 6, 0, 0);
    FrNotifyParent(FrGetChildById(dlg, 6), 6, 0, 0);
    ASSERT_EQ(Heard().size(), 2u);
    EXPECT_EQ(Heard()[0].code, 7u);
    EXPECT_EQ(Heard()[1].code, 8u);
}

} // namespace
