// The pre-game frame and its login frame on the real engine (the Direct3D 9
// back end on the headless device): while the model layer has no scene
// models to draw, the scene shows the fog colour; the login frame's bottom
// bar and title art match the pixel model of Tools/UiContent's pictures.
// With the real account session against auth_server.py, a typed login
// whose login data carry a licence newer than the accepted one opens the
// licence dialog; a click on accept reaches the server as message 38 with
// the version, and the pre-game frame goes on to the character selection.
// Through the built authentication library (signed with the test key, as
// the program carries it in its archive) the same typed login goes to the
// fake account service's portal login, and the session's token login
// (message 56) at auth_server.py reaches the character selection.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Base/platform/OsPatch.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Path.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcPortal.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/State/Tests/E2E/Servers/StateE2EServers.h"
#include "Products/Kv/Ui/ActFrLogin.h"
#include "Products/Kv/Ui/ActLogin.h"
#include "Products/Kv/Ui/UiPregame.h"
#include "Products/Kv/UiCtl/UiLogin.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2E.h"
#include "Products/Kv/UiCtl/Tests/Kit/UiE2ESession.h"
#include "TestSupport/KvHeadlessGl.h"
#include "TestSupport/KvSign.h"
#include "TestSupport/KvTest.h"

namespace {

HFrame g_game = 0;
uint32_t g_loggedIn = 0;
uint32_t g_selectionShown = 0;

// The Game frame's part: a login result goes back to the pre-game frame as
// its message 74; the selection's broadcast is counted.
uint32_t GameProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    if (record->message == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId == 5 && n->code == UI_PREGAME_NOTE_LOGGED_IN) {
            ++g_loggedIn;
            FrSendMsg(n->frame, UI_PREGAME_MSG_LOGGED_IN, n->arg, nullptr);
        }
        return 0;
    }
    if (record->message == UI_MSG_PREGAME_SELECT_SHOWN) {
        ++g_selectionShown;
        return 0;
    }
    return FrCallBaseProc(record, arg, out);
}

// As the session's shutdown does: the library's connections stop, then it
// goes (with its copy); the switches are forgotten.
void UnloadLibrary()
{
    if (GcPortalIsLoaded() != 0) {
        GcPortalStartCleanup();
        GcPortalUnload();
    }
    ParamReset();
}

void BuildScene()
{
    UiE2EInitInstallOnce();
    PrefInitialize();
    // No file service runs here: the download manager takes no requests.
    DnEnable(0);
    g_loggedIn = g_selectionShown = 0;
    g_game = FrCreate(0, FR_STYLE_FILL, 2, GameProc, 0, u"Game");
    FrRegisterMsg(g_game, UI_MSG_PREGAME_SELECT_SHOWN);
    FrCreate(g_game, FR_STYLE_FILL, 5, UiPregameProc, reinterpret_cast<uintptr_t>(u"player"), u"UiPregame");
}

class UiPregameE2E : public UiE2E {
protected:
    std::unique_ptr<StateE2EServers> servers;
    std::filesystem::path copy;

    void TearDown() override
    {
        if (servers != nullptr && context != nullptr) {
            const UiE2EClockTicker ticker;
            servers->Stop();
        }
        // A case that loaded the authentication library and failed halfway.
        if (context != nullptr) InContext([] {
                UnloadLibrary();
                return 0;
            });
        UiE2E::TearDown();
        servers.reset();
        std::error_code ignored;
        if (!copy.empty()) std::filesystem::remove(copy, ignored);
    }
    HFrame Login() const
    {
        return InContext([] { return FrGetChildById(FrGetChildById(g_game, 5), UI_PREGAME_CHILD_LOGIN); });
    }
    HFrame LoginChild(int32_t id) const
    {
        const HFrame login = Login();
        return InContext([login, id] { return FrGetChildById(login, id); });
    }
    // The capture's colour at a window pixel, read by PIL.
    static std::string PixelOf(const std::string& png, int x, int y)
    {
        std::ostringstream script;
        script << "from PIL import Image\n"
               << "p = Image.open('" << png << "').convert('RGB').getpixel((" << x << ", " << y << "))\n"
               << "print('%d %d %d' % p)\n";
        std::string out = KvRunPython(script.str());
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // The scene on a copy of the packed archive (the session writes to it)
    // and the game server, which sets the connection layer up.
    void StartWithServers(const char* copyName)
    {
        const std::string packed = PackArchive("pregame", "", "", "");
        ASSERT_FALSE(packed.empty());
        copy = std::filesystem::path(::testing::TempDir()) / copyName;
        std::filesystem::copy_file(packed, copy, std::filesystem::copy_options::overwrite_existing);
        Start(copy.string(), BuildScene, true);
        if (HasFatalFailure()) return;
        servers = std::make_unique<StateE2EServers>(StateE2EServers::Driver{
            context, [this](const std::function<void()>& f) { InContext([&] { f(); return 0; }); }, [] { Turn(); }});
        ASSERT_TRUE(servers->StartServer(""));
    }
    // The account and the password typed into the login dialog, "BtnLogin" clicked.
    void TypeLogin(HFrame dialog)
    {
        const auto field = [&](int32_t id) {
            return InContext([dialog, id] { return FrGetChildById(FrGetChildById(FrGetChildById(dialog, 1), 0), id); });
        };
        for (const auto& [id, text] : {std::pair<int32_t, std::string>{ACT_CTL_LOGIN_EDIT_ACCOUNT, "ann@example.org"},
                                       {ACT_CTL_LOGIN_EDIT_PASSWORD, "secret words"}}) {
            const std::array<float, 4> r = Outer(field(id));
            ClickRect(r.data());
            Type(text);
        }
        const std::array<float, 4> button = Outer(InContext([dialog] { return FrGetChildById(dialog, 2); }));
        ClickRect(button.data());
    }
    std::string Sample(const char* name, const char* kind, uint32_t id, const std::array<float, 4>& r, float fx,
                       float fy) const
    {
        const auto [x, y] = Pixel(r[0] + (r[2] - r[0]) * fx, r[1] + (r[3] - r[1]) * fy);
        char text[320];
        std::snprintf(text, sizeof text,
                      "{\"name\": \"%s\", \"x\": %d, \"y\": %d, \"kind\": \"%s\", \"id\": %u, "
                      "\"rect\": [%g, %g, %g, %g]}",
                      name, x, y, kind, id, r[0], r[1], r[2], r[3]);
        return text;
    }
};

TEST_F(UiPregameE2E, FogBackgroundBottomBarAndTitle)
{
    Start(PackArchive("pregame", "", "", ""), BuildScene);
    if (HasFatalFailure()) return;
    Frames(4);
    const HFrame pregame = InContext([] { return FrGetChildById(g_game, 5); });
    ASSERT_NE(pregame, 0u);
    const HFrame login = InContext([pregame] { return FrGetChildById(pregame, UI_PREGAME_CHILD_LOGIN); });
    ASSERT_NE(login, 0u);
    const HFrame bar = InContext([login] { return FrGetChildById(login, 0); });
    ASSERT_NE(bar, 0u);

    const std::string png = Capture("pregame");
    // The scene: the fog colour (bytes 35, 21, 17 as blue, green, red) where
    // neither the login frame's art nor a dialog covers it.
    const std::array<float, 4> screen = Outer(pregame);
    const auto [fx, fy] = Pixel(screen[0] + 6, (screen[1] + screen[3]) / 2);
    EXPECT_EQ(PixelOf(png, fx, fy), "17 21 35");

    // The bottom bar (the interface's bar picture) and the title (row 0: 512 x 128, 18 units above the top).
    const std::array<float, 4> b = Outer(bar);
    const std::array<float, 4> f = Outer(login);
    const float w = f[2] - f[0];
    const std::array<float, 4> title = {f[0] + (w - 512) / 2, f[3] - 128 - 18, f[0] + (w + 512) / 2, f[3] - 18};
    const std::string samples = Sample("bar, left of the dialog", "solid", 205455, b, 0.3f, 0.25f) + ", " +
                                Sample("title", "solid", 134737, title, 0.5f, 0.5f);
    EXPECT_EQ(RunModel(png, PixelUnit(), {KV_SOURCE_DIR "/Tools/UiContent/art.json"}, samples), "");
    // Row 0 hangs 18 units above the frame's top: just above the title the scene shows.
    const auto [ax, ay] = Pixel((title[0] + title[2]) / 2, title[3] + 8);
    EXPECT_EQ(PixelOf(png, ax, ay), "17 21 35");
}

TEST_F(UiPregameE2E, TypedLoginTheNewerLicenceAndTheSelection)
{
    StartWithServers("pregame-session.dat");
    if (HasFatalFailure()) return;
    // One character (the selection stays up), then the login data: territory
    // 2 (licence version 23), accepted version 1.
    ASSERT_TRUE(servers->StartAuth(
        R"({"account": "ann@example.org", "password": "secret words", "steps": [{"expect": 2}, {"hello": 7},)"
        R"( {"expect": 4}, {"send": 7, "values": ["$txn", "11111111111111111111111111111111", 0, "Ann One", null,)"
        R"( "0100000000000000"]},)"
        R"( {"send": 17, "values": ["$txn", 2, 5, "0100000000000000", "0200000000000000", ")" +
        std::string(StateE2EServers::kLoginAccountId) + R"(", ")" + StateE2EServers::kLoginCharacterId +
        R"(", 0, null, "", 1, 9]}, {"send": 3, "values": ["$txn", 0]}, {"expect": 38}, {"wait_stop": true}]})"));
    Frames(3);

    // Account and password typed, "BtnLogin" clicked.
    const HFrame dialog = LoginChild(10 + ACT_DLG_LOGIN);
    ASSERT_NE(dialog, 0u);
    TypeLogin(dialog);
    {
        const UiE2EClockTicker ticker;
        ASSERT_TRUE(servers->PumpUntil([this] { return LoginChild(10 + ACT_DLG_EULA) != 0; })) << servers->Transcript();
    }
    Frames(3);
    EXPECT_FALSE(InContext([dialog] { return FrIsShown(dialog); }));
    EXPECT_EQ(g_loggedIn, 0u);

    // Accept: the answer carries the version; the login finishes.
    const HFrame eula = LoginChild(10 + ACT_DLG_EULA);
    const std::array<float, 4> accept = Outer(InContext([eula] { return FrGetChildById(eula, 2); }));
    ClickRect(accept.data());
    {
        const UiE2EClockTicker ticker;
        servers->Pump();
    }
    Frames(3);
    EXPECT_EQ(g_loggedIn, 1u);
    EXPECT_EQ(g_selectionShown, 1u);
    uint32_t screen = 0;
    InContext([&] { return FrSendMsg(FrGetChildById(g_game, 5), UI_PREGAME_MSG_SCREEN, 0, &screen); });
    EXPECT_EQ(screen, UI_PREGAME_SCREEN_SELECT);
    {
        const UiE2EClockTicker ticker;
        servers->Stop();
    }
    const std::vector<std::string> lines = servers->FinishAuth();
    servers.reset();
    EXPECT_EQ(gcnet::LinesWith(lines, "proof"), (std::vector<std::string>{"proof 4 ok"}));
    const std::vector<std::string> answer = gcnet::LinesWith(lines, "msg 38 ");
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], "msg 38 [23]");
}

// The library road: the built library, signed as the program's archive
// carries it, is loaded for the "portal" switch's address (as the session's
// start loads it); the typed login goes through it to the fake account
// service (TLS with SRP) for the game account's token, the session's token
// login reaches auth_server.py as message 56 with the service's user id and
// token (never the client's own message 4), and the login data open the
// character selection. The library's copy goes when it is unloaded.
TEST_F(UiPregameE2E, LibraryLoginReachesTheSelection)
{
    std::string image;
    {
        std::ifstream in(KV_LANTHORN_LIB, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(image.empty());
    const std::string trailer = KvSignTrailer(image, OS_SIGNED_LIBRARY, PathGetBuildNumber());
    ASSERT_FALSE(trailer.empty()) << "python3-cryptography signer failed";
    // The library's copy goes to a private runtime folder.
    const std::filesystem::path run = std::filesystem::path(::testing::TempDir()) / "pregame-portal-run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    const KvScopedEnv runtime("XDG_RUNTIME_DIR", run.c_str());

    StartWithServers("pregame-portal.dat");
    if (HasFatalFailure()) return;
    HostPyServer service(gcnet::AccountService(
        R"({"portal": {"identity": "ann@example.org", "password": "secret words", "aliases": ["Main"]},)"
        R"( "connections": 1})"));
    ASSERT_NE(service.Port(), 0) << "the fake account service did not start";
    // One character (the selection stays up), then the login data: territory
    // 2 with its licence's version (23) already accepted.
    ASSERT_TRUE(servers->StartAuth(
        R"({"steps": [{"expect": 2}, {"hello": 7}, {"expect": 56},)"
        R"( {"send": 7, "values": ["$txn", "11111111111111111111111111111111", 0, "Ann One", null, "0100000000000000"]},)"
        R"( {"send": 17, "values": ["$txn", 2, 5,)"
        R"( "0100000000000000", "0200000000000000", ")" + std::string(StateE2EServers::kLoginAccountId) +
        R"(", ")" + StateE2EServers::kLoginCharacterId + R"(", 0, null, "", 23, 9]},)"
        R"( {"send": 3, "values": ["$txn", 0]}, {"wait_stop": true}]})"));
    const std::string switches = "-newauth -portal 127.0.0.1:" + std::to_string(service.Port());
    const uint32_t loaded = InContext([&] {
        const std::u16string line(switches.begin(), switches.end());
        ParamReset();
        ParamParseCommandLine(line.c_str());
        const HFile file = FileOpenId(GC_PORTAL_FILE_ID, FILE_OPEN_WRITE, nullptr);
        if (file == nullptr) return 0u;
        const std::string signed_ = image + trailer;
        FileWrite(file, signed_.data(), uint32_t(signed_.size()));
        HandleClose(file);
        return GcPortalLoad(ParamGetString(PARAM_PORTAL));
    });
    ASSERT_EQ(loaded, 1u);
    const std::filesystem::path libraryCopy(std::u16string(InContext([] { return GcPortalTempPath(); })));
    EXPECT_TRUE(std::filesystem::exists(libraryCopy));
    Frames(3);

    const HFrame dialog = LoginChild(10 + ACT_DLG_LOGIN);
    ASSERT_NE(dialog, 0u);
    TypeLogin(dialog);
    {
        const UiE2EClockTicker ticker;
        ASSERT_TRUE(servers->PumpUntil([] { return g_selectionShown != 0; })) << servers->Transcript();
    }
    Frames(3);
    EXPECT_EQ(g_loggedIn, 1u);
    EXPECT_EQ(g_selectionShown, 1u);
    EXPECT_EQ(LoginChild(10 + ACT_DLG_EULA), 0u);
    uint32_t screen = 0;
    InContext([&] { return FrSendMsg(FrGetChildById(g_game, 5), UI_PREGAME_MSG_SCREEN, 0, &screen); });
    EXPECT_EQ(screen, UI_PREGAME_SCREEN_SELECT);
    EXPECT_EQ(InContext([] { return std::u16string(GcGetChosenGameAccount()); }), u"Main");
    {
        const UiE2EClockTicker ticker;
        servers->Stop();
    }
    InContext([] {
        UnloadLibrary();
        return 0;
    });
    EXPECT_FALSE(std::filesystem::exists(libraryCopy));
    const std::vector<std::string> lines = servers->FinishAuth();
    servers.reset();
    EXPECT_EQ(gcnet::LinesWith(lines, "error"), std::vector<std::string> {});
    EXPECT_TRUE(gcnet::LinesWith(lines, "msg 4 ").empty()) << "the client's own login went out";
    // The service's default user id and token, as the library lays them out.
    const std::vector<std::string> token = gcnet::LinesWith(lines, "msg 56 ");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_NE(token[0].find(", \"67452301ab89efcd0123456789abcdef\", \"98badcfe54761032fedcba9876543210\", "),
              std::string::npos)
        << token[0];
    const std::string seen = service.Finish();
    EXPECT_NE(seen.find("\"kind\": \"tls\""), std::string::npos);
    EXPECT_NE(seen.find("<AccountAlias>Main</AccountAlias>"), std::string::npos);
}

} // namespace

int main(int argc, char** argv)
{
    KvUseHeadlessGl(KV_BINARY_DIR);
    EdSetCrashDialogHook(KvReportOnStderr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
