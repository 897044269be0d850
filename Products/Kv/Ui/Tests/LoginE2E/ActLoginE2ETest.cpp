// The login dialog and the matrix-card dialog end to end: the real engine
// on the headless device (the UI kit's harness), the real account session
// against auth_server.py on 127.0.0.1 (the end-to-end servers of the game
// state). The account and the password are typed with injected keys and
// "BtnLogin" is clicked; the server checks the login's proof and the dialog
// reports the session's 336-byte result. A refused login shows the error
// screen with the server's code. Keypad digits clicked in the matrix-card
// dialog fill its masked answer, and submitting it sends the answer, which
// the server receives as message 50.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/platform/ExeTime.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Host/HostClock.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/Tests/LoginE2E/SessionE2E.h"
#include "Products/Kv/UiCtl/UiLogin.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvTest.h"

namespace {

// What the dialogs' parent (standing for the login frame) heard.
struct Heard {
    uint32_t loginCode = 0xFFFFFFFFu;
    GcLoginResult login{};
    uint32_t answers = 0;
    uint32_t matrixResult = 0xFFFFFFFFu;   // session event 191, the answer's result
};
Heard g_heard;
HFrame g_parent = 0, g_login = 0, g_matrix = 0;
const uint32_t kChallenge[3] = {0, 40, 80};

uint32_t ParentProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_OS_EVENT) {
        const auto* event = reinterpret_cast<const FrOsEventMsg*>(arg);
        if (event->words[0] == 191 && event->words[2] >= 4) std::memcpy(&g_heard.matrixResult, event->data, 4);
        return 0;
    }
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == 11 && n->code == ACT_DLG_LOGIN_NOTIFY_DONE && n->arg != 0) {
            const auto* done = reinterpret_cast<const ActDlgLoginDone*>(n->arg);
            g_heard.login = *done->result;
            g_heard.loginCode = done->result->result;
        } else if (n->childId == 12 && n->code == 7 && n->arg != 0) {
            // The login frame's part: the answer goes to the server.
            ++g_heard.answers;
            GcSendMatrixAnswer(reinterpret_cast<const char16_t*>(n->arg));
        }
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

void InitInstallOnce() { UiE2EInitInstallOnce(); }

void BuildLogin()
{
    InitInstallOnce();
    PrefInitialize();
    g_heard = Heard{};
    g_parent = FrCreate(0, FR_STYLE_FILL, 50, ParentProc, 0, u"LoginE2EParent");
    FrRegisterMsg(g_parent, FR_MSG_OS_EVENT);
    g_login = FrCreate(g_parent, 0, 11, ActDlgLoginProc, 0, u"Login");
    const float pos[2] = {220, 100}, size[2] = {340, 400};
    FrSetPos(g_login, pos, size);
}

class ActLoginE2E : public SessionE2E {
protected:
    void StartUi() { SessionE2E::StartUi(BuildLogin); }

    HFrame Field(int32_t id) const
    {
        return InContext([&] { return FrGetChildById(FrGetChildById(FrGetChildById(g_login, 1), 0), id); });
    }
    void TypeInto(HFrame edit, const std::string& text)
    {
        const std::array<float, 4> r = Outer(edit);
        ClickRect(r.data());
        Type(text);
    }
    void LogIn()
    {
        TypeInto(Field(ACT_CTL_LOGIN_EDIT_ACCOUNT), "ann@example.org");
        TypeInto(Field(ACT_CTL_LOGIN_EDIT_PASSWORD), "secret words");
        const std::array<float, 4> r = Outer(InContext([] { return FrGetChildById(g_login, 2); }));
        ClickRect(r.data());
    }
    // The text the error screen under the login dialog shows (empty without one).
    std::u16string ErrorText() const { return MessageText(InContext([] { return FrGetChildById(g_login, 11); })); }
};

const std::string kHello = R"({"expect": 2}, {"hello": 7}, {"expect": 4})";

TEST_F(ActLoginE2E, TypedLoginIsProvedAndTheMatrixAnswerReachesTheServer)
{
    StartUi();
    StartSession(R"({"account": "ann@example.org", "password": "secret words", "steps": [)" + kHello +
                 R"(, {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
                 std::string(StateE2EServers::kLoginAccountId) + R"(", ")" + StateE2EServers::kLoginCharacterId +
                 R"(", 0, null, "", 1, 9]}, {"send": 3, "values": ["$txn", 0]}, {"expect": 50, "seconds": 170},)"
                 R"( {"send": 3, "values": ["$txn", 0]}, {"wait_stop": true}]})");
    LogIn();
    // The typed fields as the dialog reads them, and the login running.
    ActCtlLoginFields fields{};
    InContext([&] {
        FrSendMsg(g_login, ACT_DLG_LOGIN_MSG_GET_FIELDS, reinterpret_cast<uintptr_t>(&fields), nullptr);
        return 0;
    });
    EXPECT_EQ(std::u16string(fields.account), u"ann@example.org");
    EXPECT_EQ(std::u16string(fields.password), u"secret words");
    EXPECT_NE(InContext([] { return FrGetChildById(g_login, 10); }), 0u);   // the wait dialog
    ASSERT_TRUE(PumpUntil([] { return g_heard.loginCode != 0xFFFFFFFFu; })) << servers->Transcript();
    Frames();
    EXPECT_EQ(g_heard.loginCode, 0u);
    EXPECT_EQ(std::u16string(g_heard.login.accountName), u"ann@example.org");

    // The matrix-card dialog in place of the login dialog, as the login
    // frame opens it: three keypad digits, then submit.
    InContext([] {
        FrShow(g_login, 0);
        g_matrix = FrCreate(g_parent, 0, 12, ActMatrixCardProc, reinterpret_cast<uintptr_t>(kChallenge), nullptr);
        const float pos[2] = {200, 60}, size[2] = {400, 460};
        FrSetPos(g_matrix, pos, size);
        return 0;
    });
    Frames(3);
    for (const int32_t digit : {4, 0, 7}) {
        const std::array<float, 4> r = Outer(InContext([&] { return FrGetChildById(FrGetChildById(g_matrix, 6), digit); }));
        ClickRect(r.data());
    }
    const HFrame answer = InContext([] { return FrGetChildById(g_matrix, 3); });
    char16_t typed[32] = {};
    InContext([&] {
        CtlEditGetText(answer, 32, typed);
        return 0;
    });
    EXPECT_EQ(std::u16string(typed), u"407");
    const std::array<float, 4> submit = Outer(InContext([] { return FrGetChildById(g_matrix, 2); }));
    ClickRect(submit.data());
    EXPECT_EQ(g_heard.answers, 1u);
    // The server answers the answer: its result reaches the interface.
    ASSERT_TRUE(PumpUntil([] { return g_heard.matrixResult != 0xFFFFFFFFu; })) << servers->Transcript();
    EXPECT_EQ(g_heard.matrixResult, 0u);
    StopSession();
    const std::vector<std::string> lines = servers->FinishAuth();
    EXPECT_EQ(gcnet::LinesWith(lines, "proof"), (std::vector<std::string>{"proof 4 ok"}));
    const std::vector<std::string> matrix = gcnet::LinesWith(lines, "msg 50 ");
    ASSERT_EQ(matrix.size(), 1u) << servers->Transcript();
    EXPECT_NE(matrix[0].find("\"407\""), std::string::npos) << matrix[0];
    EXPECT_TRUE(gcnet::LinesWith(lines, "error").empty());
}

TEST_F(ActLoginE2E, RefusedLoginShowsTheErrorScreenWithTheServersCode)
{
    StartUi();
    StartSession(R"({"account": "ann@example.org", "password": "other words", "steps": [)" + kHello +
                 R"(, {"send": 3, "values": ["$txn", 13]}, {"wait_stop": true}]})");
    LogIn();
    ASSERT_TRUE(PumpUntil([this] {
        return InContext([] { return FrGetChildById(g_login, 11); }) != 0;
    })) << servers->Transcript();
    Frames(3);
    EXPECT_EQ(g_heard.loginCode, 0xFFFFFFFFu);
    EXPECT_NE(ErrorText().find(u"013"), std::u16string::npos);
    StopSession();
    EXPECT_EQ(gcnet::LinesWith(servers->FinishAuth(), "proof"), (std::vector<std::string>{"proof 4 bad"}));
}

} // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
