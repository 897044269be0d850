// The whole login road in one client process: the client's real start-up
// (switches, the main context on the executive's threads, the init callback
// that starts the server sessions) against the Python authentication and game
// servers on loopback. A stand-in login screen (the interface's UiCreate)
// logs in with an account and a character as the real screen will, plays the
// character, enters the game on the address the authentication server gave,
// exchanges session messages, leaves and quits; the client must then shut
// down cleanly with no deadlock reported by the executive's exit checks.
//
// The client's other neighbours that are not built yet (download service,
// sound, models, agents) are inert stand-ins here; the download service's
// client port is the game server's port. The texts and constant tables are
// the real ones, under a German locale: the start-up installs the secret
// string set, hands the installer and the crash dialog their German texts
// and loads the default key map into the preferences.
#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeIo.h"
#include "Base/rtl/Ed.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Host/HostText.h"
#include "Host/Tests/HostPyServer.h"
#include "Products/Kv/Content/Dn.h"
#include "Products/Kv/Content/FcApi.h"
#include "Products/Kv/Session/Acct.h"
#include "Products/Kv/Session/Diag.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Session/GcReq.h"
#include "Products/Kv/Session/Tests/GcNetTestSupport.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/MainCli.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstKey.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Ui.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// ---- The start-up's neighbours that are not built yet -------------------------------------------

namespace {
uint16_t g_gamePort = 0;
// The start-up names the network diagnostic, which sits in the session
// library that the linker reads before the shell's: it is named here first.
[[maybe_unused]] void (*const g_diagRun)(const char16_t*) = DiagRun;
[[maybe_unused]] const char16_t* (*const g_diagLogName)() = DiagGetLogFileName;
}  // namespace

void DnEnable(uint32_t) {}
uint32_t DnOpen() { return 1; }
uint32_t DnStart(uint32_t, uint32_t, uint32_t, const void*, uint32_t) { return 1; }
uint32_t DnStartFailure() { return 0; }
uint32_t DnProcess() { return 0; }
void DnShutdown() {}
uint32_t DnRunDialog(const char16_t*, uint32_t, uint32_t) { return 3; }
uint32_t FcApiGetPort() { return g_gamePort; }
void SndSetDeviceChoice(uint32_t) {}
void SndSetValue(uint32_t, uint32_t) {}
void SndLoadCategories(const char16_t*) {}
bool SndLoadEnvironments(const char16_t*) { return true; }
void SndStartup(uint32_t) {}
void SndShutdown() {}
void SndSetAppActive(bool) {}
void ModelSetKeepCache(uint32_t) {}
void ModelDeferUpdates(uint32_t) {}
void ModelShutdown() {}
void CompositeInitialize() {}
void CompositeShutdown() {}
void AgRemoveAll(uint32_t) {}

// ---- The stand-in login screen ----------------------------------------------------------------------

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// What the login screen saw, on the main context's thread; read after the
// executive has ended.
struct Seen {
    GcLoginResult login {};
    uint32_t loginResult = kNone;
    std::vector<std::u16string> characters;
    uint32_t playResult = kNone;
    uint8_t playCharacterId[16] {};
    uint32_t enterResult = kNone;
    bool connectionAtEnter = false;
    uint32_t pings = 0;
    uint32_t latest = 0;
    uint32_t average = 0;
    std::vector<uint8_t> message;   // notification 46
    bool timedOut = false;
    std::vector<std::string> order;  // notification codes of interest, in order
    // On the main context's thread when the interface starts: how the first
    // and last secret string ids and a plain id encode.
    std::vector<uint16_t> firstSecret;
    std::vector<uint16_t> lastSecret;
    std::vector<uint16_t> plain;
    std::vector<uint16_t> idZero;
};
Seen g_seen;

void Quit(const char* why)
{
    g_seen.order.push_back(why);
    EvtRequestQuit();
}

void OnTimeout(const EvtEvent*, const void*)
{
    g_seen.timedOut = true;
    Quit("timeout");
}

void OnLogin(const uint8_t* record, uint32_t size)
{
    if (size != sizeof(GcLoginResult))
        return Quit("login record size");
    std::memcpy(&g_seen.login, record, sizeof g_seen.login);
    g_seen.loginResult = g_seen.login.result;
    if (g_seen.loginResult != 0)
        return Quit("login failed");
    GcCharSummary summary;
    for (uint32_t k = 0; GcGetCharacter(k, &summary) != 0; ++k)
        g_seen.characters.emplace_back(summary.name);
    GcPlayCharacter(u"Hero");
}

void OnPlay(const uint8_t* record, uint32_t size)
{
    // result, name (20), character identifier, server address, territory.
    if (size != 88)
        return Quit("play record size");
    std::memcpy(&g_seen.playResult, record, 4);
    std::memcpy(g_seen.playCharacterId, record + 44, 16);
    if (g_seen.playResult != 0)
        return Quit("play failed");
    NetAddr address;
    std::memcpy(&address, record + 60, sizeof address);
    GcEnterGame(11, 22, &address, 33, 44, 55);
}

void LoginScreen(const EvtEvent* event, const void* data)
{
    if (event->size < 12)
        return;
    uint32_t header[3];
    std::memcpy(header, data, sizeof header);
    const uint8_t* const record = static_cast<const uint8_t*>(data) + 12;
    const uint32_t size = header[2] <= event->size - 12 ? header[2] : event->size - 12;
    switch (header[0]) {
    case GC_NOTIFY_LOGIN_RESULT:
        g_seen.order.push_back("login");
        OnLogin(record, size);
        break;
    case GC_NOTIFY_PLAY_CHARACTER:
        g_seen.order.push_back("play");
        OnPlay(record, size);
        break;
    case GC_NOTIFY_ENTER_GAME:
        g_seen.order.push_back("enter");
        std::memcpy(&g_seen.enterResult, record, 4);
        g_seen.connectionAtEnter = GcGetGameConnection() != nullptr;
        if (g_seen.enterResult != 0)
            Quit("enter failed");
        break;
    case GC_NOTIFY_GAME_PING:
        ++g_seen.pings;
        GcGetPing(&g_seen.latest, &g_seen.average);
        break;
    case GC_NOTIFY_GAME_MESSAGE:
        g_seen.order.push_back("message");
        g_seen.message.assign(record, record + size);
        // The player leaves the game and closes the client.
        GcGameLeave();
        Quit("quit");
        break;
    default:
        break;
    }
}

// The interface flushes the sessions' output once a frame.
void OnFrame(const EvtEvent*, const void*) { GcFlushConnections(); }

}  // namespace

// The words of a text, its terminator included.
std::vector<uint16_t> Words(EncodedText text)
{
    return std::vector<uint16_t>(text, text + TextLength(text) + 1);
}

// The set bits of the secret-string set, first and last.
uint32_t SecretId(bool last)
{
    const uint8_t* const bits = ConstGetTextSecurityBits();
    uint32_t found = 0;
    for (uint32_t id = 0; id < CONST_TEXT_SECURITY_BIT_COUNT; ++id) {
        if ((bits[id / 8] >> (id % 8)) & 1) {
            found = id;
            if (!last)
                break;
        }
    }
    return found;
}

uint32_t UiCreate(uint32_t, const void*)
{
    g_seen.firstSecret = Words(TextEncodeId(SecretId(false)));
    g_seen.lastSecret = Words(TextEncodeId(SecretId(true)));
    g_seen.plain = Words(TextEncodeId(1553));
    g_seen.idZero = Words(TextEncodeId(0));
    EvtRegisterHandler(EVT_FRAME, OnFrame, 0);
    EvtRegisterHandler(EVT_NETWORK, LoginScreen, 0);
    EvtSetTimer(OnTimeout, 0, 30.0f);
    GcLogin(u"ann@example.org", u"secret words", u"Hero", u"", 0);
    return 1;
}
void UiCreateRoot() {}
void UiShutdown() {}

namespace {

// ---- The run ----------------------------------------------------------------------------------------

using gcnet::Hex;
using gcnet::Lines;
using gcnet::LinesWith;
using gcnet::ServerScript;

const uint8_t kAccountId[16] = {0xac, 0xc0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e};
const uint8_t kLoginCharacterId[16] = {0xc1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const uint8_t kPlayCharacterId[16] = {0xc2, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22,
                                      0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x02};

// The run in the child process: every failed check becomes a line on stderr
// and a nonzero exit code.
int RunClient()
{
    alarm(90);   // a hang ends the child instead of the whole test run
    EdSetCrashDialogHook(KvReportOnStderr);
    gcnet::ResetLogged();
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            failures.push_back(what);
    };

    // Private user folders for whatever the client writes.
    std::random_device random;
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("kv-e2e-" + std::to_string(random()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    // The game server: the frame-time query, two round trips, a server
    // message; then it waits for the leave message and the client's close.
    HostPyServer game(ServerScript("game_server.py",
                                   R"({"steps": [{"send": 1}, {"expect": 3}, {"send": 2, "values": [80]},)"
                                   R"( {"send": 2, "values": [120]},)"
                                   R"( {"send": 3, "values": [3, 4, "Welcome", "to the game"]},)"
                                   R"( {"expect": 2}, {"wait_eof": 20}]})"));
    g_gamePort = game.Port();
    check(g_gamePort != 0, "game server did not start");

    // The authentication server: hello, the login with two character
    // summaries and the login data, then the play request answered with the
    // game server's address (its port is the client's game port anyway).
    uint8_t digest[ACCT_DIGEST_BYTES];
    AcctPasswordDigest(u"ann@example.org", u"secret words", digest);
    const std::string loginData = "\"$txn\", 2, 5, \"0100000000000000\", \"0200000000000000\", \"" +
                                  Hex(kAccountId, 16) + "\", \"";
    const std::string tail = "\", 0, null, \"05000300\", 1, 9";
    const std::string gameAddress = "0200" "1234" "7f000001" + std::string(32, '0');
    const std::string scenario =
        R"({"digest": ")" + Hex(digest, 20) + R"(", "linger": 30, "steps": [{"expect": 2}, {"hello": 305419896},)"
        R"( {"expect": 4},)"
        R"( {"send": 7, "values": ["$txn", "11111111111111111111111111111111", 0, "Hero", null, "0a0b0c"]},)"
        R"( {"send": 7, "values": ["$txn", "22222222222222222222222222222222", 2, "Second", null, ""]},)"
        R"( {"send": 17, "values": [)" + loginData + Hex(kLoginCharacterId, 16) + tail + R"(]},)"
        R"( {"send": 3, "values": ["$txn", 0]},)"
        R"( {"expect": 10},)"
        R"( {"send": 17, "values": [)" + loginData + Hex(kPlayCharacterId, 16) + tail + R"(]},)"
        R"( {"send": 8, "values": ["$txn", 7, ")" + gameAddress + R"(", 0]}]})";
    HostPyServer auth(ServerScript("auth_server.py", scenario));
    check(auth.Port() != 0, "authentication server did not start");
    if (!failures.empty()) {
        for (const std::string& f : failures)
            std::fprintf(stderr, "FAILED: %s\n", f.c_str());
        return 3;
    }

    // A German system: code page 1252 and a German user locale.
    HostSetAcp(HOST_CP_1252);
    HostSetUserLocale(0x0407, 49);

    // The client's real start-up, run, exit and the executive's exit checks.
    const std::string line = "-nosound -fps 200 -authsrv 127.0.0.1:" + std::to_string(auth.Port());
    ParamParseCommandLine(std::u16string(line.begin(), line.end()).c_str());
    MainRun();
    ExeIoRun();
    MainExit();
    ExeNotifyProc();

    const std::vector<std::string> authLines = Lines(auth.Finish());
    const std::vector<std::string> gameLines = Lines(game.Finish());
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    check(!g_seen.timedOut, "the run timed out");
    check(EvtLiveContextCount() == 0, "contexts left");
    // The login: the proof the server checked, the summaries, the account data.
    check(LinesWith(authLines, "error").empty(), "auth server: " + (LinesWith(authLines, "error").empty() ? "" : LinesWith(authLines, "error")[0]));
    check(LinesWith(authLines, "proof") == std::vector<std::string> {"proof 4 ok"}, "login proof not verified");
    check(LinesWith(authLines, "preamble") == std::vector<std::string> {"preamble 00040c006a8d00000100000004000000"},
          "auth preamble");
    check(g_seen.loginResult == 0, "login result " + std::to_string(g_seen.loginResult));
    check(g_seen.login.fromLibrary == 0, "login came from the library path");
    check(std::u16string(g_seen.login.characterName) == u"Hero", "login character name");
    check(std::memcmp(g_seen.login.accountId, kAccountId, 16) == 0, "login account identifier");
    check(g_seen.characters == std::vector<std::u16string> {u"Hero", u"Second"}, "character summaries");
    // Playing the character brought its identifier and the game address.
    check(g_seen.playResult == 0, "play result " + std::to_string(g_seen.playResult));
    check(std::memcmp(g_seen.playCharacterId, kPlayCharacterId, 16) == 0, "played character identifier");
    // The game session: entered, its preamble and messages both ways.
    check(g_seen.enterResult == 0, "enter-game result " + std::to_string(g_seen.enterResult));
    check(g_seen.connectionAtEnter, "no game connection when entered");
    check(LinesWith(gameLines, "error").empty(), "game server: " + (LinesWith(gameLines, "error").empty() ? "" : LinesWith(gameLines, "error")[0]));
    check(LinesWith(gameLines, "preamble") ==
              std::vector<std::string> {"preamble 0 5 12 36202 1 11 22 33 " + Hex(kAccountId, 16) + " " +
                                        Hex(kPlayCharacterId, 16) + " 44 55"},
          "game preamble: " + (LinesWith(gameLines, "preamble").empty() ? "" : LinesWith(gameLines, "preamble")[0]));
    check(LinesWith(gameLines, "key") == std::vector<std::string> {"key 0 66 True"}, "game key agreement");
    check(LinesWith(gameLines, "msg") == (std::vector<std::string> {"msg 3 [40]", "msg 2 []"}),
          "game messages from the client");
    check(LinesWith(gameLines, "eof").size() == 1, "the client did not close the game connection");
    check(g_seen.pings == 2 && g_seen.latest == 120 && g_seen.average == 100, "round-trip samples");
    check(g_seen.message.size() == 2056, "server message record size");
    if (g_seen.message.size() == 2056) {
        uint32_t numbers[2];
        std::memcpy(numbers, g_seen.message.data(), 8);
        std::u16string text(7, u'\0');
        std::memcpy(text.data(), g_seen.message.data() + 8, 14);
        check(numbers[0] == 3 && numbers[1] == 4 && text == u"Welcome", "server message fields");
    }
    check(g_seen.order == (std::vector<std::string> {"login", "play", "enter", "message", "quit"}), "order of events");
    check(LinesWith(authLines, "msg 4 ").size() == 1 &&
              LinesWith(authLines, "msg 4 ")[0].find("\"ann@example.org\", \"Hero\"") != std::string::npos,
          "login message fields");
    // Shutdown: nothing left waiting, no thread that would not end (the log
    // lines are seen: the start-up's are there).
    check(gcnet::CountLogged("AuthSrv (127.0.0.1:") == 1, "the log lines were not seen");
    check(gcnet::CountLogged("shutdown stopped waiting") == 0, "shutdown gave up waiting for connections");
    check(gcnet::CountLogged("Deadlock") == 0, "a deadlock was reported");
    // The texts and tables of the start-up: the secret string set on the
    // main context's thread (a secret id is encoded as id 0, a plain one as
    // itself), the German installer and crash-dialog texts, and the default
    // key map in the preferences.
    check(SecretId(false) != 0 && g_seen.firstSecret == g_seen.idZero && g_seen.lastSecret == g_seen.idZero,
          "the secret string set was not installed");
    check(g_seen.plain != g_seen.idZero && g_seen.plain.size() > 1, "a plain id was encoded as a secret one");
    const auto installerText = [](uint32_t index) {
        char16_t text[128];
        InGetTextW(index, 128, text);
        return std::u16string(text);
    };
    check(installerText(1) == u"&Speicherort", "installer text 1");
    check(installerText(3) == u"Installationsordner ausw\u00e4hlen", "installer text 3");
    check(installerText(7) == u"Abbrechen", "installer text 7");
    check(installerText(14) == u"Deinstallation erfolgreich", "installer text 14");
    const auto dialogText = [](uint32_t index) {
        char16_t text[512];
        HostTextToWide(text, 512, EdGetDialogText(index), HOST_CP_ACP);
        return std::u16string(text);
    };
    check(dialogText(0) == u"Bericht an Veyranth &senden", "crash dialog text 0");
    check(dialogText(1) == u"Nicht senden", "crash dialog text 1");
    check(dialogText(4).find(u"L\u00f6sung dieses Problems") != std::u16string::npos, "crash dialog text 4");
    check(dialogText(9) == u"&Details anzeigen >>", "crash dialog text 9");
    check(std::memcmp(PrefGetKeyMap(), ConstGetKeyTable(), CONST_KEY_TABLE_COUNT * sizeof(uint32_t)) == 0,
          "the preferences' key map is not the default one");
    check(PrefGetKeyMap()[49] == 164 && PrefGetKeyMap()[44] == 116 && PrefGetKeyMap()[47] == 116,
          "default key map entries");

    for (const std::string& f : failures)
        std::fprintf(stderr, "FAILED: %s\n", f.c_str());
    std::string order;
    for (const std::string& o : g_seen.order)
        order += o + " ";
    std::fprintf(stderr, "events: %s\n", order.c_str());
    if (!failures.empty())
        return 3;
    std::fprintf(stderr, "end-to-end ok\n");
    return 0;
}

TEST(GcEndToEndTest, LoginCharactersGameSessionAndCleanShutdown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunClient()), ::testing::ExitedWithCode(0), "end-to-end ok");
}

}  // namespace
