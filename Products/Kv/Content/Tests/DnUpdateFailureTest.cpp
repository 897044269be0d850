// The start-up update against file servers that misbehave: the real driver
// (DnUpdateRun, the progress window), fetch client, storing side and
// connection over loopback, against the scripted file server in its
// failing modes, into the archive opened as the client opens it. Time runs
// on the Host's manual clock, moved 1 ms every real millisecond and, while
// no server is current, moved on by the driver's observer so that the
// 10-s retry spacing passes at once.
//
// A fault served once is recovered from and the start-up manifest
// completes; a fault served always ends in the failure panel, whose text
// names the cause, with one log line naming it; headless (nobody to press
// OK) the run ends at once with the cause. Either way the archive passes
// the independent checker afterwards and the client's own file (id 1) is
// untouched.
#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/DnSplash.h"
#include "Products/Kv/Content/DnTrack.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Content/Tests/DnTestSupport.h"
#include "Products/Kv/Content/Tests/FcApiTestFixture.h"
#include "Products/Kv/Text/ConstManifest.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Host/HostClock.h"
#include "Host/HostDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace content;

constexpr uint32_t kDepList = 0x20001;
constexpr uint32_t kFirst = 0x640000;
constexpr uint32_t kFiles = 4;
const std::vector<uint8_t> kProfile = {'[', 'F', 'i', 'l', 'e', ']', '\n'};

// What would leave the process: nothing may be handed over here. A user
// answers the windows unless a test runs headless.
uint32_t g_outsideCalls = 0;
bool g_userPresent = true;
const DnSplashCalls kOutside = {
    [](const void*, uint32_t, const char16_t*, bool) { return ++g_outsideCalls, false; },
    [](const void*, uint32_t, const char16_t*, bool) { return ++g_outsideCalls, 0u; },
    [](uint32_t, char16_t* out) { out[0] = 0; },
    [](uint32_t, char16_t* out) { out[0] = u'/', out[1] = 0; },
    [](uint32_t, char16_t*) { return 0u; },
    [](HHostWnd, uint32_t, char16_t*) { return 0u; },
    [] { return ++g_outsideCalls, 0u; },
    [] { return g_userPresent; },
};

// The driver's observer: while no server is current the clock jumps 250 ms
// a pass, so retries spaced 10 s apart come at once; at a set time a
// refusing server opens.
std::atomic<uint64_t> g_openAt {0};
FileServer* g_server = nullptr;
uint32_t g_passes = 0;
std::string g_panel;   // the panel's text when the user pressed its OK
void Observe()
{
    // A run that never ends (the fault this file tests for) is closed after
    // far more passes than any run here needs, and fails its checks.
    if (++g_passes == 30000)
        HostPostMessage(OsGetLastWindow(), HOST_WM_CLOSE, 0, 0);
    if (FcSrvGetStatus() != FC_SRV_STATUS_CURRENT)
        HostClockAdvance(250);
    if (g_openAt != 0 && HostGetTickCount64() >= g_openAt.load()) {
        g_openAt = 0;
        g_server->Simple("open", 0);
    }
}

std::string Hex(const std::vector<uint32_t>& words)
{
    std::string hex;
    for (const uint32_t w : words) {
        char text[9];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
        hex += text;
    }
    return hex;
}

class DnUpdateFailureTest : public FcApiTest {
protected:
    void SetUp() override
    {
        FcApiTest::SetUp();
        HostDisplaySetMode(HOST_DISPLAY_HEADLESS);
        DnArchiveTestSetPath((m_dir.Path() / "Kv.dat").u16string().c_str());
        DnSplashTestSetCalls(&kOutside);
        DnSplashTestSetObserver(Observe);
        g_outsideCalls = 0;
        g_userPresent = true;
    }
    void TearDown() override
    {
        EndRun();
        DnSplashTestSetObserver(nullptr);
        DnSplashTestSetCalls(nullptr);
        DnArchiveTestSetPath(nullptr);
        g_server = nullptr;
        g_openAt = 0;
        FcApiTest::TearDown();
    }

    // The manifest's first BaseIds as files of the store, with the
    // dependency list of them.
    std::vector<uint32_t> Manifest()
    {
        uint32_t count = 0;
        const uint32_t* ids = ConstGetManifest(0, &count);
        EXPECT_GE(count, kFiles);
        return std::vector<uint32_t>(ids, ids + std::min(count, kFiles));
    }
    std::string MakeStore()
    {
        std::string desc = R"({"seed": 5, "deplist": )" + std::to_string(kDepList) + R"(, "files": [)";
        const std::vector<uint32_t> manifest = Manifest();
        for (uint32_t i = 0; i < manifest.size(); ++i)
            desc += (i != 0 ? ", " : "") + std::string(R"({"file": )") + std::to_string(kFirst + i) +
                    R"(, "base": )" + std::to_string(manifest[i]) + R"(, "size": )" + std::to_string(700 + 97 * i) +
                    R"(, "kind": "random", "raw": true})";
        return Store(desc + "]}");
    }
    std::string Info() const
    {
        return R"({"root": )" + std::to_string(ConstGetManifestFileId()) + R"(, "deplist": )" +
               std::to_string(kDepList) + "}";
    }
    // The server's faults from now on (their send counts start again).
    void Faults(FileServer& server, const std::string& store, const std::string& faults)
    {
        server.Command(R"({"cmd": "version", "store": ")" + store + R"(", "info": )" + Info() + R"(, "faults": {)" +
                       faults + "}}");
    }

    // One start-up: a fresh archive holding the client's own file 1, the
    // fetch client started on it, the driver run to its end. With failing
    // set, the user waits for the progress window's state panelState (the
    // failure panel, or 4: the notice of a retried failure) and presses its
    // OK, once `before` (when given) holds. Without a user present nobody
    // answers.
    uint32_t Run(FileServer& server, bool failing, uint32_t panelState = 2, std::function<bool()> before = nullptr)
    {
        std::filesystem::remove(m_dir.Path() / "Kv.dat");
        UseTickingClock();
        UseServer(server, {1});
        EXPECT_EQ(DnArchiveOpen(1), 1u);
        m_open = true;
        UnpackFake().archive = DnArchiveGetFile();
        uint32_t token = 0;
        ExeFileWriteStream(DnArchiveGetFile(), 1, 0, kProfile.data(), uint32_t(kProfile.size()), 0, &token);
        ExeFileCloseStream(DnArchiveGetFile(), 1, 0, &token);
        m_owner = std::make_unique<gcnet::ManualContext>();
        Inside([] { FcApiInitialize(DnArchiveGetFile(), 0); });
        m_started = true;
        m_log.Clear();
        g_passes = 0;
        g_panel.clear();
        std::unique_ptr<ScriptedUser> user;
        if (failing && g_userPresent)
            user = std::make_unique<ScriptedUser>(std::vector<ScriptedUser::Step> {
                [panelState](HHostWnd) {
                    DnSplashTestView view {};
                    DnSplashTestGetView(&view);
                    if (view.kind != 2 || view.state != panelState)   // the progress window's panel
                        return false;
                    g_panel = view.panel != nullptr ? view.panel : "";
                    return true;
                },
                [before](HHostWnd) { return before == nullptr || before(); }, ScriptedUser::Click(440, 320)});
        uint32_t result = 7;
        Inside([&] { result = DnUpdateRun(0, 0, 0, nullptr); });
        if (user != nullptr) {
            EXPECT_FALSE(user->overran);
            EXPECT_EQ(user->done, 3u);
        }
        return result;
    }
    // Ends a run: the window, the fetch client, the archive; then the
    // archive's check by the independent checker.
    void EndRun()
    {
        DnSplashClose();
        Shutdown();
        if (!m_open)
            return;
        m_files.clear();
        for (const uint32_t base : Manifest()) {
            uint32_t lo = 0, hi = 0;
            ExeFileGetIdRange(DnArchiveGetFile(), base, &lo, &hi);
            m_files.push_back(hi);
        }
        uint32_t lo = 0, hi = 0;
        ExeFileGetIdRange(DnArchiveGetFile(), 1, &lo, &hi);
        m_profileRange = {lo, hi};
        m_profile = StreamOf(1);
        DnTrackStop();
        UnpackFake().archive = nullptr;
        DnArchiveClose();
        m_open = false;
        EXPECT_TRUE(WaitUntil([] {
            ExeFileGuard guard;
            return ExeFileTableEmpty();
        }));
        m_check = CheckArchive();
    }
    std::vector<uint8_t> StreamOf(uint32_t id)
    {
        uint32_t token = 0;
        ExeFileArchive* a = DnArchiveGetFile();
        if (ExeFileOpenStream(a, id, 0, EXE_FILE_STREAM_LOAD, &token) == 0)
            return {};
        uint32_t size = 0;
        const auto* data = static_cast<const uint8_t*>(ExeFileGetStreamData(a, id, 0, &size));
        std::vector<uint8_t> bytes(data, data + size);
        ExeFileUnpin(data);
        ExeFileCloseStream(a, id, 0, &token);
        return bytes;
    }
    // After EndRun: every manifest file stored (when complete), the
    // client's own file under its own id only and either as it was or the
    // profile the client itself wrote (a port switched after failed
    // connections is stored in it); the archive sound.
    void ExpectArchive(bool complete, const std::string& what)
    {
        for (uint32_t i = 0; i < m_files.size(); ++i) {
            if (complete) {
                EXPECT_EQ(m_files[i], kFirst + i) << what << " " << i;
            }
        }
        EXPECT_EQ(m_profileRange, (std::pair<uint32_t, uint32_t> {1, 1})) << what;
        const std::u16string port = u"ClientPort";
        const auto* text = reinterpret_cast<const uint8_t*>(port.data());
        const bool ownProfile =
            std::search(m_profile.begin(), m_profile.end(), text, text + 2 * port.size()) != m_profile.end();
        EXPECT_TRUE(m_profile == kProfile || ownProfile) << what;
        EXPECT_EQ(m_check, "ok\n") << what;
    }

    bool m_open = false;
    std::vector<uint32_t> m_files;
    std::pair<uint32_t, uint32_t> m_profileRange;
    std::vector<uint8_t> m_profile;
    std::string m_check;
};

// Each kind of malformed dependency list: served once, it is requested
// again and the start-up completes with the good list; served always, the
// start-up ends in the failure panel within the budget, logging the list's
// ids once.
TEST_F(DnUpdateFailureTest, MalformedListsServedOnceRecoverAndServedAlwaysEndInTheFailurePanel)
{
    const uint32_t a = kFirst, b = kFirst + 1;
    const std::vector<uint32_t> manifest = Manifest();
    struct Kind {
        const char* name;
        std::string hex;
    };
    const Kind kinds[] = {
        {"too short", "000000"},
        {"a record cut short", Hex({0, a})},
        {"a wrong version", Hex({1, a, manifest[0], 0})},
        {"FileId 0", Hex({0, 0, manifest[0], 0})},
        {"BaseId 0", Hex({0, a, 0, 0})},
        {"unterminated", Hex({0, a, manifest[0], manifest[1]})},
        {"BaseId 1 (the client's profile)", Hex({0, a, 1, 0})},
        {"two records of one BaseId", Hex({0, a, manifest[0], 0, b, manifest[0], 0})},
        {"a BaseId that is another record's FileId", Hex({0, a, manifest[0], 0, b, a, 0})},
    };
    const std::string store = MakeStore();
    FileServer server(Config({R"("info": )" + Info()}, store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    char list[16];
    std::snprintf(list, sizeof list, "%#x", kDepList);
    for (const Kind& kind : kinds) {
        for (const bool always : {false, true}) {
            const std::string what = std::string(kind.name) + (always ? ", always" : ", once");
            Faults(server, store,
                   std::string("\"") + list + R"(": {"kind": "content", "hex": ")" + kind.hex + "\"" +
                       (always ? "" : R"(, "times": 1)") + "}");
            const uint32_t result = Run(server, always);
            EXPECT_EQ(result, always ? 0u : 1u) << what;
            EXPECT_GE(m_log.Count("File 0x20001:0x1001 corrupt"), 1) << what;
            EXPECT_EQ(m_log.Count("download failed"), always ? 1 : 0) << what;
            if (always) {
                EXPECT_EQ(m_log.Count("download failed: 0x20001:0x1001 arrived damaged 3 times"), 1) << what;
                EXPECT_EQ(g_panel, ConstGetTxtEmb(61)) << what;
                EXPECT_EQ(m_log.Count("DnSplash: start-up failed: the file servers sent damaged or incomplete data; "
                                      "the failure panel is shown"),
                          1)
                    << what;
                EXPECT_EQ(DnUpdateFailure(), uint32_t(FC_FAILURE_BAD_DATA)) << what;
            } else {
                EXPECT_EQ(m_log.Count("DnSplash:"), 0) << what;
                EXPECT_EQ(DnUpdateFailure(), uint32_t(FC_FAILURE_NONE)) << what;
            }
            EndRun();
            ExpectArchive(!always, what);
        }
    }
    EXPECT_EQ(g_outsideCalls, 0u);
}

// Servers that keep failing on one file end in the failure panel with one
// log line naming the cause, whether the file arrives damaged (the budget
// per file) or the server is lost each time (the budget of losses).
TEST_F(DnUpdateFailureTest, AlwaysFailingServersEndInTheFailurePanel)
{
    const std::string store = MakeStore();
    FileServer server(Config({R"("info": )" + Info()}, store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    char file[16];
    std::snprintf(file, sizeof file, "%#x", kFirst + 2);
    struct Mode {
        const char* fault;
        std::string cause;
    };
    const std::string damaged = std::string("download failed: ") + file + ":";
    const std::string lost = "download failed: the file server was lost 5 times";
    const Mode modes[] = {
        {R"("kind": "bad_crc")", damaged},
        {R"("kind": "truncate", "n": 100)", damaged},
        {R"("kind": "lie_size", "n": 10)", damaged},
        {R"("kind": "corrupt", "n": 7)", damaged},
        {R"("kind": "drop", "n": 300)", lost},
        {R"("kind": "unknown_type", "n": 12)", lost},
        {R"("kind": "second_header", "n": 100)", lost},
    };
    for (const Mode& mode : modes) {
        Faults(server, store, std::string("\"") + file + "\": {" + mode.fault + "}");
        EXPECT_EQ(Run(server, true), 0u) << mode.fault;
        EXPECT_EQ(m_log.Count("download failed"), 1) << mode.fault;
        EXPECT_EQ(m_log.Count(mode.cause), 1) << mode.fault;
        EXPECT_EQ(g_panel, ConstGetTxtEmb(61)) << mode.fault;   // the server answered, with bad data
        EndRun();
        ExpectArchive(false, mode.fault);
    }
    EXPECT_EQ(g_outsideCalls, 0u);
}

// A server that refuses connections for 20 s (twice the retry spacing, both
// ports) and then answers is used: the status stays "connecting" meanwhile
// and the start-up completes.
TEST_F(DnUpdateFailureTest, AServerRefusingFor20SecondsIsUsedOnceItAnswers)
{
    const std::string store = MakeStore();
    FileServer server(Config({R"("mode": "refuse", "info": )" + Info()}, store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    g_server = &server;
    g_openAt = HostGetTickCount64() + 20000;   // the manual clock starts from the system's count
    EXPECT_EQ(Run(server, false), 1u);
    EXPECT_EQ(g_openAt.load(), 0u);   // it did open
    EXPECT_EQ(m_log.Count("download failed"), 0);
    EXPECT_EQ(m_log.Count("start-up failed"), 0);
    EXPECT_EQ(DnUpdateFailure(), uint32_t(FC_FAILURE_NONE));
    EndRun();
    ExpectArchive(true, "refused for 20 s");
}

// A server that refuses every connection: past the budget of failed
// attempts the progress window shows the notice that names the refusal
// and says the client keeps trying (the attempts go on: more than the
// budget are made while it shows); its OK ends the run with the cause.
TEST_F(DnUpdateFailureTest, AServerRefusingEveryConnectionGetsTheRefusalNotice)
{
    const std::string store = MakeStore();
    FileServer server(Config({R"("mode": "refuse", "info": )" + Info()}, store, R"("print": false)"));
    ASSERT_TRUE(server.Ok());
    EXPECT_EQ(Run(server, true, 4, [] {
                  FcSrvTestState state {};
                  FcSrvTestGetState(&state);
                  return state.failedInRow >= FC_SRV_CONNECT_BUDGET + 2;
              }),
              0u);
    EXPECT_EQ(g_panel, ConstGetTxtEmb(62));
    EXPECT_EQ(m_log.Count("FcSrv: 4 connection attempts in a row failed"), 1);
    EXPECT_EQ(m_log.Count("DnSplash: the file servers refused every connection; still trying, the notice is shown"),
              1);
    EXPECT_EQ(DnUpdateFailure(), uint32_t(FC_FAILURE_REFUSED));
    EndRun();
    ExpectArchive(false, "refused");
}

// Headless, each always-failing server ends the start-up by itself with the
// cause logged once, well within a minute of the client's clock: a
// malformed dependency list, a checksum always wrong, every connection
// refused. No panel is shown.
TEST_F(DnUpdateFailureTest, HeadlessEachFailureEndsTheStartUpWithItsCause)
{
    g_userPresent = false;
    const std::string store = MakeStore();
    char list[16];
    std::snprintf(list, sizeof list, "%#x", kDepList);
    struct Case {
        const char* name;
        std::string instance;
        std::string faults;
        uint32_t failure;
        const char* cause;
    };
    const Case cases[] = {
        {"a malformed dependency list", "", std::string("\"") + list + R"(": {"kind": "content", "hex": "000000"})",
         FC_FAILURE_BAD_DATA, "the file servers sent damaged or incomplete data"},
        {"an always-bad checksum", "", std::string("\"") + list + R"(": {"kind": "bad_crc"})", FC_FAILURE_BAD_DATA,
         "the file servers sent damaged or incomplete data"},
        {"every connection refused", R"("mode": "refuse", )", "", FC_FAILURE_REFUSED,
         "the file servers refused every connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer server(Config({c.instance + R"("info": )" + Info()}, store, R"("print": false)"));
        ASSERT_TRUE(server.Ok());
        if (!c.faults.empty())
            Faults(server, store, c.faults);
        const uint64_t start = HostGetTickCount64();
        EXPECT_EQ(Run(server, true), 0u);
        EXPECT_LT(HostGetTickCount64() - start, 60000u);   // the client's clock: attempts, spacings and waits
        EXPECT_EQ(DnUpdateFailure(), c.failure);
        EXPECT_EQ(m_log.Count(std::string("DnSplash: start-up failed: ") + c.cause +
                              "; no user can answer the window, so the start-up ends"),
                  1);
        EXPECT_EQ(m_log.Count("is shown"), 0);
        EndRun();
        ExpectArchive(false, c.name);
    }
    EXPECT_EQ(g_outsideCalls, 0u);
}

} // namespace
