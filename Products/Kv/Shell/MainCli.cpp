// The client's start-up and shutdown (see MainCli.h).
//
// Start-up runs once on the process's main thread before any worker runs a
// context; the init callback and the handlers run on the main context's
// worker. Every early end goes through EvtRequestQuit, which ends the
// executive at once while no context exists, so the main thread always
// leaves through ExeIoRun and the exit sequence.
#include "Products/Kv/Shell/MainCli.h"

#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/OsInput.h"
#include "Base/platform/OsLocale.h"
#include "Base/platform/OsPath.h"
#include "Base/platform/OsUrl.h"
#include "Base/platform/OsWatchdog.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Products/Kv/Content/Dn.h"
#include "Products/Kv/Content/FcApi.h"
#include "Products/Kv/Session/Diag.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcConn.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/EvtRec.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/MainInst.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/ConstTxtEmb.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/Ui.h"

#include <cstdio>
#include <cstring>
#include <string>

static_assert(sizeof(MainLoginRecord) == EVT_LOGIN_RECORD_SIZE);
static_assert(offsetof(MainLoginRecord, password) == EVT_LOGIN_PASSWORD_OFFSET);
static_assert(sizeof(MainLoginRecord::password) == EVT_LOGIN_PASSWORD_SIZE);

namespace {

// Built-in texts: the crash dialog's ten texts and the installer's fifteen.
constexpr uint32_t kCrashTextFirst = 42;
constexpr uint32_t kInstallTextFirst = 27;
// Unnamed switch slots the start-up reads (no switch fills them).
constexpr uint32_t kSlotLoginFlag0 = 13;
constexpr uint32_t kSlotNoUpdateOption = 14;
constexpr uint32_t kSlotLoginFlag1 = 20;
// Bytes of the time-sync header before the init data.
constexpr uint32_t kTimeSyncHeader = EVT_TIME_SYNC_HEADER_SIZE;

// The game's registration identifier with the system's game registry.
constexpr uint8_t kGameGuid[16] = {0x3d, 0x9a, 0x52, 0x71, 0xc4, 0x0e, 0x4b, 0x8f,
                                   0xa6, 0x13, 0x5e, 0x27, 0xd0, 0x94, 0x6c, 0xb1};

LogReader* g_startupReader = nullptr;
uint32_t g_downloaderStarted = 0;
uint32_t g_authServerGiven = 0;
int g_exitCode = 0;

// A switch's text; a missing text is a programming error.
const char16_t* SwitchText(uint32_t slot)
{
    const char16_t* const text = ParamGetString(slot);
    ED_ASSERT(text);
    return text;
}

// Ends start-up early: quits the executive when no context exists.
void EndStartup()
{
    EvtRequestQuit();
}

void SetCrashDialogTexts()
{
    for (uint32_t i = 0; i < ED_DIALOG_TEXT_COUNT; ++i)
        EdSetDialogText(i, ConstGetTxtEmb(kCrashTextFirst + i));
}

// Hands the installer its texts, then makes the user's files folder the
// folder of logs and crash reports.
void SetUpInstaller()
{
    const char* texts[IN_TEXT_COUNT];
    for (uint32_t i = 0; i < IN_TEXT_COUNT; ++i)
        texts[i] = ConstGetTxtEmb(kInstallTextFirst + i);
    InInit(texts, kGameGuid);
    char16_t userDir[PATH_MAX_CHARS];
    InGetUserDir(userDir, PATH_MAX_CHARS);
    if (userDir[0] != 0)
        ExeSetAppFolder(userDir);
}

void RunDiagnostic()
{
    char16_t folder[EXE_APP_FOLDER_CHARS];
    ExeGetAppFolder(folder, EXE_APP_FOLDER_CHARS);
    char16_t report[PATH_MAX_CHARS];
    PathJoinParts(report, PATH_MAX_CHARS, nullptr, folder, DiagGetLogFileName(), nullptr);
    DiagRun(report);
}

// Copies a text into a fixed field of n characters, cut and terminated.
void CopyField(char16_t* field, const char16_t* text, uint32_t n)
{
    StrCopyW(field, text ? text : u"", n);
}

// A switch's text when given, else the preference text.
const char16_t* SwitchOrPreference(uint32_t slot, uint32_t prefIndex)
{
    const char16_t* const text = SwitchText(slot);
    return text[0] != 0 ? text : PrefGetString(prefIndex);
}

uint32_t AllModifiersDown()
{
    return OsIsKeyDown(OS_KEY_ALT) && OsIsKeyDown(OS_KEY_CTRL) && OsIsKeyDown(OS_KEY_SHIFT) ? 1 : 0;
}

// Seeds the context's random generator from the millisecond clock.
void SeedRandom()
{
    const uint32_t t = TimeGetMs();
    RandomSeed(HashKey32((t << 16) ^ ~t));
}

// Writes the territory preference into the registry when the registry holds
// no valid territory.
void RepairTerritory()
{
    const int32_t territory = InGetTerritory();
    if (territory < 0 || territory > 6)
        InSetTerritory(static_cast<int32_t>(PrefGetValue(PREF_VALUE_TERRITORY)));
}

void StartSound()
{
    MainSelectSoundDevice();
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(MAIN_SOUND_CATEGORY_FILE_ID, name);
    SndLoadCategories(name);
    FileIdName(MAIN_SOUND_REVERB_FILE_ID, name);
    SndLoadEnvironments(name);
    SndStartup(0);
}

// Appends text as UTF-8.
void AppendUtf8(std::string& out, const char16_t* text)
{
    for (const char16_t* p = text; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// Writes the lines the start-up reader still holds to the standard error
// stream: the session's log for whoever started the client from a shell.
void WriteSessionLog(LogReader* reader)
{
    std::string line;
    int32_t level = 0;
    while (const char16_t* text = LogReaderNext(reader, &level)) {
        line.clear();
        AppendUtf8(line, text);
        line += '\n';
        std::fputs(line.c_str(), stderr);
    }
    std::fflush(stderr);
}

} // namespace

void MainRun()
{
    // Folders, the start-up log reader, texts and the watchdog. The reader
    // opens before the texts are taken, so what the texts' module logs is
    // kept with the session's other lines, after the first.
    PathSetCurrentDirToExe();
    OsUrlSetLanguage(OsGetUserLanguage());
    if (!g_startupReader)
        g_startupReader = LogReaderOpen(0);
    LogMsgW(LOG_LEVEL_ERROR, u"%s (Kv) build %u starting", PathGetProductName(), PathGetBuildNumber());
    SetCrashDialogTexts();
    OsWatchdogStart(OS_WATCHDOG_HOTKEY, 0);
    // Switches; a command line with errors and "exit" end before anything
    // is created.
    ParamParse();
    if (ParamGetErrorCount() != 0) {
        LogMsg(LOG_LEVEL_WARNING, "Main: the command line is not valid (see above), quitting");
        g_exitCode = MAIN_EXIT_BAD_COMMAND_LINE;
        EndStartup();
        return;
    }
    if (ParamGetFlag(PARAM_EXIT)) {
        EndStartup();
        return;
    }
    // Installer, diagnostic and the install location.
    SetUpInstaller();
    if (ParamGetFlag(PARAM_DIAG)) {
        RunDiagnostic();
        EndStartup();
        return;
    }
    if (!MainCheckInstall()) {
        EndStartup();
        return;
    }
    // Authentication server, frame rate, the download service.
    MainSetAuthServer();
    const int32_t fps = ParamGetNumber(PARAM_FPS);
    if (fps < 0)
        LogMsg(LOG_LEVEL_ERROR, "Main: frame rate %d ignored", fps);
    EvtSetFrameRate(fps > 0 ? static_cast<uint32_t>(fps) : 0);
    g_downloaderStarted = 1;
    DnEnable(ParamGetFlag(kSlotNoUpdateOption) ? 0 : 1);
    if (!DnOpen()) {
        EndStartup();
        return;
    }
    // A playback replays a recorded session. The executive ends when the
    // playback context ends, so the main thread waits for the whole replay.
    // A file that cannot be played (logged by the player) is a failed start.
    // The replayed session reads the local preferences from its first step
    // on (the init callback's territory, the interface), as the recorded one
    // did: they are loaded first here too.
    const char16_t* const playback = SwitchText(PARAM_PLAYBACK_FILE);
    if (playback[0] != 0) {
        // A replay logs in as the recorded start did, by the recording's
        // stand-in: a password on its own command line is never used, so
        // it does not stay in the process either.
        ParamWipePassword();
        PrefInitialize();
        if (EvtCreatePlaybackContext(MainInitCallback, playback) == nullptr) {
            g_exitCode = MAIN_EXIT_FAILED_START;
            EndStartup();
        }
        return;
    }
    // No context at all was asked for; nothing would ever end the executive, so quit.
    if (SwitchText(PARAM_TEXT_42)[0] != 0) {
        EndStartup();
        return;
    }
    // Preferences, the login record and the main context.
    PrefInitialize();
    MainLoginRecord record;
    MainBuildLoginRecord(&record);
    ParamWipePassword();   // the login record holds the password now
    const char16_t* const name = SwitchText(PARAM_CONTEXT_NAME);
    EvtCreateMainContext(MainInitCallback, sizeof(record), &record, name[0] != 0 ? name : nullptr);
    // The context holds its own copy; the password does not stay on this stack.
    MemZero(record.password, sizeof(record.password));
}

void MainExit()
{
    if (g_downloaderStarted) {
        DnShutdown();
        g_downloaderStarted = 0;
    }
    if (g_startupReader) {
        WriteSessionLog(g_startupReader);
        LogReaderClose(g_startupReader);
        g_startupReader = nullptr;
    }
    // The Media Center shell that the "mce" switch returns to exists only on
    // Media Center editions of the original system; here there is none.
}

void MainBuildLoginRecord(MainLoginRecord* record)
{
    ED_ASSERT(record);
    MemZero(record, sizeof(*record));
    record->flags = (ParamGetFlag(kSlotLoginFlag0) ? 1u : 0u) | (ParamGetFlag(kSlotLoginFlag1) ? 2u : 0u);
    record->soundEax = PrefGetFlag(PREF_FLAG_SOUND_EAX);
    record->soundOptimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO);
    CopyField(record->account, SwitchOrPreference(PARAM_EMAIL, PREF_STRING_EMAIL), 256);
    record->modifiers = AllModifiersDown();
    record->postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS);
    record->soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS);
    record->soundHardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D);
    CopyField(record->password, SwitchText(PARAM_PASSWORD), 256);
    CopyField(record->character, SwitchOrPreference(PARAM_CHARACTER, PREF_STRING_SECURITY_CHARACTER_NAME), 20);
    record->reflections = static_cast<uint32_t>(PrefGetOption(PREF_OPTION_REFLECTIONS));
    record->shadowQuality = static_cast<uint32_t>(PrefGetOption(PREF_OPTION_SHADOW_QUALITY));
    record->terrainQuality = static_cast<uint32_t>(PrefGetOption(PREF_OPTION_TERRAIN_QUALITY));
    record->textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    record->volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    record->volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    record->volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    record->volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    record->volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    record->soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}

uint32_t MainSetAuthServer()
{
    const char16_t* const text = SwitchText(PARAM_AUTHSRV);
    if (text[0] == 0)
        return 0;
    NetAddr address;
    if (!AddrFromString(&address, text, MAIN_AUTH_DEFAULT_PORT)) {
        LogMsgW(LOG_LEVEL_ERROR, u"AuthSrv: cannot use address '%s'", text);
        g_authServerGiven = 0;
        GcConnSetFixed(nullptr);
        return 0;
    }
    LogMsg(LOG_LEVEL_WARNING, "AuthSrv (%S)", text);
    GcConnSetFixed(&address);
    g_authServerGiven = 1;
    return 1;
}

uint32_t MainIsAuthServerGiven()
{
    return g_authServerGiven;
}

void MainSelectSoundDevice()
{
    if (ParamGetFlag(PARAM_NOSOUND)) {
        SndSetDeviceChoice(SND_DEVICE_NONE);
    } else if (ParamGetFlag(PARAM_MUTE)) {
        SndSetDeviceChoice(SND_DEVICE_MUTE);
    } else if (ParamGetFlag(PARAM_DSOUND)) {
        SndSetDeviceChoice(SND_DEVICE_DSOUND);
    } else if (ParamGetFlag(PARAM_SNDASIO)) {
        SndSetValue(SND_VALUE_ASIO, 1);
        SndSetDeviceChoice(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_SNDWINMM)) {
        SndSetValue(SND_VALUE_WINMM, 1);
        SndSetDeviceChoice(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_SNDFASTBUF)) {
        SndSetValue(SND_VALUE_FAST_BUFFERS, 1);
    }
}

void MainInitCallback(const EvtEvent* event, const void* data)
{
    ED_ASSERT(event);
    EvtRegisterHandler(EVT_QUIT, MainQuitHandler, 0);
    EvtRegisterHandler(EVT_FOCUS_GAINED, MainFocusGained, 0);
    EvtRegisterHandler(EVT_FOCUS_LOST, MainFocusLost, 0);
    SeedRandom();
    TextSetSecurityBits(CONST_TEXT_SECURITY_BIT_COUNT, ConstGetTextSecurityBits());
    ModelSetKeepCache(1);
    if (EvtIsPlayback())
        ModelDeferUpdates(1);
    RepairTerritory();
    // A recorded file may carry something else than a login record: the
    // interface then gets an empty one.
    MainLoginRecord record;
    MemZero(&record, sizeof(record));
    if (data && event->size == kTimeSyncHeader + sizeof(record))
        std::memcpy(&record, static_cast<const uint8_t*>(data) + kTimeSyncHeader, sizeof(record));
    else
        LogMsg(LOG_LEVEL_ERROR, "MainInit: no login record in the start-up event (%u bytes)", event->size);
    const uint32_t update = ParamGetFlag(PARAM_UPDATE) || ParamGetFlag(PARAM_REPAIR) ? 1 : 0;
    if (!DnStart(MainIsInstalled() ? 0 : 1, ParamGetFlag(PARAM_IMAGE), update, nullptr, ParamGetFlag(PARAM_FQDN))) {
        // A start-up that ended on a download failure (logged by the
        // download's start) is a failed start.
        if (DnStartFailure() != FC_FAILURE_NONE)
            g_exitCode = MAIN_EXIT_FAILED_START;
        MemZero(record.password, sizeof(record.password));
        EvtRequestQuit();
        return;
    }
    CompositeInitialize();
    GcInitialize(FcApiGetPort());
    const uint32_t created = UiCreate(0, &record);
    MemZero(record.password, sizeof(record.password));
    if (!created) {
        // Without an interface nobody could use or close the client: it
        // would wait for ever. Say so and end instead (a kept difference
        // from the designed start-up, see docs/deviations.md).
        LogMsg(LOG_LEVEL_WARNING, "MainInit: no user interface, quitting");
        EvtRequestQuit();
        return;
    }
    StartSound();
    UiCreateRoot();
    DnProcess();
}

void MainQuitHandler(const EvtEvent*, const void*)
{
    UiShutdown();
    AgRemoveAll(1);
    GcShutdown();
    CompositeShutdown();
    ModelShutdown();
    SndShutdown();
}

void MainFocusGained(const EvtEvent*, const void*)
{
    SndSetAppActive(true);
}

void MainFocusLost(const EvtEvent*, const void*)
{
    SndSetAppActive(false);
}

int MainExitCode()
{
    return g_exitCode;
}

void MainReset()
{
    g_exitCode = 0;
    if (g_startupReader) {
        LogReaderClose(g_startupReader);
        g_startupReader = nullptr;
    }
    g_downloaderStarted = 0;
    g_authServerGiven = 0;
    MainInstReset();
}
