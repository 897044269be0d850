// The start-up update driver and its windows, and the download start and
// stop, in-process: a scripted fetch client, the real windows (headless)
// driven by a scripted user, a real archive in a temporary folder, and the
// manual clock, advanced by 10 ms at each of the driver's sleeps. The calls
// that would start another program or ask the system are recorded fakes.
#include "Products/Kv/Content/DnSplash.h"

#include "Base/platform/ExeFile.h"
#include "Base/platform/OsPatch.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Host/HostWindow.h"
#include "Host/Tests/HostChildProcess.h"
#include "Base/platform/OsGuard.h"
#include "Products/Kv/Content/Dn.h"
#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/DnTrack.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"
#include "Products/Kv/Text/ConstManifest.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "TestSupport/KvSign.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using content::ScriptedUser;

namespace {

constexpr uint32_t kRequestRoot = 500;
constexpr uint32_t kRequestManifest = 600;
constexpr uint32_t kNewBuild = 0x5A001;

DnSplashTestView View()
{
    DnSplashTestView view {};
    DnSplashTestGetView(&view);
    return view;
}

// The scripted fetch client: the servers' status until a pass, then the
// root FileId; each request completes (or fails) after a number of passes.
struct Script {
    uint32_t passes = 0;
    uint32_t connectAt = 0;      // pass at which a server is current (status 2)
    uint32_t rootAt = 3;         // pass at which the root FileId is known (status 3)
    uint32_t rootFileId = 0;
    uint32_t serverFailAt = 0xFFFFFFFF;   // pass from which no server is reachable
    uint32_t failure = FC_FAILURE_NONE;   // the cause the fetch client names
    uint32_t noticeAt = 0xFFFFFFFF;       // passes during which it names it while retrying
    uint32_t noticeUntil = 0xFFFFFFFF;
    uint32_t requestDoneAfter = 5;
    uint32_t rootRequestedAt = 0;
    uint32_t manifestRequestedAt = 0;
    uint32_t manifestFlags = 0;
    uint32_t manifestCount = 0;
    uint32_t rootRequests = 0;
    uint32_t manifestRequests = 0;
    uint32_t initializes = 0;
    uint32_t files = 0;   // files the progress record counts, one settled a pass
    std::vector<std::pair<uint64_t, DnSplashTestView>> views;   // after each window update
    std::vector<std::pair<uint64_t, std::string>> texts;         // the progress window's texts
    std::vector<std::string> panels;   // each failure panel or notice text as it showed ("-" when it went)
};
Script g_script;

uint32_t ServerStatus()
{
    if (g_script.passes >= g_script.serverFailAt)
        return FC_SRV_STATUS_NO_SERVER;
    return g_script.passes >= g_script.connectAt ? FC_SRV_STATUS_CURRENT : FC_SRV_STATUS_KNOWN;
}

const DnFetchCalls kFetch = {
    [](const uint32_t* ids, uint32_t count, uint32_t flags) {
        EXPECT_NE(ids, nullptr);
        ++g_script.manifestRequests;
        g_script.manifestRequestedAt = g_script.passes;
        g_script.manifestFlags = flags;
        g_script.manifestCount = count;
        return kRequestManifest;
    },
    [](uint32_t) {},
    [](uint32_t id) {
        const uint32_t since = id == kRequestRoot ? g_script.rootRequestedAt : g_script.manifestRequestedAt;
        if (ServerStatus() == FC_SRV_STATUS_NO_SERVER)
            return uint32_t(FC_SRV_STATUS_NO_SERVER);
        return g_script.passes - since >= g_script.requestDoneAfter ? FC_STATUS_DONE : ServerStatus();
    },
    [](FcProgress* out) {
        *out = FcProgress {};
        if (g_script.files != 0) {
            out->created = g_script.files;
            out->settled = out->finished = std::min(g_script.passes, g_script.files);
        }
        return ServerStatus();
    },
    [](uint32_t) {},
    [] {
        ++g_script.passes;
        return 1u;
    },
    [](uint32_t* root) {
        if (g_script.passes >= g_script.rootAt && ServerStatus() != FC_SRV_STATUS_NO_SERVER) {
            *root = g_script.rootFileId;
            return FC_STATUS_DONE;
        }
        return ServerStatus();
    },
    [] {
        ++g_script.rootRequests;
        g_script.rootRequestedAt = g_script.passes;
        return kRequestRoot;
    },
    [](ExeFileArchive*, uint32_t) { ++g_script.initializes; },
    [] {},
    [] {
        if (ServerStatus() == FC_SRV_STATUS_NO_SERVER)
            return g_script.failure != FC_FAILURE_NONE ? g_script.failure : uint32_t(FC_FAILURE_UNREACHABLE);
        return g_script.passes >= g_script.noticeAt && g_script.passes < g_script.noticeUntil ? g_script.failure
                                                                                              : uint32_t(FC_FAILURE_NONE);
    },
};

// What left the process or asked the system.
struct Outside {
    std::vector<std::string> calls;
    std::vector<uint8_t> handedOver;
    std::u16string target;
    std::u16string installPath;   // registered install path
    uint32_t checkAnswers = 1;     // InCheckInstallFolder's answers, low bit first
    uint32_t browseAnswer = 0;
    uint32_t installAnswer = 1;
    uint32_t importAnswer = 1;
    uint32_t stateAtInstall = 0xFFFFFFFF;
    bool userPresent = true;   // a user answers the windows
};
Outside g_out;

const DnSplashCalls kOutside = {
    [](const void* data, uint32_t size, const char16_t* target, bool image) {
        g_out.calls.push_back(std::string("patch") + (image ? " image" : ""));
        g_out.handedOver.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        g_out.target = target;
        return true;
    },
    [](const void* data, uint32_t size, const char16_t* target, bool image) {
        g_out.calls.push_back(std::string("install") + (image ? " image" : ""));
        g_out.handedOver.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        g_out.target = target;
        DnSplashTestView view {};
        DnSplashTestGetView(&view);
        g_out.stateAtInstall = view.state;
        return g_out.installAnswer;
    },
    [](uint32_t n, char16_t* out) { StrCopyW(out, g_out.installPath.c_str(), n); },
    [](uint32_t n, char16_t* out) { StrCopyW(out, u"/opt/kv-default", n); },
    [](uint32_t, char16_t*) {
        g_out.calls.push_back("browse");
        return g_out.browseAnswer;
    },
    [](HHostWnd, uint32_t, char16_t*) {
        g_out.calls.push_back("check");
        const uint32_t answer = g_out.checkAnswers & 1;
        g_out.checkAnswers = (g_out.checkAnswers >> 1) | 0x80000000u;
        return answer;
    },
    [] {
        g_out.calls.push_back("import");
        return g_out.importAnswer;
    },
    [] { return g_out.userPresent; },
};

class DnSplashTest : public content::DnTest {
protected:
    void SetUp() override
    {
        DnTest::SetUp();
        g_script = Script {};
        g_out = Outside {};
        DnApiTestReset();
        DnApiTestSetFetch(&kFetch);
        DnSplashTestSetCalls(&kOutside);
        DnSplashTestSetObserver([] {
            const DnSplashTestView view = View();
            g_script.views.push_back({HostGetTickCount64(), view});
            if (view.status != nullptr && view.left != nullptr)
                g_script.texts.push_back({HostGetTickCount64(), std::string(view.status) + "|" + view.left});
            const std::string panel = view.panel != nullptr ? view.panel : "-";
            if (panel != (g_script.panels.empty() ? "-" : g_script.panels.back()))
                g_script.panels.push_back(panel);
        });
        dir = fs::temp_directory_path() / ("kv-dnsplash-" + std::to_string(std::random_device {}()));
        fs::create_directories(dir);
        DnArchiveTestSetPath((dir / "Kv.dat").u16string().c_str());
        ASSERT_EQ(DnArchiveOpen(1), 1u);
        HostClockUseManual(5000000);
        // Time passes in steps of 10 ms whenever a thread waits on the
        // clock: the driver's sleeps, and the file layer's own waits, which
        // the driver may wait for in turn.
        advancer = std::thread([this] {
            while (!stop)
                if (HostClockAwaitPendingWaits(0, 1, 50))
                    HostClockAdvance(10);
        });
    }
    void TearDown() override
    {
        stop = true;
        advancer.join();
        DnSplashClose();
        DnSplashTestSetCalls(nullptr);
        DnSplashTestSetObserver(nullptr);
        DnApiTestReset();
        DnApiTestSetFetch(nullptr);
        HostClockUseSystem();
        DnArchiveClose();
        DnArchiveTestSetPath(nullptr);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        DnTest::TearDown();
    }
    static void Put(uint32_t id, const std::string& data)
    {
        uint32_t token = 0;
        ExeFileWriteStream(DnArchiveGetFile(), id, 0, data.data(), uint32_t(data.size()), 0, &token);
        ExeFileCloseStream(DnArchiveGetFile(), id, 0, &token);
    }
    // A new client program signed as a release would sign it.
    static std::string SignedProgram(uint32_t version = 0x7FFFFFFF)
    {
        const std::string body = "#!new client " + std::to_string(version);
        const std::string trailer = KvSignTrailer(body, OS_SIGNED_PROGRAM, version);
        EXPECT_FALSE(trailer.empty());
        return body + trailer;
    }
    fs::path dir;
    std::atomic<bool> stop {false};
    std::thread advancer;
};

// Steps of the scripted user: wait until the status window shows a state.
ScriptedUser::Step WaitState(uint32_t state)
{
    return [state](HHostWnd) { return View().state == state; };
}
ScriptedUser::Step Close()
{
    return [](HHostWnd wnd) { return HostPostMessage(wnd, HOST_WM_CLOSE, 0, 0), true; };
}

// ---- Not install mode: the progress window -----------------------------------------------------

TEST_F(DnSplashTest, TheCurrentBuildFetchesTheStartUpManifestAndLeavesTheWindowOpen)
{
    uint32_t count = 0;
    ConstGetManifest(0, &count);
    for (const uint32_t image : {0u, 1u}) {
        SCOPED_TRACE(image);
        g_script = Script {};
        g_script.rootFileId = ConstGetManifestFileId();
        EXPECT_EQ(DnUpdateRun(0, image, 0, nullptr), image ? 0u : 1u);
        EXPECT_EQ(g_script.manifestRequests, 1u);
        EXPECT_EQ(g_script.manifestFlags, image ? 0x42u : 2u);
        EXPECT_EQ(g_script.manifestCount, count);
        EXPECT_EQ(g_script.rootRequests, 0u);
        EXPECT_TRUE(g_out.calls.empty());
        const DnSplashTestView view = View();
        EXPECT_EQ(view.kind, 2u);   // the progress window, running
        EXPECT_EQ(view.state, 1u);
        EXPECT_NE(view.window, nullptr);
        DnCloseSplash();
        EXPECT_EQ(View().kind, 0u);
    }
}

TEST_F(DnSplashTest, TheProgressTextsChangeAtMostEvery200MsUntilTheEnd)
{
    g_script.rootFileId = ConstGetManifestFileId();
    g_script.files = 150;
    g_script.requestDoneAfter = 150;
    EXPECT_EQ(DnUpdateRun(0, 0, 0, nullptr), 1u);
    std::vector<std::pair<uint64_t, std::string>> changes;
    for (const auto& t : g_script.texts)
        if (changes.empty() || changes.back().second != t.second)
            changes.push_back(t);
    ASSERT_GE(changes.size(), 4u);
    for (size_t i = 1; i + 1 < changes.size(); ++i)
        EXPECT_GE(changes[i].first - changes[i - 1].first, 200u) << changes[i].second;
    // The files remaining count down as the record settles them.
    EXPECT_NE(changes[1].second.find("files remaining"), std::string::npos) << changes[1].second;
    EXPECT_EQ(changes.back().second.substr(0, changes.back().second.find('|')), "Loading");
}

TEST_F(DnSplashTest, TheUpdateSwitchImportsTheDiscsWithoutAWindowAndACancelEndsTheRun)
{
    g_script.rootFileId = ConstGetManifestFileId();
    g_out.importAnswer = 0;
    EXPECT_EQ(DnUpdateRun(0, 0, 1, nullptr), 0u);
    EXPECT_EQ(g_out.calls, std::vector<std::string>{"import"});
    EXPECT_EQ(g_script.manifestRequests, 0u);
    g_script = Script {};
    g_script.rootFileId = ConstGetManifestFileId();
    g_out = Outside {};
    EXPECT_EQ(DnUpdateRun(0, 0, 1, nullptr), 1u);
    EXPECT_EQ(g_out.calls, std::vector<std::string>{"import"});
    EXPECT_EQ(g_script.manifestRequests, 1u);
}

TEST_F(DnSplashTest, ANewBuildIsHandedOverOnlyWhenItsSignatureHolds)
{
    const std::string program = SignedProgram();
    Put(kNewBuild, program);
    g_script.rootFileId = kNewBuild;
    int image = 0;
    EXPECT_EQ(DnUpdateRun(0, 0, 0, &image), 0u);
    EXPECT_EQ(g_script.rootRequests, 1u);
    EXPECT_EQ(g_script.manifestRequests, 0u);
    ASSERT_EQ(g_out.calls, std::vector<std::string>{"patch image"});
    EXPECT_EQ(std::string(g_out.handedOver.begin(), g_out.handedOver.end()), program);
    EXPECT_EQ(g_out.target, std::u16string(u"/opt/kv-default/") + PathGetProductFolder());
    EXPECT_EQ(View().kind, 0u);   // the window went with the hand-over

    // Unsigned, signed by another key, or missing: nothing is started.
    for (const std::string& bad :
         {std::string("#!unsigned"), program.substr(0, program.size() - 1) + char(program.back() ^ 1),
          std::string("#!x") + KvSignTrailer("#!x", OS_SIGNED_PROGRAM, 0x7FFFFFFF, "random")}) {
        Put(kNewBuild, bad);
        g_script = Script {};
        g_script.rootFileId = kNewBuild;
        g_out = Outside {};
        EXPECT_EQ(DnUpdateRun(0, 0, 0, nullptr), 0u);
        EXPECT_TRUE(g_out.calls.empty());
    }
    g_script = Script {};
    g_script.rootFileId = kNewBuild + 1;   // not in the archive
    EXPECT_EQ(DnUpdateApplyExecutable(kNewBuild + 1, nullptr), 0u);
}

TEST_F(DnSplashTest, NoServerShowsThePanelAndItsOkEndsTheRun)
{
    g_script.serverFailAt = 4;
    g_script.rootAt = 1000;
    ScriptedUser user({WaitState(2), ScriptedUser::Click(440, 320)});
    EXPECT_EQ(DnUpdateRun(0, 0, 0, nullptr), 0u);
    EXPECT_FALSE(user.overran);
    EXPECT_EQ(user.done, 2u);
    EXPECT_EQ(View().kind, 0u);
    EXPECT_EQ(DnUpdateFailure(), uint32_t(FC_FAILURE_UNREACHABLE));
}

// The failure panel names its cause in both windows: damaged data and no
// server found are final (the run ends with the user's OK); refusals and
// unanswered attempts show a notice that says the client keeps trying, and
// its OK ends the run too. The run's failure is the cause shown.
TEST_F(DnSplashTest, TheFailurePanelNamesItsCause)
{
    struct Case {
        const char* name;
        uint32_t failure;
        bool final;
        uint32_t text;
    };
    const Case cases[] = {
        {"damaged data", FC_FAILURE_BAD_DATA, true, 61},
        {"no server found", FC_FAILURE_UNREACHABLE, true, 8},
        {"refused, retried", FC_FAILURE_REFUSED, false, 62},
        {"unanswered, retried", FC_FAILURE_UNREACHABLE, false, 63},
    };
    for (const uint32_t install : {0u, 1u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (install ? ", splash" : ", progress"));
            g_script = Script {};
            g_script.connectAt = 1000000;
            g_script.rootAt = 1000000;
            g_script.failure = c.failure;
            if (c.final)
                g_script.serverFailAt = 5;
            else
                g_script.noticeAt = 5;
            // The panel's state: the progress window's 2 or 4, the splash's 5 or 8.
            const uint32_t shown = install ? (c.final ? 5u : 8u) : (c.final ? 2u : 4u);
            ScriptedUser user({WaitState(shown), ScriptedUser::Click(install ? 420 : 440, install ? 270 : 320)});
            EXPECT_EQ(DnUpdateRun(install, 0, 0, nullptr), 0u);
            EXPECT_FALSE(user.overran);
            EXPECT_EQ(g_script.panels, std::vector<std::string> {ConstGetTxtEmb(c.text)});
            EXPECT_EQ(DnUpdateFailure(), c.failure);
            EXPECT_EQ(View().kind, 0u);
        }
    }
    EXPECT_TRUE(g_out.calls.empty());
}

// A notice goes when a server answers, and the start-up goes on: the
// manifest completes behind the progress window, the splash goes on to the
// install folder. Then no failure is reported.
TEST_F(DnSplashTest, ANoticeGoesWhenAServerAnswers)
{
    for (const uint32_t install : {0u, 1u}) {
        SCOPED_TRACE(install);
        g_script = Script {};
        g_script.rootFileId = ConstGetManifestFileId();
        g_script.failure = FC_FAILURE_REFUSED;
        g_script.noticeAt = 5;
        g_script.noticeUntil = 60;
        g_script.connectAt = 60;
        g_script.rootAt = 70;
        g_out = Outside {};
        std::unique_ptr<ScriptedUser> user;
        if (install)   // the folder screen's OK; the new program is refused (it is no program)
            user = std::make_unique<ScriptedUser>(std::vector<ScriptedUser::Step> {
                WaitState(2), ScriptedUser::Click(450, 270), WaitState(6), ScriptedUser::Click(420, 270)});
        DnUpdateRun(install, 0, 0, nullptr);
        EXPECT_EQ(g_script.panels, (std::vector<std::string> {ConstGetTxtEmb(62), "-"}));
        EXPECT_EQ(DnUpdateFailure(), uint32_t(FC_FAILURE_NONE));
        if (install) {
            EXPECT_FALSE(user->overran);
            EXPECT_EQ(g_out.calls, std::vector<std::string> {"check"});
        } else {
            EXPECT_EQ(g_script.manifestRequests, 1u);
            EXPECT_EQ(View().state, 1u);   // running, the notice gone
        }
        DnSplashClose();
    }
}

// Headless nobody can press OK: a failure, final or retried, ends the run at
// once with its cause and leaves no window.
TEST_F(DnSplashTest, HeadlessAFailureEndsTheRunWithItsCause)
{
    g_out.userPresent = false;
    for (const uint32_t install : {0u, 1u}) {
        for (const bool final : {true, false}) {
            SCOPED_TRACE(std::to_string(install) + (final ? " final" : " retried"));
            g_script = Script {};
            g_script.connectAt = 1000000;
            g_script.rootAt = 1000000;
            g_script.failure = final ? FC_FAILURE_BAD_DATA : FC_FAILURE_REFUSED;
            (final ? g_script.serverFailAt : g_script.noticeAt) = 8;
            EXPECT_EQ(DnUpdateRun(install, 0, 0, nullptr), 0u);
            EXPECT_EQ(DnUpdateFailure(), g_script.failure);
            EXPECT_EQ(g_script.passes, 8u);   // ended at the pass that found it
            EXPECT_TRUE(g_script.panels.empty());
            EXPECT_EQ(View().kind, 0u);
        }
    }
}

TEST_F(DnSplashTest, ClosingTheProgressWindowEndsTheRun)
{
    g_script.rootAt = 1000000;
    ScriptedUser user({WaitState(1), Close()});
    EXPECT_EQ(DnUpdateRun(0, 0, 0, nullptr), 0u);
    EXPECT_FALSE(user.overran);
    EXPECT_EQ(g_script.manifestRequests, 0u);
    EXPECT_EQ(DnUpdateFailure(), uint32_t(FC_FAILURE_NONE));   // the user's choice, no failure
}

// ---- Install mode: the splash window ----------------------------------------------------------

TEST_F(DnSplashTest, TheConnectingBarFollowsAModelOfItsCurve)
{
    // Written from the description of the curve: the time left shrinks by
    // d / 4096 a step (never below 0) while d grows by d / 1024.
    static const char* const kModel = R"(
import sys
def bar(e):
    if e * 4096 // 4000 == 0:
        return 0
    d, i = 4000, 0
    while i < 4096:
        e = max(e - (d >> 12), 0)
        d = d + (d >> 10)
        i += 1
        if (e << 12) // d == 0:
            break
    return i
for line in sys.stdin:
    print(bar(int(line)))
)";
    std::vector<uint32_t> times;
    for (uint32_t e = 0; e < 60000; e += 37)
        times.push_back(e);
    for (const uint32_t e : {0u, 1u, 999u, 1000u, 4000u, 54000u, 100000u})
        times.push_back(e);
    std::string input;
    for (const uint32_t e : times)
        input += std::to_string(e) + "\n";
    const std::string output = KvRunPython(kModel, input);
    ASSERT_FALSE(output.empty());
    std::istringstream lines(output);
    size_t mismatches = 0;
    for (const uint32_t e : times) {
        uint32_t expected = 0;
        lines >> expected;
        if (DnSplashConnectingBar(e) != expected && ++mismatches < 5)
            ADD_FAILURE() << e << " ms: " << DnSplashConnectingBar(e) << ", model " << expected;
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_NEAR(double(DnSplashConnectingBar(1000)), 920, 30);
    EXPECT_NEAR(double(DnSplashConnectingBar(4000)), 1886, 30);
    EXPECT_EQ(DnSplashConnectingBar(54000), 4096u);
    // It never falls as the wait goes on.
    for (uint32_t e = 1, last = 0; e < 60000; e += 13) {
        const uint32_t bar = DnSplashConnectingBar(e);
        ASSERT_GE(bar, last) << e;
        last = bar;
    }
}

TEST_F(DnSplashTest, InstallModeWaitsSweepsChoosesTheFolderAndInstallsInStateFour)
{
    g_script.connectAt = 30;   // 300 ms after the wait began: the sweep still waits for 750 ms
    g_script.rootAt = 30;
    g_script.rootFileId = ConstGetManifestFileId();   // install mode fetches it anyway
    const std::string program = SignedProgram();
    Put(g_script.rootFileId, program);
    g_out.checkAnswers = 0b10;   // the first folder check fails
    ScriptedUser user({
        WaitState(2),
        ScriptedUser::Click(450, 242),   // "Change...", the dialog cancelled
        [](HHostWnd) { return View().state == 2; },
        ScriptedUser::Click(450, 270),   // OK: the check fails, the folder screen again
        [](HHostWnd) { return g_out.calls.size() >= 2 && View().state == 2; },
        ScriptedUser::Click(450, 270),   // OK again
    });
    EXPECT_EQ(DnUpdateRun(1, 0, 0, nullptr), 0u);
    EXPECT_FALSE(user.overran);
    EXPECT_EQ(g_out.calls, (std::vector<std::string>{"browse", "check", "check", "install"}));
    EXPECT_EQ(g_out.stateAtInstall, 4u);
    EXPECT_EQ(std::string(g_out.handedOver.begin(), g_out.handedOver.end()), program);
    EXPECT_EQ(g_out.target, std::u16string(u"/opt/kv-default/") + PathGetProductFolder());
    EXPECT_EQ(std::u16string(DnSplashTestInstallFolder()), u"/opt/kv-default");

    // The connecting bar while waiting, then the sweep from 750 ms on at
    // half the milliseconds, and the folder screen once the sweep has run
    // 500 ms.
    uint32_t waitBegin = 0, sweepBegin = 0, lastConnecting = 0, lastSweep = 0;
    bool folder = false;
    for (const auto& [at, v] : g_script.views) {
        if (v.kind != 1 || v.waitBegin == 0)
            continue;
        if (v.state == 2) {
            if (!folder) {
                folder = true;
                EXPECT_GE(v.waitNow - sweepBegin, 500u);
                EXPECT_LT(lastSweep - sweepBegin, 500u);
            }
            continue;
        }
        if (v.state != 1)
            continue;
        waitBegin = v.waitBegin;
        if (v.sweepBegin == 0) {
            ASSERT_EQ(v.bar, DnSplashConnectingBar(v.waitNow - v.waitBegin)) << v.waitNow - v.waitBegin;
            lastConnecting = v.waitNow;
        } else {
            sweepBegin = v.sweepBegin;
            lastSweep = v.waitNow;
            EXPECT_EQ(v.bar, 4096u);
            EXPECT_EQ(v.sweep, (v.waitNow - v.sweepBegin) >> 1);
        }
    }
    EXPECT_TRUE(folder);
    ASSERT_NE(sweepBegin, 0u);
    EXPECT_GE(sweepBegin - waitBegin, 750u);       // connected at 300 ms, the sweep waits for 750
    EXPECT_LT(lastConnecting - waitBegin, 750u);   // and starts at the first pass after that
    EXPECT_GT(DnSplashConnectingBar(lastConnecting - waitBegin), 0u);
}

TEST_F(DnSplashTest, ARegisteredInstallPathGoesStraightToTheDownloadAndAFailedInstallShowsTextNine)
{
    g_script.rootFileId = kNewBuild;
    Put(kNewBuild, SignedProgram());
    g_out.installPath = u"/opt/kv-installed/Kv";
    g_out.installAnswer = 0;
    ScriptedUser user({WaitState(6), ScriptedUser::Click(420, 270)});
    EXPECT_EQ(DnUpdateRun(1, 0, 0, nullptr), 0u);
    EXPECT_FALSE(user.overran);
    EXPECT_EQ(g_out.calls, (std::vector<std::string>{"check", "install"}));
    EXPECT_EQ(View().kind, 0u);
}

TEST_F(DnSplashTest, InstallModeWithAnUnsignedProgramInstallsNothingAndShowsTextNine)
{
    g_script.rootFileId = kNewBuild;
    Put(kNewBuild, "#!unsigned program");
    g_out.installPath = u"/opt/kv-installed/Kv";
    ScriptedUser user({WaitState(6), ScriptedUser::Click(420, 270)});
    EXPECT_EQ(DnUpdateRun(1, 0, 0, nullptr), 0u);
    EXPECT_FALSE(user.overran);
    EXPECT_EQ(g_out.calls, (std::vector<std::string>{"check"}));
}

TEST_F(DnSplashTest, NoServerInInstallModeShowsTextEightAndClosingTheSplashEndsTheRun)
{
    g_script.serverFailAt = 3;
    g_script.rootAt = 1000;
    {
        ScriptedUser user({WaitState(5), ScriptedUser::Click(420, 270)});
        EXPECT_EQ(DnUpdateRun(1, 0, 0, nullptr), 0u);
        EXPECT_FALSE(user.overran);
    }
    g_script = Script {};
    g_script.rootAt = 1000000;
    {
        ScriptedUser user({WaitState(1), Close()});
        EXPECT_EQ(DnUpdateRun(1, 0, 0, nullptr), 0u);
        EXPECT_FALSE(user.overran);
    }
    EXPECT_TRUE(g_out.calls.empty());
}

// ---- Texts and the choice window ----------------------------------------------------------------

TEST_F(DnSplashTest, TheProgressTexts)
{
    struct Case {
        uint32_t phase, bytes, rate;
        int32_t remaining;
        const char* status;
        const char* left;
    };
    for (const Case& c : {
             Case{DN_PHASE_DOWNLOADING, 1500000, 2048, 1, "Downloading 1.4MB (2KB/sec)", "1 file remaining"},
             Case{DN_PHASE_DOWNLOADING, 500000, 2048, 2, "Downloading 488KB (2KB/sec)", "2 files remaining"},
             Case{DN_PHASE_DOWNLOADING, 1023999, 511, -1, "Downloading 999KB (0KB/sec)", ""},
             Case{DN_PHASE_CONNECTING, 0, 0, -1, "Connecting to Veyranth", ""},
             Case{DN_PHASE_DECOMPRESSING, 0, 0, 0, "Decompressing", "0 files remaining"},
             Case{DN_PHASE_LOADING, 0, 0, -1, "Loading", ""},
             Case{DN_PHASE_FAILED, 0, 0, -1, "Download failed!", ""},
         }) {
        char status[DN_PROGRESS_TEXT_CHARS];
        char left[DN_PROGRESS_TEXT_CHARS];
        DnSplashProgressTexts(c.phase, c.bytes, c.rate, c.remaining, status, left);
        EXPECT_STREQ(status, c.status);
        EXPECT_STREQ(left, c.left);
    }
}

TEST_F(DnSplashTest, TheChoiceWindowAnswersByLinkAndThreeWhenClosed)
{
    struct Case {
        uint32_t noRunChoice;
        ScriptedUser::Step step;
        uint32_t answer;
    };
    for (const Case& c : {Case{0, ScriptedUser::Click(200, 276), 0}, Case{0, ScriptedUser::Click(200, 300), 1},
                          Case{0, ScriptedUser::Click(200, 324), 2}, Case{0, Close(), 3},
                          Case{1, ScriptedUser::Click(200, 324), 2}}) {
        ScriptedUser user({c.step});
        EXPECT_EQ(DnRunDialog(u"/opt/kv-installed/Kv", c.noRunChoice, 0), c.answer);
        EXPECT_FALSE(user.overran);
    }
    // Without the run choice the run link is not there: a click where it
    // would be does nothing, and closing answers 3.
    ScriptedUser user({ScriptedUser::Click(200, 276), Close()});
    EXPECT_EQ(DnRunDialog(u"/opt/kv-installed/Kv", 1, 0), 3u);
    EXPECT_FALSE(user.overran);
}

// ---- The download start and stop ----------------------------------------------------------------

TEST_F(DnSplashTest, DnStartWithTheManagerDisabledStartsNothing)
{
    PropContext* context = PropCreate(PROP_FLAG_INTERACTIVE | PROP_FLAG_BARE);
    PropSetContext(context);
    DnEnable(0);
    EXPECT_EQ(DnStart(0, 0, 0, nullptr, 0), 1u);
    EXPECT_EQ(g_script.initializes, 0u);
    EXPECT_EQ(g_script.passes, 0u);
    DnEnable(1);
    g_script.rootFileId = ConstGetManifestFileId();
    EXPECT_EQ(DnStart(0, 0, 0, nullptr, 0), 1u);
    EXPECT_EQ(g_script.initializes, 1u);
    EXPECT_EQ(g_script.manifestRequests, 1u);
    PropSetContext(nullptr);
    PropDestroy(context);
}

// The first client's part: "window" becomes the instance and shows its main
// window; "starting" becomes the instance with no window yet.
TEST(DnOpenChild, DISABLED_Run)
{
    const std::string mode = HostChildMode();
    if (mode.empty())
        GTEST_SKIP() << "runs only as a child process";
    int notConfirmed = 0;
    if (OsSingleInstance(OS_CLIENT_TITLE, &notConfirmed) != 0)
        _exit(2);
    if (mode == "window") {
        HostWndClass wc {"Veyranth_Main_Class", HostDefWindowProc, 0, 0};
        if (!HostRegisterClass(&wc) ||
            HostCreateWindow(0, wc.className, OS_CLIENT_TITLE, HOST_WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr) ==
                nullptr)
            _exit(3);
    }
    HostChildReady();
    HostChildHold();
}

// A second client stops, with the "already running" box only when the first
// one's window never showed; either way it took one archive reference, which
// the shutdown's close balances.
TEST_F(DnSplashTest, DnOpenStopsASecondInstanceWithOneBalancedArchiveReference)
{
    char pattern[] = "/tmp/kv-dnopen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string oldValue = old != nullptr ? old : "";
    setenv("XDG_RUNTIME_DIR", pattern, 1);
    for (const std::string mode : {"window", "starting"}) {
        SCOPED_TRACE(mode);
        HostChildProcess first("DnOpenChild.DISABLED_Run", mode);
        ASSERT_TRUE(first.WaitReady());
        ScriptedUser user({ScriptedUser::Key(content::kVkReturn)});
        EXPECT_EQ(DnOpen(), 0u);
        // The box (text 11) was shown and read only when no window was found.
        EXPECT_EQ(user.done, mode == "starting" ? 1u : 0u);
        EXPECT_FALSE(user.overran);
        // Two references now (the fixture's and DnOpen's): one close keeps
        // the archive open, the second would close it.
        DnArchiveClose();
        EXPECT_NE(DnArchiveGetFile(), nullptr);
    }
    // The fixture's own reference is the one left, for its close.
    if (old != nullptr)
        setenv("XDG_RUNTIME_DIR", oldValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

using DnSplashDeathTest = DnSplashTest;

TEST_F(DnSplashDeathTest, StartUpCallsFromTheWrongThreadAreAssertions)
{
    PropContext* context = PropCreate(PROP_FLAG_BARE);
    PropSetContext(context);
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "PropGetContext\\(\\) == nullptr", DnOpen());
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "PropGetContext\\(\\) == nullptr", DnShutdown());
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "PropGetContext\\(\\) != nullptr && PropIsInteractive\\(\\)",
                      DnStart(0, 0, 0, nullptr, 0));
    PropSetContext(nullptr);
    PropDestroy(context);
    KV_EXPECT_ASSERTS("DnApi\\.cpp", "PropGetContext\\(\\) != nullptr && PropIsInteractive\\(\\)",
                      DnStart(0, 0, 0, nullptr, 0));
}

} // namespace
