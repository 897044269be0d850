// Recording and replay of a whole session: a named main context takes keys,
// mouse input with a capture, network events with bytes and a signal from a
// real window queue, records what it dispatches and saves it when a quit
// message ends it; a playback context replays the file without any input
// and dispatches the same events (the password of the login record a
// stand-in) and leaves the same input state. System keys and the stream's edges are
// checked on the way.
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsInput.h"
#include "Base/rtl/Log.h"
#include "Host/HostInput.h"
#include "Host/HostKeyboard.h"
#include "Host/HostWindow.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtFile.h"
#include "Products/Kv/Shell/EvtOs.h"
#include "Products/Kv/Shell/EvtQueue.h"
#include "Products/Kv/Shell/EvtRec.h"
#include "TestSupport/KvTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kVkF4 = HOST_VK_F1 + 3;

// Death tests of this program run after the executive's threads may have
// started (the file front end starts it).
class ThreadsafeDeathTests : public ::testing::Environment {
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
::testing::Environment* const kThreadsafeDeathTests = ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

struct Logged {
    uint32_t type;
    uint32_t origin;
    std::vector<uint8_t> data;

    bool operator==(const Logged& other) const
    {
        return type == other.type && (origin & EVT_ORIGIN_LIVE) == (other.origin & EVT_ORIGIN_LIVE) &&
               data == other.data;
    }
};

std::vector<Logged> g_log;
uint32_t g_quits = 0;

void LogEvent(const EvtEvent* event, const void* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_log.push_back({event->type, event->origin, {bytes, bytes + (data != nullptr ? event->size : 0)}});
}

// A left press takes the mouse capture, as mouse-look does.
void CaptureOnLeftPress(const EvtEvent*, const void* data)
{
    uint32_t button = 0;
    std::memcpy(&button, data, 4);
    if (button == 0)
        EvtCaptureMouse(0);
}

void Init(const EvtEvent* event, const void* data)
{
    LogEvent(event, data);
    for (uint32_t type = 0; type <= 33; ++type) {
        if (type != EVT_TIME_SYNC)
            EvtRegisterHandler(type, LogEvent, 0);
    }
    EvtRegisterHandler(EVT_BUTTON_DOWN, CaptureOnLeftPress, -1);
}

void NoCallback(EvtPoolCallback) {}
void CountQuit()
{
    ++g_quits;
}
const EvtExeHooks kHooks = {NoCallback, NoCallback, CountQuit};

HostLResult Proc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (OsPostWindowMsg(wnd, message, wParam, lParam) != 0)
        return 0;
    return HostDefWindowProc(wnd, message, wParam, lParam);
}

// What the interface can ask of the input state.
struct InputSnapshot {
    std::vector<bool> keys;
    uint32_t buttons = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float x = 0;
    float y = 0;

    bool operator==(const InputSnapshot&) const = default;
};

InputSnapshot Snapshot()
{
    InputSnapshot s;
    for (uint32_t key = 0; key <= EVT_LAST_KEY; ++key)
        s.keys.push_back(EvtIsKeyDown(key));
    for (uint32_t button = 0; button <= EVT_LAST_BUTTON; ++button)
        s.buttons |= EvtIsButtonDown(button) ? 1u << button : 0u;
    EvtGetClientSize(&s.width, &s.height);
    EvtGetMousePosition(&s.x, &s.y);
    return s;
}

class EvtReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EvtSetExeHooks(&kHooks);
        EvtSchedulerReset();
        EvtSetFrameRate(0);
        EvtInputReset();
        OsInputReset();
        HostInputReset();
        g_log.clear();
        g_quits = 0;
        static const bool registered = [] {
            const HostWndClass cls = {"EvtReplayTest", Proc, 0, 0};
            return HostRegisterClass(&cls);
        }();
        ASSERT_TRUE(registered);
        dir_ = fs::temp_directory_path() / ("kv-evtreplay-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }

    void TearDown() override
    {
        if (wnd_ != nullptr)
            HostDestroyWindow(wnd_);
        OsInputReset();
        HostInputReset();
        EvtInputReset();
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        fs::remove_all(dir_);
    }

    void MakeWindow()
    {
        wnd_ = HostCreateWindow(0, "EvtReplayTest", "", 0, 0, 0, 400, 300, nullptr, nullptr);
        ASSERT_NE(wnd_, nullptr);
        HostSetFocus(wnd_);
    }

    // One scheduler turn on this thread, as the owning worker.
    static void Turn() { EvtSchedulerRun(ExeTimeGetMs(), 1); }

    // Turns until no context is left (bounded).
    static void RunToEnd()
    {
        for (int i = 0; i < 1000 && EvtLiveContextCount() != 0; ++i)
            Turn();
        ASSERT_EQ(EvtLiveContextCount(), 0u);
    }

    void Key(uint32_t virtualKey, bool down) { ASSERT_TRUE(HostInjectKey(wnd_, virtualKey, down, false)); }

    fs::path dir_;
    HHostWnd wnd_ = nullptr;
};

// The login record with a password, as start-up builds it.
std::vector<uint8_t> LoginRecord()
{
    std::vector<uint8_t> record(EVT_LOGIN_RECORD_SIZE, 0);
    const char16_t email[] = u"someone@example.org";
    std::memcpy(record.data() + 12, email, sizeof(email));
    const char16_t password[] = u"hunter2-secret";
    std::memcpy(record.data() + EVT_LOGIN_PASSWORD_OFFSET, password, sizeof(password));
    record[1092] = 3;
    return record;
}

bool Contains(const std::vector<uint8_t>& haystack, const void* needle, size_t size)
{
    const auto* n = static_cast<const uint8_t*>(needle);
    return std::search(haystack.begin(), haystack.end(), n, n + size) != haystack.end();
}

std::vector<Logged> Without(std::vector<Logged> log, std::initializer_list<uint32_t> types)
{
    log.erase(std::remove_if(log.begin(), log.end(),
                             [&](const Logged& e) {
                                 return std::find(types.begin(), types.end(), e.type) != types.end();
                             }),
              log.end());
    return log;
}

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(EvtReplayTest, ASessionReplaysToTheSameEventsAndState)
{
    MakeWindow();
    const fs::path path = dir_ / "session.rtve";
    const std::vector<uint8_t> login = LoginRecord();
    CEvtContext* const context =
        EvtCreateMainContext(Init, static_cast<uint32_t>(login.size()), login.data(), path.u16string().c_str());
    ASSERT_NE(context, nullptr);
    Turn();   // time sync (init), client size and position from the window's creation

    // Keys: Shift+Q typed, Shift kept down; Alt+F4 and Alt+Enter are the
    // system's and give no key-down event.
    Key(HOST_VK_SHIFT, true);
    Key('Q', true);
    Key('Q', false);
    Key(HOST_VK_MENU, true);
    Key(kVkF4, true);
    Key(kVkF4, false);
    Key(HOST_VK_RETURN, true);
    Key(HOST_VK_RETURN, false);
    Key(HOST_VK_MENU, false);
    Turn();
    // Mouse: a move, a left press that takes the capture, a captured move,
    // the release that ends the capture, a double click, the wheel, and a
    // right button held at the end.
    ASSERT_TRUE(HostInjectMouseMove(wnd_, 100, 150));
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 100, 150, false));
    Turn();
    ASSERT_TRUE(HostInjectMouseMove(wnd_, 130, 140));
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, false, 130, 140, false));
    Turn();
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_MIDDLE, true, 40, 30, false));
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_MIDDLE, false, 40, 30, false));
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_MIDDLE, true, 40, 30, true));
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_MIDDLE, false, 40, 30, false));
    ASSERT_TRUE(HostInjectMouseWheel(wnd_, 200, 100, -240));
    // The next press comes a frame later: the capture-changed message that
    // the middle button's release sends is queued behind the messages of
    // its own frame and would release a press made in that frame.
    Turn();
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_RIGHT, true, 300, 60, false));
    // Network traffic and a signal, as the socket and download threads give them.
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(EvtPost(context, 7, 8, bytes.data(), static_cast<uint32_t>(bytes.size())), 1u);
    EvtSignal(context, 3);
    Turn();
    ASSERT_EQ(EvtPost(context, 7, 9, bytes.data(), 17), 1u);
    Turn();
    HostPostQuitMessage(0);
    RunToEnd();
    EXPECT_EQ(g_quits, 1u);

    const std::vector<Logged> live = g_log;
    const InputSnapshot liveState = Snapshot();

    // The session as the live handlers saw it.
    auto count = [&](uint32_t type) {
        return std::count_if(live.begin(), live.end(), [&](const Logged& e) { return e.type == type; });
    };
    auto keyDowns = [&](uint32_t key) {
        return std::count_if(live.begin(), live.end(), [&](const Logged& e) {
            uint32_t k = 0;
            if (e.type == EVT_KEY_DOWN)
                std::memcpy(&k, e.data.data(), 4);
            return e.type == EVT_KEY_DOWN && k == key;
        });
    };
    EXPECT_EQ(keyDowns(81), 1);              // Q
    EXPECT_EQ(keyDowns(OS_KEY_SHIFT), 1);
    EXPECT_EQ(keyDowns(OS_KEY_ALT), 1);
    EXPECT_EQ(keyDowns(OS_KEY_F4), 0);
    EXPECT_EQ(keyDowns(OS_KEY_ENTER), 0);
    EXPECT_EQ(count(EVT_CAPTURE), 2);        // taken and given back
    {
        // Press, capture (0), captured moves, release of the capture (1), release.
        std::vector<uint32_t> mouse;
        for (const Logged& e : live) {
            if (e.type == EVT_CAPTURE || e.type == EVT_MOUSE_CAPTURED || ((e.type == EVT_BUTTON_DOWN ||
                e.type == EVT_BUTTON_UP) && e.data[0] == 0))
                mouse.push_back(e.type == EVT_CAPTURE ? 100 + e.data[0] : e.type);
        }
        mouse.erase(std::unique(mouse.begin(), mouse.end()), mouse.end());
        EXPECT_EQ(mouse, (std::vector<uint32_t>{EVT_BUTTON_DOWN, 100, EVT_MOUSE_CAPTURED, 101, EVT_BUTTON_UP}));
    }
    EXPECT_GE(count(EVT_MOUSE_CAPTURED), 1);
    EXPECT_EQ(count(EVT_NETWORK), 2);
    EXPECT_EQ(count(EVT_CLIENT_SIZE), 1);
    EXPECT_EQ(count(EVT_QUIT), 1);
    const auto doubleClick = std::find_if(live.begin(), live.end(), [](const Logged& e) {
        uint32_t word[2] = {};
        if (e.type == EVT_BUTTON_DOWN)
            std::memcpy(word, e.data.data(), 8);
        return e.type == EVT_BUTTON_DOWN && word[0] == 1 && word[1] == 1;
    });
    EXPECT_NE(doubleClick, live.end());
    EXPECT_TRUE(liveState.keys[OS_KEY_SHIFT]);
    EXPECT_FALSE(liveState.keys[81]);
    EXPECT_EQ(liveState.buttons, 4u);
    EXPECT_EQ(liveState.width, 400u);
    EXPECT_EQ(liveState.height, 300u);
    ASSERT_FALSE(live.empty());
    ASSERT_EQ(live[0].type, static_cast<uint32_t>(EVT_TIME_SYNC));
    ASSERT_TRUE(Contains(live[0].data, u"hunter2", 14));

    // The file: private, without the password.
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<uint8_t> file = ReadAll(path);
    EXPECT_FALSE(Contains(file, u"hunter2", 14));
    EXPECT_TRUE(Contains(file, u"someone@example.org", 38));

    // Replay with no input at all.
    HostDestroyWindow(wnd_);
    wnd_ = nullptr;
    OsInputReset();
    EvtInputReset();
    EvtSchedulerReset();
    g_log.clear();
    CEvtContext* const playback = EvtCreatePlaybackContext(Init, path.u16string().c_str());
    ASSERT_NE(playback, nullptr);
    EvtSignal(playback, 3);
    RunToEnd();

    std::vector<Logged> expected = Without(live, {EVT_QUIT, EVT_CREATED, EVT_PLAYBACK_START});
    std::memset(expected[0].data.data() + EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_PASSWORD_OFFSET, 0,
                EVT_LOGIN_PASSWORD_SIZE);
    std::memcpy(expected[0].data.data() + EVT_TIME_SYNC_HEADER_SIZE + EVT_LOGIN_PASSWORD_OFFSET,
                EVT_LOGIN_PASSWORD_STAND_IN, sizeof EVT_LOGIN_PASSWORD_STAND_IN);
    const std::vector<Logged> replayed = Without(g_log, {EVT_QUIT, EVT_CREATED, EVT_PLAYBACK_START});
    ASSERT_EQ(replayed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(replayed[i], expected[i]) << "event " << i << " of type " << expected[i].type;
        EXPECT_NE(replayed[i].origin & EVT_ORIGIN_STREAM, 0u);
    }
    EXPECT_EQ(Snapshot(), liveState);
}

TEST_F(EvtReplayTest, AFeedTakesOnlyWholeRecords)
{
    // A stream chunk cut inside its third record: the first two are queued.
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    const uint8_t sync[EVT_TIME_SYNC_HEADER_SIZE] = {1};
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_TIME_SYNC, sizeof(sync), sync, true));
    const uint32_t words[3] = {65, 0, 0};
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_KEY_DOWN, sizeof(words), words, true));
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_KEY_UP, sizeof(words), words, true));
    const uint8_t payload[40] = {1, 2, 3};
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_NETWORK, sizeof(payload), payload, false));
    std::vector<uint8_t> image(EVT_REC_HEADER_SIZE + EvtRecBytes(&recording));
    EvtRecCopyImage(&recording, image.data());
    EvtRecFree(&recording);

    const fs::path path = dir_ / "cut.rtve";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size() - 5));
    CEvtContext* const playback = EvtCreatePlaybackContext(Init, path.u16string().c_str());
    ASSERT_NE(playback, nullptr);
    Turn();   // the player feeds the file's whole records

    // Directly: the cut chunk after the time sync consumes exactly the two
    // key records.
    const uint32_t syncLength = 1 + 2 + EVT_TIME_SYNC_HEADER_SIZE;
    uint32_t length = static_cast<uint32_t>(image.size() - EVT_REC_HEADER_SIZE - syncLength - 5);
    EXPECT_EQ(EvtFeedStream(playback, image.data() + EVT_REC_HEADER_SIZE + syncLength, &length), 1u);
    EXPECT_EQ(length, 26u);
    // A corrupt type stops the feed, consuming nothing.
    const uint8_t corrupt[] = {0x7F, 0, 0, 0};
    length = sizeof(corrupt);
    EXPECT_EQ(EvtFeedStream(playback, corrupt, &length), 0u);
    EXPECT_EQ(length, 0u);

    RunToEnd();
    // The file's two whole records and the two fed here replay; the cut one does not.
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const Logged& e) { return e.type == EVT_KEY_DOWN; }), 2);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const Logged& e) { return e.type == EVT_NETWORK; }), 0);
    EXPECT_FALSE(EvtIsKeyDown(65));
}

// Mouse-look on two buttons: the capture lasts until the last captured
// button is released, and the cursor is hidden meanwhile.
void CaptureEveryPress(const EvtEvent*, const void* data)
{
    uint32_t button = 0;
    std::memcpy(&button, data, 4);
    EvtCaptureMouse(button);
}

void InitCapture(const EvtEvent* event, const void* data)
{
    Init(event, data);
    EvtUnregisterHandler(EVT_BUTTON_DOWN, CaptureOnLeftPress);
    EvtRegisterHandler(EVT_BUTTON_DOWN, CaptureEveryPress, -1);
}

TEST_F(EvtReplayTest, CaptureLastsUntilTheLastCapturedButtonIsUp)
{
    MakeWindow();
    ASSERT_NE(EvtCreateMainContext(InitCapture, 0, nullptr, nullptr), nullptr);
    Turn();
    auto captures = [] {
        std::vector<uint32_t> out;
        for (const Logged& e : g_log) {
            if (e.type == EVT_CAPTURE)
                out.push_back(e.data[0]);
        }
        return out;
    };
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, true, 10, 10, false));
    Turn();
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_RIGHT, true, 10, 10, false));
    Turn();
    Turn();   // the capture events posted by the handlers
    EXPECT_EQ(captures(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(EvtGetCapturedButtons(), 5u);
    EXPECT_NE(OsIsRelativeMouse(), 0);
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_LEFT, false, 10, 10, false));
    Turn();
    EXPECT_EQ(captures(), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(EvtGetCapturedButtons(), 4u);
    EXPECT_NE(OsIsRelativeMouse(), 0);
    ASSERT_TRUE(HostInjectMouseButton(wnd_, HOST_BUTTON_RIGHT, false, 10, 10, false));
    Turn();
    EXPECT_EQ(captures(), (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(EvtGetCapturedButtons(), 0u);
    EXPECT_EQ(OsIsRelativeMouse(), 0);
    EXPECT_EQ(EvtGetHeldButtons(), 0u);
    // The keyboard read now, not as the events left it.
    Key(HOST_VK_SHIFT, true);
    EXPECT_TRUE(EvtIsKeyDownNow(OS_KEY_SHIFT));
    EXPECT_FALSE(EvtIsKeyDown(OS_KEY_SHIFT));
    EXPECT_FALSE(EvtIsKeyDownNow(81));
    Key(HOST_VK_SHIFT, false);
    EXPECT_FALSE(EvtIsKeyDownNow(OS_KEY_SHIFT));
    HostPostQuitMessage(0);
    RunToEnd();
}

TEST_F(EvtReplayTest, ACorruptRecordEndsTheReplayWhereItStands)
{
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    const uint8_t sync[EVT_TIME_SYNC_HEADER_SIZE] = {1};
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_TIME_SYNC, sizeof(sync), sync, true));
    const uint32_t words[3] = {66, 0, 0};
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_KEY_DOWN, sizeof(words), words, true));
    std::vector<uint8_t> image(EVT_REC_HEADER_SIZE + EvtRecBytes(&recording));
    EvtRecCopyImage(&recording, image.data());
    EvtRecFree(&recording);
    // A record of type 0x55, then a key-up that must not be replayed.
    const uint8_t tail[] = {0x55, 1, 2, 3, EVT_KEY_UP, 66, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    image.insert(image.end(), std::begin(tail), std::end(tail));
    const fs::path path = dir_ / "corrupt.rtve";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));

    LogReader* reader = LogReaderOpen(0);
    ASSERT_NE(EvtCreatePlaybackContext(Init, path.u16string().c_str()), nullptr);
    RunToEnd();
    uint32_t invalid = 0;
    int32_t level = 0;
    for (const char16_t* line = LogReaderNext(reader, &level); line != nullptr; line = LogReaderNext(reader, &level))
        invalid += std::u16string(line).find(u"Event log file invalid") != std::u16string::npos ? 1 : 0;
    LogReaderClose(reader);
    EXPECT_EQ(invalid, 1u);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const Logged& e) { return e.type == EVT_KEY_DOWN; }), 1);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const Logged& e) { return e.type == EVT_KEY_UP; }), 0);
    EXPECT_TRUE(EvtIsKeyDown(66));
}

// A file cut in the middle of a record replays the whole records before the
// cut and ends by itself; a file that cannot be played makes no context.
TEST_F(EvtReplayTest, AFileCutInARecordReplaysUpToItAndUnplayableFilesMakeNoContext)
{
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    const uint8_t sync[EVT_TIME_SYNC_HEADER_SIZE] = {1};
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_TIME_SYNC, sizeof(sync), sync, true));
    const uint32_t first[3] = {66, 0, 0};
    const uint32_t second[3] = {67, 0, 0};
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_KEY_DOWN, sizeof(first), first, true));
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_KEY_DOWN, sizeof(second), second, true));
    std::vector<uint8_t> image(EVT_REC_HEADER_SIZE + EvtRecBytes(&recording));
    EvtRecCopyImage(&recording, image.data());
    EvtRecFree(&recording);
    // The second key-down loses its last bytes.
    image.resize(image.size() - 5);
    const fs::path path = dir_ / "cut.rtve";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    ASSERT_NE(EvtCreatePlaybackContext(Init, path.u16string().c_str()), nullptr);
    RunToEnd();
    EXPECT_TRUE(EvtIsKeyDown(66));
    EXPECT_FALSE(EvtIsKeyDown(67));
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const Logged& e) { return e.type == EVT_KEY_DOWN; }), 1);

    EvtSchedulerReset();
    image.resize(5);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    for (const fs::path& bad : {path, dir_ / "missing.rtve"}) {
        EXPECT_EQ(EvtCreatePlaybackContext(Init, bad.u16string().c_str()), nullptr) << bad;
        EXPECT_EQ(EvtLiveContextCount(), 0u);
    }
}

void CaptureWithoutButtons(const EvtEvent* event, const void* data)
{
    Init(event, data);
    EvtCaptureMouse(0);
}

using EvtReplayDeathTest = EvtReplayTest;

TEST_F(EvtReplayDeathTest, CapturingWithNoButtonHeldAsserts)
{
    KV_EXPECT_ASSERTS("EvtOs\\.cpp", ".*", {
        EvtCreateMainContext(CaptureWithoutButtons, 0, nullptr, nullptr);
        Turn();
    });
}

// Recorded files are outside data: random and mutated files replay to their
// end without a crash or a sanitizer report.
TEST_F(EvtReplayTest, MutatedFilesReplayWithoutHarm)
{
    EvtRecording recording{};
    EvtRecInit(&recording, EVT_REC_LIMIT);
    const std::vector<uint8_t> login = LoginRecord();
    std::vector<uint8_t> sync(EVT_TIME_SYNC_HEADER_SIZE + login.size());
    const uint32_t fileTime[2] = {0x12345678, 0x01D00000};
    std::memcpy(sync.data(), fileTime, 8);
    const uint32_t extra = static_cast<uint32_t>(login.size());
    std::memcpy(sync.data() + 12, &extra, 4);
    std::memcpy(sync.data() + 16, login.data(), login.size());
    ASSERT_TRUE(EvtRecAppend(&recording, EVT_TIME_SYNC, static_cast<uint32_t>(sync.size()), sync.data(), true));
    const uint32_t elapsed = 16;
    const uint32_t key[3] = {81, 0, 4};
    const float mouse[6] = {0, 0, 0.5f, 0.25f, 0, 0};
    const uint8_t net[20] = {8, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t size[2] = {640, 480};
    const uint32_t values[2] = {0, 0};
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_TRUE(EvtRecAppend(&recording, EVT_TICK, 4, &elapsed, true));
        ASSERT_TRUE(EvtRecAppend(&recording, frame % 2 ? EVT_KEY_UP : EVT_KEY_DOWN, 12, key, true));
        ASSERT_TRUE(EvtRecAppend(&recording, EVT_MOUSE_MOVE, 24, mouse, true));
        ASSERT_TRUE(EvtRecAppend(&recording, EVT_NETWORK, sizeof(net), net, true));
        ASSERT_TRUE(EvtRecAppend(&recording, EVT_CLIENT_SIZE, 8, size, true));
        ASSERT_TRUE(EvtRecAppend(&recording, EVT_FRAME, 4, &elapsed, true));
        ASSERT_TRUE(EvtRecAppend(&recording, EVT_FRAME_VALUES, 8, values, true));
    }
    std::vector<uint8_t> image(EVT_REC_HEADER_SIZE + EvtRecBytes(&recording));
    EvtRecCopyImage(&recording, image.data());
    EvtRecFree(&recording);

    std::mt19937 random(1234);
    const fs::path path = dir_ / "mutated.rtve";
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes = image;
        if (round % 10 == 9) {
            // Random records after a good header.
            bytes.resize(EVT_REC_HEADER_SIZE + random() % 400);
            for (size_t i = EVT_REC_HEADER_SIZE; i < bytes.size(); ++i)
                bytes[i] = static_cast<uint8_t>(random() % 38 | (random() & 0x80));
        } else {
            for (int n = 0; n < 1 + round % 8; ++n)
                bytes[EVT_REC_HEADER_SIZE + random() % (bytes.size() - EVT_REC_HEADER_SIZE)] =
                    static_cast<uint8_t>(random());
            bytes.resize(bytes.size() - random() % 64);
        }
        // A replayed signal waits for its live twin, which a file alone never
        // brings: signals become activation events of the same size.
        for (uint32_t pos = EVT_REC_HEADER_SIZE; pos < bytes.size();) {
            EvtRecRecord record{};
            if (EvtRecRead(bytes.data() + pos, static_cast<uint32_t>(bytes.size() - pos), &record) != EVT_REC_READ_OK)
                break;
            if (record.type == EVT_SIGNAL)
                bytes[pos] = static_cast<uint8_t>(EVT_ACTIVATE | (bytes[pos] & EVT_REC_LIVE));
            pos += record.length;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EvtSchedulerReset();
        EvtInputReset();
        g_log.clear();
        ASSERT_NE(EvtCreatePlaybackContext(Init, path.u16string().c_str()), nullptr) << round;
        RunToEnd();
    }
}

}  // namespace
