// The login frame on the UI kit, its dialogs the recording fakes: the
// login sequence (validation error, licence, matrix card, finish), the
// failure paths back to the login dialog, the rating notice by territory,
// the message-of-the-day panel, the title row and the options button.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/Tests/GrFake.h"
#include "Engine/Controls/Tests/ModelFake.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Ui/ActFrLogin.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/Tests/Screens/ScreenFakes.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiKit.h"
#include "TestSupport/KvTest.h"

namespace {

class ActFrLoginTest : public UiKitTest {
protected:
    void SetUp() override
    {
        UiKitTest::SetUp();
        PrefInitialize();
        ModelFakeReset();
        ScreenFakesReset();
        parent = FrCreate(0, FR_STYLE_FILL, 5, ScreenParentProc, 0, u"Pregame");
        FrRegisterMsg(parent, UI_MSG_OPTIONS_OPEN);
    }
    void TearDown() override
    {
        FrDestroy(parent);
        Step();
        UiKitTest::TearDown();
        ScreenFakesReset();
    }
    void Create()
    {
        login = FrCreate(parent, 128, 0, ActFrLoginProc, 0, u"ActFrLogin");
        ASSERT_NE(login, 0u);
        Step();
    }
    HFrame Child(int32_t id) const
    {
        const HFrame c = FrGetChildById(login, id);
        return c != 0 && FrIsDestroying(c) == 0 ? c : 0;
    }
    HFrame Dialog(uint32_t kind) const { return Child(10 + int32_t(kind)); }
    bool LoginShown() const
    {
        const HFrame d = Dialog(ACT_DLG_LOGIN);
        return d != 0 && UiKitSnapshot(d).shown && FrIsEnabled(d) != 0;
    }
    std::vector<UiKitCall> Calls(const std::string& fn)
    {
        std::vector<UiKitCall> out;
        for (const UiKitCall& c : UiKitSessionCalls())
            if (c.fn == fn) out.push_back(c);
        return out;
    }
    // The login dialog reports a login with the result and account state.
    void LoggedIn(const GcLoginResult& r, uint32_t state)
    {
        const ActDlgLoginDone done{&r, state};
        FrNotifyParent(Dialog(ACT_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&done), 0);
        Step();
    }
    static GcLoginResult Result(uint32_t eulaAccepted, bool matrix)
    {
        GcLoginResult r{};
        std::memcpy(r.accountName, u"player", 12);
        r.byteValue = eulaAccepted;
        r.haveExtra = matrix ? 1 : 0;
        const uint32_t cells[3] = {4, 40, 80};
        std::memcpy(r.extra, cells, sizeof cells);
        r.values[0] = 0x11223344;
        return r;
    }

    HFrame parent = 0;
    HFrame login = 0;
};

TEST_F(ActFrLoginTest, SequenceByAccountStateLicenceAndMatrix)
{
    struct Case {
        const char* what;
        uint32_t state;
        int32_t territory;      // the account territory (licence versions: 0 -> 17, 4 -> 0)
        uint32_t accepted;
        bool matrix;
        int32_t opened;         // the dialog kind opened, -1: finished
    };
    const Case cases[] = {
        {"validation before the licence", 2, 0, 0, true, ACT_DLG_VALIDATION},
        {"state 3 likewise", 3, 0, 17, false, ACT_DLG_VALIDATION},
        {"a new licence", 0, 0, 16, true, ACT_DLG_EULA},
        {"the accepted licence, then the matrix", 0, 0, 17, true, ACT_DLG_MATRIX},
        {"version 0: no licence", 0, 4, 3, false, -1},
        {"no territory: no licence", 0, -1, 0, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFakesReset();
        UiKitSetAccount(u"player", c.territory, 1);
        Create();
        const GcLoginResult r = Result(c.accepted, c.matrix);
        LoggedIn(r, c.state);
        for (uint32_t kind : {ACT_DLG_EULA, ACT_DLG_MATRIX, ACT_DLG_VALIDATION})
            EXPECT_EQ(Dialog(kind) != 0, int32_t(kind) == c.opened) << "kind " << kind;
        if (c.opened == ACT_DLG_EULA) EXPECT_EQ(ScreenCreated("ActDlgEulaProc").at(0).param, uintptr_t(c.territory));
        if (c.opened == ACT_DLG_MATRIX) {
            const auto* cells = reinterpret_cast<const uint32_t*>(ScreenCreated("ActMatrixCardProc").at(0).param);
            EXPECT_EQ(cells[0], 4u);
            EXPECT_EQ(cells[1], 40u);
            EXPECT_EQ(cells[2], 80u);
        }
        if (c.opened == -1) {
            ASSERT_EQ(ScreenFakes().notes.size(), 1u);
            EXPECT_EQ(ScreenFakes().notes[0].first, ACT_FR_LOGIN_DONE);
            EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(ScreenFakes().notes[0].second), &r, sizeof r), 0);
            EXPECT_NE(ScreenFakes().notes[0].second, reinterpret_cast<uintptr_t>(&r));   // a copy
            EXPECT_EQ(FrIsEnabled(login), 0u);
        } else {
            EXPECT_TRUE(ScreenFakes().notes.empty());
            EXPECT_FALSE(UiKitSnapshot(Dialog(ACT_DLG_LOGIN)).shown);
        }
        FrDestroy(login);
        Step();
    }
}

TEST_F(ActFrLoginTest, LicenceAnswersAndTheMatrixResult)
{
    UiKitSetAccount(u"player", 0, 1);
    Create();
    const GcLoginResult r = Result(0, true);
    LoggedIn(r, 0);
    ASSERT_NE(Dialog(ACT_DLG_EULA), 0u);
    // Accepting sends the version and goes on to the matrix card.
    FrNotifyParent(Dialog(ACT_DLG_EULA), 6, 17, 0);
    Step();
    ASSERT_EQ(Calls("GcSendEulaAnswer").size(), 1u);
    EXPECT_EQ(Calls("GcSendEulaAnswer")[0].args, std::vector<std::string>{"17"});
    EXPECT_EQ(Dialog(ACT_DLG_EULA), 0u);
    ASSERT_NE(Dialog(ACT_DLG_MATRIX), 0u);
    // The answer goes out and the dialog waits disabled.
    FrNotifyParent(Dialog(ACT_DLG_MATRIX), 7, reinterpret_cast<uintptr_t>(u"a1b2c3"), 0);
    EXPECT_EQ(Calls("GcSendMatrixAnswer").size(), 1u);
    EXPECT_EQ(FrIsEnabled(Dialog(ACT_DLG_MATRIX)), 0u);
    // A refusal: the error screen (child 7) over the re-enabled dialog.
    UiKitPostValue(GC_NOTIFY_MATRIX_ANSWER, 9);
    UiKitDeliverSessionEvents();
    Step();
    ASSERT_NE(Child(ACT_FR_LOGIN_ERROR), 0u);
    EXPECT_NE(FrIsEnabled(Dialog(ACT_DLG_MATRIX)), 0u);
    EXPECT_TRUE(ScreenFakes().notes.empty());
    // Its confirmation ends the session and the matrix dialog too.
    FrNotifyParent(Child(ACT_FR_LOGIN_ERROR), 6, 0, 0);
    Step();
    EXPECT_EQ(Child(ACT_FR_LOGIN_ERROR), 0u);
    EXPECT_EQ(Dialog(ACT_DLG_MATRIX), 0u);
    EXPECT_EQ(Calls("GcLogout").size(), 1u);
    EXPECT_TRUE(LoginShown());

    // Again, this time accepted: the frame finishes with the copy.
    LoggedIn(Result(17, true), 0);
    ASSERT_NE(Dialog(ACT_DLG_MATRIX), 0u);
    FrNotifyParent(Dialog(ACT_DLG_MATRIX), 7, reinterpret_cast<uintptr_t>(u"x"), 0);
    UiKitPostValue(GC_NOTIFY_MATRIX_ANSWER, 0);
    UiKitDeliverSessionEvents();
    Step();
    EXPECT_EQ(Dialog(ACT_DLG_MATRIX), 0u);
    ASSERT_EQ(ScreenFakes().notes.size(), 1u);
    EXPECT_EQ(ScreenFakes().notes[0].first, ACT_FR_LOGIN_DONE);
    EXPECT_EQ(FrIsEnabled(login), 0u);
}

TEST_F(ActFrLoginTest, DeclinesAndChoicesReturnToTheLoginDialog)
{
    UiKitSetAccount(u"player", 0, 1);
    Create();
    // Licence declined: logged out, the login dialog back.
    LoggedIn(Result(0, false), 0);
    FrNotifyParent(Dialog(ACT_DLG_EULA), 7, 0, 0);
    Step();
    EXPECT_EQ(Dialog(ACT_DLG_EULA), 0u);
    EXPECT_EQ(Calls("GcLogout").size(), 1u);
    EXPECT_TRUE(LoginShown());

    // Several game accounts: the choice; cancelling it cancels the login request.
    FrNotifyParent(Dialog(ACT_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
    ASSERT_NE(Dialog(ACT_DLG_CHOOSE_ACCOUNT), 0u);
    EXPECT_FALSE(UiKitSnapshot(Dialog(ACT_DLG_LOGIN)).shown);
    FrNotifyParent(Dialog(ACT_DLG_CHOOSE_ACCOUNT), 7, 0, 0);
    Step();
    EXPECT_EQ(Dialog(ACT_DLG_CHOOSE_ACCOUNT), 0u);
    ASSERT_EQ(Calls("GcCancelRequestType").size(), 1u);
    EXPECT_EQ(Calls("GcCancelRequestType")[0].args, std::vector<std::string>{"1"});
    EXPECT_TRUE(LoginShown());
    // Choosing one hands the name to the session.
    FrNotifyParent(Dialog(ACT_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
    FrNotifyParent(Dialog(ACT_DLG_CHOOSE_ACCOUNT), 6, reinterpret_cast<uintptr_t>(u"second"), 0);
    Step();
    ASSERT_EQ(Calls("GcChooseGameAccount").size(), 1u);
    EXPECT_EQ(Calls("GcChooseGameAccount")[0].args, std::vector<std::string>{"second"});

    // Create-account and forgotten-password links reach the parent as 7 (with the
    // territory word: the locale's while the server's is unknown) and 8.
    FrNotifyParent(Dialog(ACT_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_CREATE, 0, 0);
    FrNotifyParent(Dialog(ACT_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_FORGOT, 0, 0);
    ASSERT_EQ(ScreenFakes().notes.size(), 2u);
    EXPECT_EQ(ScreenFakes().notes[0].first, 7u);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(ScreenFakes().notes[0].second), 0);   // locale -1 counts as 0
    EXPECT_EQ(ScreenFakes().notes[1].first, 8u);

    // The validation error's change of address, then the change dialog's answer.
    LoggedIn(Result(0, false), 2);
    FrNotifyParent(Dialog(ACT_DLG_VALIDATION), 6, 0, 0);
    Step();
    ASSERT_NE(Dialog(ACT_DLG_CHANGE_EMAIL), 0u);
    GcChangeEmailRecord change{};
    std::memcpy(change.account, u"old", 6);
    std::memcpy(change.email, u"new@x.y", 14);
    FrNotifyParent(Dialog(ACT_DLG_CHANGE_EMAIL), 6, reinterpret_cast<uintptr_t>(&change), 0);
    Step();
    EXPECT_EQ(Dialog(ACT_DLG_CHANGE_EMAIL), 0u);
    EXPECT_TRUE(LoginShown());
    // The message takes child 16; the bottom bar keeps child 0.
    EXPECT_NE(Child(ACT_FR_LOGIN_EMAIL_MESSAGE), 0u);
    EXPECT_EQ(UiKitSnapshot(Child(ACT_FR_LOGIN_BOTTOM_BAR)).nameHash, UiKitNameHash(u"BottomBar"));
    bool cleared = false;
    for (const auto& s : ScreenFakes().sent)
        if (s.proc == "ActDlgLoginProc" && s.message == ACT_DLG_LOGIN_MSG_CLEAR_ALL) cleared = true;
    EXPECT_TRUE(cleared);
}

TEST_F(ActFrLoginTest, OpeningAnOpenDialogAgainIsAProgrammingError)
{
    Create();
    FrNotifyParent(Dialog(ACT_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
    KV_EXPECT_ASSERTS(".*ActFrLogin\\.cpp", "ActFrLogin: the dialog of this kind is already open",
                      FrNotifyParent(Dialog(ACT_DLG_LOGIN), ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, 0, 0));
}

TEST_F(ActFrLoginTest, RatingNoticeByTerritoryAndTheMessageOfTheDay)
{
    // The locale counts while the server's territory is unknown.
    ScreenFakes().countryGroup = 1;
    Create();
    ASSERT_NE(Child(ACT_FR_LOGIN_RATING), 0u);
    EXPECT_NE(Child(ACT_FR_LOGIN_RATING_REASON), 0u);
    EXPECT_NE(Child(ACT_FR_LOGIN_RATING_TEXT), 0u);
    FrDestroy(login);
    Step();

    ScreenFakes().countryGroup = 0;
    Create();
    EXPECT_EQ(Child(ACT_FR_LOGIN_RATING), 0u);
    // Territory 1 from the server builds the notice once; the same again leaves it.
    UiKitPostValue(10, 1);
    UiKitDeliverSessionEvents();
    const HFrame rating = Child(ACT_FR_LOGIN_RATING);
    const HFrame reason = Child(ACT_FR_LOGIN_RATING_REASON);
    ASSERT_NE(rating, 0u);
    ASSERT_NE(reason, 0u);
    EXPECT_EQ(FrGetUserValue(rating), 1u);
    UiKitPostValue(10, 1);
    UiKitDeliverSessionEvents();
    EXPECT_EQ(Child(ACT_FR_LOGIN_RATING), rating);
    EXPECT_EQ(Child(ACT_FR_LOGIN_RATING_REASON), reason);
    UiKitPostValue(10, 2);
    UiKitDeliverSessionEvents();
    Step();
    EXPECT_EQ(Child(ACT_FR_LOGIN_RATING), 0u);
    EXPECT_EQ(Child(ACT_FR_LOGIN_RATING_REASON), 0u);
    EXPECT_EQ(Child(ACT_FR_LOGIN_RATING_TEXT), 0u);

    // The panel waits for the file (state -1), then event 51 makes one, once.
    EXPECT_TRUE(ScreenCreated("ActMotdProc").empty());
    UiKitPost(51);
    UiKitPost(51);
    UiKitDeliverSessionEvents();
    EXPECT_EQ(ScreenCreated("ActMotdProc").size(), 1u);

    // The options button broadcasts.
    FrSendMsg(Child(ACT_FR_LOGIN_OPTIONS), CTL_BTN_MSG_CLICK, 0, nullptr);
    Step();
    EXPECT_EQ(ScreenFakes().heard, std::vector<uint32_t>{UI_MSG_OPTIONS_OPEN});
}

TEST(ActFrLoginTitle, RowByLanguage)
{
    struct Case {
        uint32_t text, user, row;
    };
    const Case cases[] = {{0, 0, 0}, {6, 0, 1}, {0, 6, 1}, {7, 0, 2}, {3, 7, 2}, {6, 7, 1}, {8, 9, 0}};
    for (const Case& c : cases) EXPECT_EQ(ActFrLoginTitleRow(c.text, c.user), c.row) << c.text << " " << c.user;
}

} // namespace
