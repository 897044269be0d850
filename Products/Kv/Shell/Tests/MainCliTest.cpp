// The client's start-up and shutdown: the switches that end start-up early,
// the sound device and authentication-server switches, the login record (also
// as read back from a session recording), and the order in which the init
// callback and the quit handler call the other subsystems. The neighbours are
// recording fakes (MainFakes.h); the executive's services are fakes as well,
// and contexts are stepped by hand, except in the child processes that run
// the real executive.
#include "Products/Kv/Shell/MainCli.h"

#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/ExeTime.h"
#include "Base/rtl/Prop.h"
#include "Host/HostClock.h"
#include "Host/HostKeyboard.h"
#include "MainFakes.h"
#include "Products/Kv/Content/FcApi.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtRec.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Shell/MainInst.h"
#include "Base/platform/OsPath.h"
#include "Engine/Sound/Snd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;

int gQuits = 0;
void FakeAdd(EvtPoolCallback) {}
void FakeRemove(EvtPoolCallback) {}
void FakeQuit()
{
    ++gQuits;
}
constexpr EvtExeHooks kFakeHooks = {FakeAdd, FakeRemove, FakeQuit};

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

std::u16string ReadText(const std::vector<uint8_t>& bytes, size_t offset, size_t chars)
{
    std::u16string text;
    for (size_t i = 0; i < chars; ++i) {
        char16_t c = 0;
        std::memcpy(&c, bytes.data() + offset + 2 * i, 2);
        if (c == 0)
            break;
        text += c;
    }
    return text;
}

class MainCliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostClockUseManual(5000000);
        EvtSetExeHooks(&kFakeHooks);
        gQuits = 0;
        gMain = MainFakes{};
        ParamReset();
        MainReset();
        for (uint32_t vk : {kVkShift, kVkControl, kVkMenu})
            HostKeySetState(vk, false);
        now = ExeTimeGetMs();
    }

    void TearDown() override
    {
        PropSetContext(nullptr);
        if (EvtLiveContextCount() != 0) {
            EvtRequestQuit();
            RunScheduler(8);
        }
        PropSetContext(nullptr);
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        EvtSchedulerReset();
        EvtSetExeHooks(nullptr);
        ParamReset();
        MainReset();
        for (uint32_t vk : {kVkShift, kVkControl, kVkMenu})
            HostKeySetState(vk, false);
        HostClockUseSystem();
    }

    // Turns of the scheduler on worker 1, the clock moving a second a turn.
    void RunScheduler(int turns)
    {
        for (int i = 0; i < turns && EvtLiveContextCount() != 0; ++i) {
            now += 1000;
            HostClockAdvance(1000);
            EvtSchedulerRun(now, 1);
            PropSetContext(nullptr);
        }
    }

    uint32_t now = 0;
};

// Early ends ---------------------------------------------------------------------------------

TEST_F(MainCliTest, ExitEndsStartUpBeforeAnythingIsCreated)
{
    ParamParseCommandLine(u"-exit");
    MainRun();
    EXPECT_EQ(EvtLiveContextCount(), 0u);
    EXPECT_EQ(gQuits, 1);
    // Neither the installer, the download service nor the preferences ran.
    EXPECT_TRUE(gMain.calls.empty()) << gMain.calls.front();
}

// With the real executive the process leaves through ExeIoRun and the exit
// sequence with code 0.
TEST_F(MainCliTest, ExitEndsTheProcessWithCodeZero)
{
    EXPECT_EXIT(
        {
            EvtSetExeHooks(nullptr);
            ParamParseCommandLine(u"-exit");
            MainRun();
            ExeIoRun();
            MainExit();
            std::exit(EvtLiveContextCount() == 0 && gMain.calls.empty() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A command line with errors (an unknown switch, a bad value, a surplus
// argument) ends start-up before "exit" is looked at or anything is created,
// and the process leaves with code 2. (The parser's own message, logged here
// before the start-up reader opens, is checked with the built program.)
TEST_F(MainCliTest, CommandLineWithErrorsEndsWithCodeTwo)
{
    for (const char16_t* line : {u"-bogus", u"-fps=fast", u"-exit stray"}) {
        EXPECT_EXIT(
            {
                EvtSetExeHooks(nullptr);
                ParamParseCommandLine(line);
                MainRun();
                ExeIoRun();
                MainExit();
                std::exit(EvtLiveContextCount() == 0 && gMain.calls.empty() ? MainExitCode() : 3);
            },
            ::testing::ExitedWithCode(MAIN_EXIT_BAD_COMMAND_LINE),
            "starting\nMain: the command line is not valid \\(see above\\), quitting");
    }
    // A valid line leaves the code at 0.
    ParamParseCommandLine(u"-exit");
    MainRun();
    EXPECT_EQ(MainExitCode(), 0);
}

// A whole run on the executive's worker threads: the main context starts,
// the init callback finds no interface and quits, the quit handler shuts
// everything down, and the process leaves with code 0.
TEST_F(MainCliTest, AWholeRunWithoutAnInterfaceEndsCleanly)
{
    EXPECT_EXIT(
        {
            HostClockUseSystem();
            EvtSetExeHooks(nullptr);
            gMain.uiCreate = 0;
            ParamParseCommandLine(u"-nosound");
            MainRun();
            ExeIoRun();
            const bool stopped = MainCalled("UiShutdown()") && MainCalled("SndShutdown()") &&
                                 MainCalled("GcInitialize(6112)") && EvtLiveContextCount() == 0;
            MainExit();
            std::exit(stopped ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "starting(.|\n)*MainInit: no user interface, quitting");
}

TEST_F(MainCliTest, DiagRunsTheDiagnosticIntoTheUserFolderAndQuits)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kv-main-diag-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    gMain.userDir = dir.u16string();
    ParamParseCommandLine(u"-diag");
    MainRun();
    EXPECT_EQ(EvtLiveContextCount(), 0u);
    EXPECT_EQ(gQuits, 1);
    EXPECT_TRUE(MainCalled("InInit(text 27..text 41)"));
    // The user's folder became the application folder unless one was set
    // before (it is set once per process); the report goes there.
    char16_t folder[EXE_APP_FOLDER_CHARS];
    ExeGetAppFolder(folder, EXE_APP_FOLDER_CHARS);
    EXPECT_TRUE(MainCalled("DiagRun(" + (fs::path(std::u16string(folder)) / "NetworkDiag.log").string() + ")"))
        << MainCallsOf("DiagRun").size();
    EXPECT_TRUE(MainCallsOf("DnOpen").empty());
    fs::remove_all(dir);
}

TEST_F(MainCliTest, RefusedChecksQuitWithoutAContext)
{
    struct Case {
        const char* name;
        uint32_t access;
        uint32_t startupCheck;
    };
    for (const Case& c : {Case{"access refused", 0, 1}, Case{"start-up check failed", 1, 0}}) {
        SCOPED_TRACE(c.name);
        gMain = MainFakes{};
        gMain.registered = u"/opt/kv/Kv";
        gMain.access = c.access;
        gMain.startupCheck = c.startupCheck;
        gQuits = 0;
        ParamReset();
        ParamParseCommandLine(u"");
        MainRun();
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        EXPECT_EQ(gQuits, 1);
        EXPECT_TRUE(MainCallsOf("PrefInitialize").empty());
        MainReset();
    }
}

// A playback file that cannot be played is a failed start: no context, the
// quit requested, and the process leaves with code 1 (the
// player's own message is in the log; the crash report path is not taken).
TEST_F(MainCliTest, AnUnplayableFileEndsStartUpWithCodeOne)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kv-main-playback-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    std::ofstream(dir / "short.rtve", std::ios::binary) << "rtve!";
    for (const fs::path& path : {dir / "short.rtve", dir / "missing.rtve"}) {
        SCOPED_TRACE(path.string());
        gMain = MainFakes{};
        gQuits = 0;
        MainReset();
        ParamReset();
        ParamParseCommandLine(u"");
        ParamTestSetText(PARAM_PLAYBACK_FILE, path.u16string().c_str());
        MainRun();
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        EXPECT_EQ(gQuits, 1);
        EXPECT_EQ(MainExitCode(), MAIN_EXIT_FAILED_START);
    }
    // A playable file: the preferences are loaded before the playback
    // context starts (its init callback reads them), and nothing failed. A
    // password on the replay's command line is wiped unused: the replay
    // logs in by the recording's stand-in.
    const uint8_t header[8] = {'r', 't', 'v', 'e', EVT_REC_BUILD & 0xFF, EVT_REC_BUILD >> 8 & 0xFF, 0, 0};
    std::ofstream(dir / "empty.rtve", std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof(header));
    EvtSchedulerReset();   // the refused starts requested the quit
    gMain = MainFakes{};
    gQuits = 0;
    MainReset();
    ParamReset();
    ParamParseCommandLine(u"-password s3cret");
    ASSERT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"s3cret");
    ParamTestSetText(PARAM_PLAYBACK_FILE, (dir / "empty.rtve").u16string().c_str());
    MainRun();
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_PASSWORD)), u"");
    EXPECT_EQ(EvtLiveContextCount(), 1u);
    EXPECT_EQ(MainCallsOf("PrefInitialize").size(), 1u);
    EXPECT_EQ(MainExitCode(), 0);
    RunScheduler(8);
    EXPECT_EQ(EvtLiveContextCount(), 0u);
    fs::remove_all(dir);
}

// Switches ---------------------------------------------------------------------------------

TEST_F(MainCliTest, SoundSwitchesChooseTheDeviceInTheirOrder)
{
    struct Case {
        const char16_t* line;
        std::vector<std::string> calls;
    };
    const std::string asio = std::to_string(SND_VALUE_ASIO);
    const std::string winmm = std::to_string(SND_VALUE_WINMM);
    const std::string fast = std::to_string(SND_VALUE_FAST_BUFFERS);
    const Case cases[] = {
        {u"-nosound -mute", {"SndSetDeviceChoice(4)"}},
        {u"-mute -dsound", {"SndSetDeviceChoice(3)"}},
        {u"-dsound -sndasio", {"SndSetDeviceChoice(2)"}},
        {u"-sndasio -sndwinmm", {"SndSetValue(" + asio + ",1)", "SndSetDeviceChoice(1)"}},
        {u"-sndwinmm -sndfastbuf", {"SndSetValue(" + winmm + ",1)", "SndSetDeviceChoice(1)"}},
        {u"-sndfastbuf", {"SndSetValue(" + fast + ",1)"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MainNarrow(c.line));
        gMain.calls.clear();
        ParamReset();
        ParamParseCommandLine(c.line);
        MainSelectSoundDevice();
        EXPECT_EQ(gMain.calls, c.calls);
    }
}

TEST_F(MainCliTest, AuthServerSwitchSetsTheOnlyServerOrLeavesTheListAlone)
{
    NetAddr before;
    ASSERT_EQ(AddrFromString(&before, u"192.0.2.7", 6112), 1u);
    struct Case {
        const char16_t* line;
        uint32_t given;
        const char16_t* expected;   // the list's only entry afterwards
    };
    const Case cases[] = {
        {u"-authsrv 10.1.2.3:7000", 1, u"10.1.2.3:7000"},
        {u"-authsrv 10.1.2.3", 1, u"10.1.2.3:6112"},
        {u"-authsrv auth..example", 0, u"192.0.2.7:6112"},
        {u"-authsrv 10.1.2.3:0", 0, u"192.0.2.7:6112"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MainNarrow(c.line));
        gMain.servers.assign(1, before);
        gMain.fixed = true;
        ParamReset();
        ParamParseCommandLine(c.line);
        EXPECT_EQ(MainSetAuthServer(), c.given);
        EXPECT_EQ(MainIsAuthServerGiven(), c.given);
        EXPECT_EQ(gMain.fixed, c.given == 1);
        ASSERT_EQ(gMain.servers.size(), 1u);
        char16_t text[32];
        AddrToString(&gMain.servers[0], text, 32, ADDR_FORM_WITH_PORT);
        EXPECT_EQ(std::u16string(text), std::u16string(c.expected));
    }
}

// The login record --------------------------------------------------------------------------

void SetPreferences()
{
    gMain.flags = {{PREF_FLAG_SOUND_EAX, 1}, {PREF_FLAG_SOUND_OPTIMIZE_STEREO, 2}, {PREF_FLAG_POST_PROCESS, 3},
                   {PREF_FLAG_SOUND_GLOBAL_FOCUS, 4}, {PREF_FLAG_SOUND_HARDWARE_3D, 5}};
    gMain.options = {{PREF_OPTION_REFLECTIONS, 6}, {PREF_OPTION_SHADOW_QUALITY, 7},
                     {PREF_OPTION_TERRAIN_QUALITY, -1}};
    gMain.values = {{PREF_VALUE_TEXTURE_LOD, 9},  {PREF_VALUE_VOL_MUSIC, 10}, {PREF_VALUE_VOL_BACKGROUND, 11},
                    {PREF_VALUE_VOL_DIALOG, 12}, {PREF_VALUE_VOL_EFFECT, 13}, {PREF_VALUE_VOL_UI, 14},
                    {PREF_VALUE_SOUND_QUALITY, 15}};
    gMain.strings = {{PREF_STRING_EMAIL, u"stored@example.org"}, {PREF_STRING_SECURITY_CHARACTER_NAME, u"Stored Hero"}};
}

// Checks the preference fields of a record (bytes 0-11 and 524-1131).
void ExpectPreferenceFields(const std::vector<uint8_t>& r)
{
    EXPECT_EQ(ReadU32(r, 0), 0u);
    EXPECT_EQ(ReadU32(r, 4), 1u);
    EXPECT_EQ(ReadU32(r, 8), 2u);
    EXPECT_EQ(ReadU32(r, 528), 3u);
    EXPECT_EQ(ReadU32(r, 532), 4u);
    EXPECT_EQ(ReadU32(r, 536), 5u);
    const uint32_t tail[] = {6, 7, 0xFFFFFFFFu, 9, 10, 11, 12, 13, 14, 15};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(ReadU32(r, 1092 + 4 * i), tail[i]) << "offset " << 1092 + 4 * i;
}

std::vector<uint8_t> Bytes(const MainLoginRecord& record)
{
    const auto* const p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof(record));
}

TEST_F(MainCliTest, LoginRecordTakesSwitchesBeforePreferences)
{
    SetPreferences();
    ParamParseCommandLine(u"-email player@example.org -password s3cret -character \"Ann Quill\"");
    MainLoginRecord record;
    MainBuildLoginRecord(&record);
    const std::vector<uint8_t> r = Bytes(record);
    EXPECT_EQ(ReadText(r, 12, 256), u"player@example.org");
    EXPECT_EQ(ReadText(r, 540, 256), u"s3cret");
    EXPECT_EQ(ReadText(r, 1052, 20), u"Ann Quill");
    ExpectPreferenceFields(r);

    ParamReset();
    ParamParseCommandLine(u"");
    MainBuildLoginRecord(&record);
    const std::vector<uint8_t> fromPrefs = Bytes(record);
    EXPECT_EQ(ReadText(fromPrefs, 12, 256), u"stored@example.org");
    EXPECT_EQ(ReadText(fromPrefs, 540, 256), u"");
    EXPECT_EQ(ReadText(fromPrefs, 1052, 20), u"Stored Hero");
}

TEST_F(MainCliTest, LongCharacterNameIsCutAndTerminated)
{
    ParamParseCommandLine(u"-character ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    MainLoginRecord record;
    MainBuildLoginRecord(&record);
    EXPECT_EQ(std::u16string(record.character), u"ABCDEFGHIJKLMNOPQRS");
}

TEST_F(MainCliTest, ModifierWordNeedsAltCtrlAndShift)
{
    ParamParseCommandLine(u"");
    struct Case {
        bool alt, ctrl, shift;
        uint32_t word;
    };
    const Case cases[] = {{true, true, true, 1},   {true, true, false, 0}, {true, false, true, 0},
                          {false, true, true, 0},  {false, false, false, 0}};
    for (const Case& c : cases) {
        HostKeySetState(kVkMenu, c.alt);
        HostKeySetState(kVkControl, c.ctrl);
        HostKeySetState(kVkShift, c.shift);
        MainLoginRecord record;
        MainBuildLoginRecord(&record);
        EXPECT_EQ(ReadU32(Bytes(record), 524), c.word) << c.alt << c.ctrl << c.shift;
    }
}

// The record as the session recording keeps it: the first time-sync event
// carries the header and the 1132 bytes, with the password's stand-in.
TEST_F(MainCliTest, LoginRecordReadBackFromARecording)
{
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("kv-main-rec-" + std::to_string(std::random_device{}()));
    SetPreferences();
    ParamParseCommandLine(u"-email player@example.org -password s3cret -character Ann");
    MainLoginRecord record;
    MainBuildLoginRecord(&record);
    ASSERT_NE(EvtCreateMainContext(MainInitCallback, sizeof(record), &record, file.u16string().c_str()), nullptr);
    RunScheduler(2);
    // The interface got the record with its password.
    ASSERT_EQ(gMain.uiRecord.size(), 1132u);
    EXPECT_EQ(ReadText(gMain.uiRecord, 540, 256), u"s3cret");
    EvtRequestQuit();
    RunScheduler(4);
    ASSERT_EQ(EvtLiveContextCount(), 0u);

    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), EVT_REC_HEADER_SIZE);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "rtve");
    std::vector<uint8_t> found;
    uint32_t offset = EVT_REC_HEADER_SIZE;
    EvtRecRecord rec{};
    while (offset < bytes.size() &&
           EvtRecRead(bytes.data() + offset, static_cast<uint32_t>(bytes.size() - offset), &rec) == EVT_REC_READ_OK) {
        if (rec.type == EVT_TIME_SYNC) {
            found.assign(rec.data, rec.data + rec.size);
            break;
        }
        offset += rec.length;
    }
    ASSERT_EQ(found.size(), EVT_TIME_SYNC_HEADER_SIZE + 1132u);
    const std::vector<uint8_t> r(found.begin() + EVT_TIME_SYNC_HEADER_SIZE, found.end());
    EXPECT_EQ(ReadU32(found, 12), 1132u);   // the header's extra size
    EXPECT_EQ(ReadText(r, 12, 256), u"player@example.org");
    std::vector<uint8_t> standIn(512, 0);
    standIn[0] = '*';
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 540, r.begin() + 1052), standIn);
    EXPECT_EQ(ReadText(r, 1052, 20), u"Ann");
    ExpectPreferenceFields(r);
    fs::remove(file);
}

// Init callback and quit handler ------------------------------------------------------------------

TEST_F(MainCliTest, InitCallbackStartsTheSubsystemsInOrderAndQuitStopsThem)
{
    gMain.territory = 9;   // not a territory: the preference is written back
    gMain.values[PREF_VALUE_TERRITORY] = 4;
    ParamParseCommandLine(u"-mute -repair -image");
    MainRun();
    ASSERT_EQ(EvtLiveContextCount(), 1u);
    EXPECT_TRUE(MainCalled("PrefInitialize()"));
    RunScheduler(2);
    const std::vector<std::string> expected = {
        "TextSetSecurityBits(99835)",
        "ModelSetKeepCache(1)",
        "InSetTerritory(4)",
        "DnStart(1,1,1,0,0)",
        "CompositeInitialize()",
        "GcInitialize(6112)",
        "UiCreate(0)",
        "SndSetDeviceChoice(3)",
        "SndLoadCategories(175192)",
        "SndLoadEnvironments(175191)",
        "SndStartup(0)",
        "UiCreateRoot()",
        "DnProcess()",
    };
    const auto first = std::find(gMain.calls.begin(), gMain.calls.end(), expected.front());
    ASSERT_NE(first, gMain.calls.end());
    EXPECT_EQ(std::vector<std::string>(first, gMain.calls.end()), expected);

    gMain.calls.clear();
    EvtRequestQuit();
    RunScheduler(4);
    EXPECT_EQ(EvtLiveContextCount(), 0u);
    EXPECT_EQ(gMain.calls, (std::vector<std::string>{"UiShutdown()", "AgRemoveAll(1)", "GcShutdown()",
                                                     "CompositeShutdown()", "ModelShutdown()", "SndShutdown()"}));
    gMain.calls.clear();
    MainExit();
    EXPECT_EQ(gMain.calls, std::vector<std::string>{"DnShutdown()"});
}

TEST_F(MainCliTest, FailedDownloaderStartOrInterfaceEndsTheClient)
{
    // The exit code: 0 when the downloader's start ended without a failure
    // (a new executable runs, the user closed its window), a failed start's
    // when it ended on a download failure.
    struct Case {
        const char* name;
        uint32_t start;
        uint32_t startFailure;
        uint32_t ui;
        const char* lastCall;
        int exitCode;
    };
    for (const Case& c : {Case{"downloader", 0, 0, 1, "DnStart(0,0,0,0,0)", 0},
                          Case{"download failure", 0, FC_FAILURE_REFUSED, 1, "DnStart(0,0,0,0,0)",
                               MAIN_EXIT_FAILED_START},
                          Case{"interface", 1, 0, 0, "UiCreate(0)", 0}}) {
        SCOPED_TRACE(c.name);
        gMain = MainFakes{};
        gMain.start = c.start;
        gMain.startFailure = c.startFailure;
        gMain.uiCreate = c.ui;
        gMain.registered = u"/opt/kv/Kv";
        ParamReset();
        ParamParseCommandLine(u"");
        // Installed: the registered path is the running executable.
        char16_t self[260] = {};
        ASSERT_TRUE(PathGetExePath(self, 260));
        gMain.registered = self;
        MainRun();
        ASSERT_EQ(MainIsInstalled(), 1u);
        RunScheduler(6);
        EXPECT_EQ(EvtLiveContextCount(), 0u);
        ASSERT_FALSE(MainCallsOf(c.lastCall).empty());
        // Nothing after the failed call but the quit handler's shutdown.
        const auto failed = std::find(gMain.calls.begin(), gMain.calls.end(), c.lastCall);
        EXPECT_EQ(*(failed + 1), "UiShutdown()");
        EXPECT_TRUE(MainCallsOf("SndStartup").empty());
        EXPECT_EQ(MainExitCode(), c.exitCode);
        EvtSchedulerReset();
        MainReset();
    }
}

TEST_F(MainCliTest, FocusHandlersSetTheSoundAppActiveFlag)
{
    MainFocusLost(nullptr, nullptr);
    MainFocusGained(nullptr, nullptr);
    EXPECT_EQ(gMain.calls, (std::vector<std::string>{"SndSetAppActive(0)", "SndSetAppActive(1)"}));
}

} // namespace
