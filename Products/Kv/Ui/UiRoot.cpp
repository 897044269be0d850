// UiRoot: the root frame (see UiRoot.h).
//
// The root receives the frame tick from its creation until the game view is
// shown and again once the player is back from the game; the tick runs the
// front end's per-frame upkeep (downloads, text cache, sessions, sound) and
// a slice of the hardware self-test. A failed self-test ends the process
// after its report; only the failure time is written first.
#include "Products/Kv/Ui/UiRoot.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Base/platform/HwTest.h"
#include "Base/platform/OsShell.h"
#include "Base/platform/OsWindow.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerfGraph.h"
#include "Engine/Sound/Snd.h"
#include "Net/Msg/Msg.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Session/Gc.h"
#include "Products/Kv/Session/GcGame.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Pref.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/ConstTime.h"
#include "Products/Kv/State/CharCli.h"
#include "Products/Kv/State/ChCliUiMsg.h"
#include "Products/Kv/State/MsCliChapter.h"
#include "Products/Kv/Text/TextApi.h"
#include "Products/Kv/Ui/UiContext.h"
#include "Products/Kv/Ui/UiGame.h"
#include "Products/Kv/Ui/UiNeighbours.h"
#include "Products/Kv/Ui/UiOptions.h"
#include "Products/Kv/Ui/UiPrefIds.h"
#include "Products/Kv/UiCtl/UiApi.h"
#include "Products/Kv/UiCtl/UiArt.h"
#include "Products/Kv/UiCtl/UiCtlDlg.h"
#include "Products/Kv/UiCtl/UiLanguage.h"

namespace {

// Builds the top of the frame tree, with the chrome buttons and the game frame, and then reacts to
// keys, timers, child notifications and broadcasts. UiRootProc and UiRootMenuProc sit on the same
// frame and pass what they do not handle on through FrCallBaseProc. The handlers share the single
// g_root record, which is refilled on attach and cleared on detach. Leaving a game goes round by
// broadcast: the answer to a question dialog raises UI_MSG_LEAVE_GAME, and UiRootProc, registered
// for it, leaves the game and starts the tick again.
constexpr char kAppName[] = "Kavrenth";
constexpr int32_t kTimerRating = 0;
constexpr int32_t kTimerReminder = 1;
constexpr float kRatingShown = 3.5f;
constexpr uint32_t kGraphValues = 10;

// The chrome buttons' styles.
constexpr uint32_t kStyleBtnExit = 0x8000;
constexpr uint32_t kStyleBtnRestore = 0x408000;
constexpr uint32_t kStyleBtnMin = 0x208000;

// UI messages after which the chat input's completion names are gathered again.
constexpr uint32_t kChatRefresh[] = {UI_MSG_GUILD_JOINED,       UI_MSG_GUILD_LEFT,         UI_MSG_GUILD_MEMBER_ADDED,
                                     UI_MSG_GUILD_MEMBER_REMOVED, UI_MSG_GUILD_MEMBER_CHANGED, UI_MSG_PARTY_OWN,
                                     UI_MSG_PARTY_PLAYER_ADDED,  UI_MSG_PARTY_PLAYER_REMOVED};

// The chat lines the root copies into the chat log while in a game.
constexpr uint32_t kChatLines[] = {UI_MSG_CHAT_LINE, UI_MSG_CHAT_TAGGED, UI_MSG_CHAT_NAMED, UI_MSG_CHAT_PLAYER};

// The chat log's lines of other players: string 1643 (10 = the speaker,
// 11 = the line, or 7 = a plain speaker name), string 2067 (7 = name, 8 =
// tag) for a tagged name, string 1644 for the observers' channel 11 while
// observing.
constexpr uint32_t kChatLine = 1643;
constexpr uint32_t kChatLineObserver = 1644;
constexpr uint32_t kChatTaggedName = 2067;
constexpr uint32_t kChannelObservers = 11;

struct Root {
    HFrame frame = 0;
    uint32_t created = 0;
    uint32_t hidden = 0;
    uint32_t graphs = 0;
    // Owned handle, closed in Destroy; non-null also tells ToggleGraphs that the graphs are
    // already built.
    HGrPerfGraph traffic = nullptr;
    // Stays null when MsCliIsMapFlag3 is false at the time the graphs are built; GraphTick then
    // skips the ping part.
    HGrPerfGraph ping = nullptr;
    uint32_t graphTimer = 0;
    uint32_t selfTestFailed = 0;
    // Holds the word of the last UI_MSG_ASK_LEAVE, or 1 once the player confirmed the question;
    // UI_MSG_LEAVE_ANSWER reads it back.
    uint32_t leaveFlag = 0;
    uint32_t reminderMinute = 0;
    std::string url;   // the address the confirmation dialog holds
    // Ring of the latest non-zero pings; 0 marks a slot not filled yet.
    float pings[kGraphValues] = {};
    // Counts samples; the remainder by kGraphValues gives the slot, so a count of 12 writes slot
    // 2.
    uint32_t pingAt = 0;
};
Root g_root;

// Whether the data archive is open (it is in the client; the interface's
// tests may run without one).
bool HaveArchive() { return ArchiveGetDefaultNative() != nullptr; }

// The encoded text of id with its parameters (kind, value ..., 0).
EncodedText Id(uint32_t id) { return TextEncodeId(id); }

void RegisterTick(HFrame frame, uint32_t on)
{
    // The two messages that end the tick are registered together with it. Whichever arrives first
    // switches off all three, and the other is not delivered here until the tick is switched on
    // again.
    const uint32_t ids[] = {FR_MSG_STEP, UI_MSG_GAME_SHOWN, UI_MSG_AVATAR_READY};
    for (const uint32_t id : ids) {
        if (on != 0)
            FrRegisterMsg(frame, id);
        else
            FrUnregisterMsg(frame, id);
    }
}

// The dialog body procedures of the root's questions: a message dialog with
// the dialog frame around it.
HFrame CreateQuestion(HFrame parent, int32_t childId, uint32_t style, EncodedText text)
{
    // The creation record lives on this stack and is passed by address, so it must outlast the
    // FrCreate call. The frame returned may be invalid; callers test it before sending captions.
    const DlgMsgCreate create{text};
    const HFrame dialog = FrCreate(parent, style, childId, UiCtlDlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    if (FrIsValid(dialog) != 0) FrAddProc(dialog, UiCtlDlgProc, 0);
    return dialog;
}

void GraphTick(const EvtEvent*, const void*)
{
    if (g_root.traffic != nullptr) {
        const float values[2] = {float(MsgPerfGetRate(0)), float(MsgPerfGetRate(1))};
        GrPerfGraphUpdate(g_root.traffic, values);
    }
    if (g_root.ping != nullptr) {
        uint32_t latest = 0, average = 0;
        GcGetPing(&latest, &average);
        // A ping of 0 is drawn as the current value but not stored, because 0 in the ring means an
        // empty slot.
        if (latest != 0) {
            g_root.pings[g_root.pingAt % kGraphValues] = float(latest);
            ++g_root.pingAt;
        }
        float sum = 0;
        uint32_t n = 0;
        // The average drawn comes from the ring, not from GcGetPing: with 40 and 60 stored and
        // eight empty slots, sum is 100, n is 2 and the line shows 50.
        for (const float p : g_root.pings)
            if (p != 0) {
                sum += p;
                ++n;
            }
        const float values[2] = {float(latest), n != 0 ? sum / float(n) : 0.0f};
        GrPerfGraphUpdate(g_root.ping, values);
    }
    EvtSetTimer(GraphTick, 0, 1.0f);
}

void ToggleGraphs()
{
    g_root.graphs ^= 1;
    GrDeviceSetDebugMode(nullptr, g_root.graphs);
    // Later presses flip just the debug mode: the graphs are built on the first switch-on, then
    // kept and fed even while switched off.
    if (g_root.graphs == 0 || g_root.traffic != nullptr) return;
    static const char16_t* const kTraffic[2] = {u"Bytes in", u"Bytes out"};
    static const uint32_t kTrafficColours[2] = {0xFF00CDCD, 0xFFCDCD00};
    g_root.traffic = GrPerfGraphCreate(u"Network Traffic", 2, kTraffic, kTrafficColours, GrPerfRange{0, 2000}, 0, nullptr);
    if (MsCliIsMapFlag3()) {
        static const char16_t* const kPing[2] = {u"Current", u"Average"};
        static const uint32_t kPingColours[2] = {0xFFCDCD00, 0xFF00FFFF};
        g_root.ping = GrPerfGraphCreate(u"Ping (ms)", 2, kPing, kPingColours, GrPerfRange{0, 1000}, 0, nullptr);
    }
    g_root.graphTimer = 1;
    GraphTick(nullptr, nullptr);
}

void ToggleHidden()
{
    g_root.hidden ^= 1;
    if (g_root.hidden != 0) {
        FrShowInterface(0);
        AvSuspend();
    } else {
        FrShowInterface(1);
        AvResume();
    }
}

// Writes the failure time into archive file 4, goes windowed so the report
// can be seen, and reports (the report ends the process).
[[noreturn]] void SelfTestFailed()
{
    g_root.selfTestFailed = 1;
    const uint64_t now = TimeGetFileTime();
    // Without an archive, or when the file cannot be opened, the time is skipped and the report
    // still runs. Create checks at start whether this stream exists and hands the answer to
    // HwTestSetAppInfo.
    if (HFile file = !HaveArchive() ? nullptr : FileOpenInArchive(nullptr, UI_SELFTEST_FILE_ID, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, &now, sizeof now);
        HandleClose(file);
    }
    // State set 2 is the windowed one, as in OnDisplayMode. The switch has to come before
    // HwTestFail, which does not return.
    if (GrDeviceExists()) {
        GrDeviceSelectStateSet(nullptr, 2);
        GrDeviceValidate(nullptr);
    }
    HwTestFail();
}

void Tick(const FrStepMsg* step)
{
    DnProcess();
    TextCacheUpdate(uint32_t(std::lround(double(step != nullptr ? step->raw : 0.0f) * 1000.0)));
    TextBufferRecycleAll();
    GcFlushConnections();
    SndUpdate();
    // The failure flag is tested first, so HwTestRun is not called again once it has returned 0.
    if (g_root.selfTestFailed == 0 && HwTestRun(5) == 0) SelfTestFailed();
}

// Opens an address after the warning preference allowed it or the player
// confirmed: out of full screen first, then the shell.
void OpenAddress(const std::string& address)
{
    // State set 0 is full screen. The window is minimized before the shell call, as the page could
    // otherwise open behind it.
    if (GrDeviceExists() && GrDeviceGetStateSet(nullptr) == 0) {
        if (const HHostWnd window = GrDeviceGetWindow(nullptr)) OsWindowMinimize(window);
    }
    OsShellOpen(address.c_str());
    FrUiBroadcast<UI_MSG_URL_OPENED>(address.c_str());
}

void OnOpenUrl(HFrame frame, const char* address)
{
    ED_ASSERT_MSG(address != nullptr && address[0] != 0, "UiRoot: an empty web address");
    if (address == nullptr || address[0] == 0) return;
    // Only web pages open from here, whichever frame asked (server texts
    // reach this broadcast).
    if (StrCmpNI(address, "http://", 7) != 0 && StrCmpNI(address, "https://", 8) != 0) {
        LogMsg(LOG_LEVEL_ERROR, "UiRoot: refused to open an address that is no web page");
        return;
    }
    const bool wiki = UiIsWikiUrl(address);
    // A set flag means ask first, a cleared one opens at once. Wiki pages and other addresses have
    // separate flags, so silencing one kind leaves the other asking.
    const uint32_t pref = wiki ? UI_PREF_FLAG_WARN_URL_WIKI : UI_PREF_FLAG_WARN_URL_GENERIC;
    if (PrefGetFlag(pref) == 0) {
        OpenAddress(address);
        return;
    }
    // An open question is destroyed before the new address is stored, because its
    // FR_NOTIFY_DESTROYED clears g_root.url. In the other order the new dialog would be left
    // without an address.
    if (const HFrame old = FrGetChildById(frame, UI_ROOT_URL_CONFIRM)) FrDestroy(old);
    g_root.url = address;
    const EncodedText text = wiki ? TextEncodeIdArgs(68604, 10, TextEncodeId(7), 11, TextEncodeId(69099), 0)
                                  : Id(68604);
    const HFrame dialog = CreateQuestion(frame, UI_ROOT_URL_CONFIRM, 0x22C00, text);
    if (FrIsValid(dialog) == 0) return;
    // Caption 5 belongs to the button that opens the page and 2 to the one that refuses, as
    // OnUrlConfirm reads them; the check box turns off the question for this kind of address.
    FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_CHECK, reinterpret_cast<uintptr_t>(Id(68605)), nullptr);
    FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_5, reinterpret_cast<uintptr_t>(Id(23)), nullptr);
    FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_2, reinterpret_cast<uintptr_t>(Id(24)), nullptr);
}

void OnUrlConfirm(const FrNotifyRecord* n)
{
    switch (n->code) {
    case FR_NOTIFY_DESTROYED:
        g_root.url.clear();
        break;
    case DLG_MSG_CHOSE_2:
        ED_ASSERT_MSG(!g_root.url.empty(), "UiRoot: a confirmation without its address");
        FrUiBroadcast<UI_MSG_URL_REFUSED>(g_root.url.c_str());
        break;
    case DLG_MSG_CHOSE_5: {
        ED_ASSERT_MSG(!g_root.url.empty(), "UiRoot: a confirmation without its address");
        uint32_t checked = 0;
        FrSendMsg(n->frame, DLG_MSG_MSG_GET_CHECK, 0, &checked);
        if (checked != 0)
            PrefSetFlag(UiIsWikiUrl(g_root.url.c_str()) ? UI_PREF_FLAG_WARN_URL_WIKI : UI_PREF_FLAG_WARN_URL_GENERIC,
                        0);
        // A copy, since destroying the dialog during the calls below would clear g_root.url while
        // OpenAddress still uses its reference.
        const std::string address = g_root.url;
        OpenAddress(address);
        break;
    }
    default: break;
    }
}

void OnDisplayMode(HFrame frame)
{
    const uint32_t set = GrDeviceGetStateSet(nullptr);
    const uint32_t fullScreen = set == 0 ? 1 : 0;
    for (const int32_t id : {UI_ROOT_BTN_EXIT, UI_ROOT_BTN_RESTORE, UI_ROOT_BTN_MIN})
        if (const HFrame button = FrGetChildById(frame, id)) FrShow(button, fullScreen);
    PrefSetFlag(UI_PREF_FLAG_WINDOWED, set == 2 ? 1 : 0);
    const uint32_t width = GrDeviceGetState(nullptr, GR_STATE_WIDTH);
    const uint32_t height = GrDeviceGetState(nullptr, GR_STATE_HEIGHT);
    // The two modes keep their sizes in separate preferences, so resizing the window does not
    // overwrite the full-screen resolution.
    if (set == 2) {
        PrefSetValue(UI_PREF_VALUE_WINDOW_SIZE_X, width);
        PrefSetValue(UI_PREF_VALUE_WINDOW_SIZE_Y, height);
    } else {
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_X, width);
        PrefSetValue(UI_PREF_VALUE_SCREEN_SIZE_Y, height);
    }
}

void OnWindowMoved(const EvtEvent*, const void*)
{
    // The position is stored in windowed mode alone, so going full screen leaves the last window
    // place intact. The device test comes first, as the state set is read from the device.
    if (!GrDeviceExists() || GrDeviceGetStateSet(nullptr) != 2) return;
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_X, GrDeviceGetState(nullptr, GR_STATE_WINDOW_X));
    PrefSetValue(UI_PREF_VALUE_WINDOW_POS_Y, GrDeviceGetState(nullptr, GR_STATE_WINDOW_Y));
}

void OnScreenSize(HFrame frame)
{
    // The forms place the root's children for the new screen.
    FrApplyForm(frame, u"SCREEN");
    FrApplyForm(frame, u"UiRoot");
    // The scale preference counts only above 800 by 600: 1024 by 600 gives step 0 whatever is
    // chosen, 1280 by 720 with option 2 gives 2, and a negative option gives 0.
    const uint32_t width = GrDeviceGetState(nullptr, GR_STATE_WIDTH);
    const uint32_t height = GrDeviceGetState(nullptr, GR_STATE_HEIGHT);
    // There is no automatic text size step: automatic is step 0.
    const int32_t step = width <= 800 || height <= 600 ? 0 : std::max<int32_t>(0, PrefGetOption(UI_PREF_OPTION_UI_SCALE));
    if (step != FrGetTextSizeStep()) FrSetTextSizeStep(step);
}

void OnPlaying(HFrame frame, uint32_t inGame)
{
    // Runs on entering and on leaving a game: the reset and the stopping of the old reminder timer
    // apply to both, the rest to a game that begins.
    CommCliResetGame();
    FrKillTimer(frame, kTimerReminder);
    if (inGame == 0) return;
    // The log is created before the chat broadcasts are registered, so that ChatRelay has
    // somewhere to put the first line.
    CtChatLogCreate();
    CtChatEditInit();
    for (const uint32_t id : kChatLines) FrRegisterMsg(frame, id);
    FrSetTimer(frame, kTimerReminder, 300.0f);
}

void ShowRatingNotice(HFrame frame)
{
    if (GcGetAccountTerritory() != 1 || PrefGetFlag(UI_PREF_FLAG_RATING_NOTICE) == 0) return;
    HFrame notice = FrGetChildById(frame, UI_ROOT_RATING);
    if (notice == 0) notice = FrCreate(frame, FR_STYLE_TOP_LEVEL, UI_ROOT_RATING, UiRootRatingProc, 0, u"RatingKorea");
    if (FrIsValid(notice) == 0) return;
    FrSetOrder(notice, 1);
    FrFadeAlpha(notice, 4, 0, 1, 0.25f);
    FrApplyForm(frame, u"UiRoot");
}

void OnReminder(HFrame frame)
{
    // Set again before the early return below, so the checks go on at five-minute intervals
    // although a reminder needs a full hour.
    FrSetTimer(frame, kTimerReminder, 300.0f);
    const uint32_t now = TimeGetMinutes();
    const UiContext* const context = UiContextGet();
    // With now 200, the last reminder at 135 and the start at 80, the arguments are 65 and 120,
    // which gives text 31476 and a duration of 7200 seconds.
    const uint32_t id = UiRootReminderText(now - g_root.reminderMinute, now - context->startMinute);
    if (id == 0) return;
    g_root.reminderMinute = now;
    const uint32_t seconds = (now - context->startMinute) * 60;
    CommCliShowText(2, TextEncodeIdArgs(id, 10, ConstFormatDuration(seconds), 0));
}

uint32_t OnChild(const FrNotifyRecord* n)
{
    // Returning 1 ends the notification here even for codes that cause no action. 0 lets
    // UiRootProc hand it on, as for the quit question, which UiRootMenuProc answers.
    switch (n->childId) {
    case UI_ROOT_BTN_EXIT:
        if (n->code == FR_NOTIFY_CONTROL) EvtRequestQuit();
        return 1;
    case UI_ROOT_BTN_RESTORE:
        if (n->code == FR_NOTIFY_CONTROL) {
            GrDeviceSelectStateSet(nullptr, 2);
            GrDeviceValidate(nullptr);
        }
        return 1;
    case UI_ROOT_BTN_MIN:
        if (n->code == FR_NOTIFY_CONTROL) {
            if (const HHostWnd window = GrDeviceGetWindow(nullptr)) OsWindowMinimize(window);
        }
        return 1;
    case UI_ROOT_URL_CONFIRM:
        OnUrlConfirm(n);
        return 1;
    case UI_ROOT_LEAVE_QUESTION:
        if (n->code == DLG_MSG_CHOSE_5) {
            // Set before the broadcast, so a listener that raises UI_MSG_LEAVE_ANSWER meanwhile
            // reads 1.
            g_root.leaveFlag = 1;
            MsCliResetChapters();
            const uint32_t leave[2] = {1, 1};
            FrUiBroadcast<UI_MSG_LEAVE_GAME>(leave);
        }
        return 1;
    default: return 0;
    }
}

void Create(HFrame frame)
{
    ED_ASSERT_MSG(g_root.created == 0, "UiRoot: a second root");
    g_root = Root {};
    g_root.created = 1;
    g_root.frame = frame;
    g_root.reminderMinute = TimeGetMinutes();
    EvtRegisterHandler(EVT_WINDOW_MOVED, OnWindowMoved, 0);
    // HaveArchive guards the stream test, as the interface may run without an archive. The second
    // argument is 1 when the file that SelfTestFailed writes is present.
    HwTestSetAppInfo(kAppName, HaveArchive() && ArchiveStreamExists(nullptr, UI_SELFTEST_FILE_ID, 0) ? 1 : 0);

    char16_t name[FILE_ID_NAME_CHARS];
    FileIdEncode(144535, 0, name);
    const uint32_t cell[2] = {64, 64}, sheet[2] = {256, 64};
    DlgMsgSetIconList(FrImageListCreate(IMG_FORMAT_ARGB_8888, 0, 0, cell, sheet, name, 3));
    const struct {
        uint32_t file, x, y;
    } cursors[6] = {{8957, 0, 0}, {134682, 8, 0}, {134688, 16, 16}, {134690, 16, 16}, {134692, 16, 16}, {134694, 16, 16}};
    for (uint32_t slot = 0; slot < 6; ++slot) {
        FileIdEncode(cursors[slot].file, 0, name);
        FrSetStdCursorImage(slot, name, cursors[slot].x, cursors[slot].y);
    }

    FrRegisterKey(frame, UI_KEY_SCREENSHOT, 5);
    FrRegisterKey(frame, UI_KEY_SYSTEM_LANGUAGE, 5);
    FrRegisterKey(frame, UI_KEY_HIDE_UI, 41);
    FrRegisterKey(frame, UI_KEY_GRAPHS, 33);
    for (const uint32_t id : {UI_MSG_PLAYING, UI_MSG_LEAVE_GAME, UI_MSG_PREGAME_SELECT_SHOWN, UI_MSG_PREGAME_LOGIN_SHOWN, UI_MSG_ASK_LEAVE,
                              UI_MSG_LEAVE_ANSWER})
        FrRegisterMsg(frame, id);
    RegisterTick(frame, 1);
    LdSetIndicatorEnabled(1);

    FrCreate(frame, kStyleBtnExit, UI_ROOT_BTN_EXIT, UiArtChromeButtonProc, 0, u"BtnExit");
    FrCreate(frame, kStyleBtnRestore, UI_ROOT_BTN_RESTORE, UiArtChromeButtonProc, 0, u"BtnRestore");
    FrCreate(frame, kStyleBtnMin, UI_ROOT_BTN_MIN, UiArtChromeButtonProc, 0, u"BtnMin");
    const HFrame game = FrCreate(frame, 0, UI_ROOT_GAME, UiGameProc, 0, u"Game");
    if (FrIsValid(game) != 0) FrSetOrder(game, -1);
    FrAddProc(frame, UiRootMenuProc, 0);
    FrApplyForm(frame, u"UiRoot");
    for (const uint32_t id : kChatRefresh) FrRegisterMsg(frame, id);
    FrRegisterMsg(frame, UI_MSG_OPEN_URL);
    FrRegisterMsg(frame, FR_MSG_SCREEN_SIZE);
    // Comes last because it looks up the three chrome buttons by id and skips missing ones; run
    // before they are created, it would leave their visibility unset.
    OnDisplayMode(frame);
}

void Destroy()
{
    CtChatLogDestroy();
    CtChatEditShutdown();
    if (g_root.traffic != nullptr) HandleClose(g_root.traffic);
    if (g_root.ping != nullptr) HandleClose(g_root.ping);
    g_root.traffic = g_root.ping = nullptr;
    if (g_root.graphTimer != 0) EvtKillTimer(GraphTick, 0);
    EvtUnregisterHandler(EVT_WINDOW_MOVED, OnWindowMoved);
    g_root = Root {};
}

void OnKey(HFrame frame, const FrKeyRecord* key, bool down)
{
    // The key map delivers the action in the code word, the modifiers as its flag word.
    switch (key->code) {
    case UI_KEY_GRAPHS:
        // The modifier word must be exactly 4 here, and 6 for hiding the interface; an additional
        // modifier bit makes the key do nothing.
        if (down && key->modifiers == 4) ToggleGraphs();
        break;
    case UI_KEY_HIDE_UI:
        if (down && key->modifiers == 6) ToggleHidden();
        break;
    case UI_KEY_SCREENSHOT:
        if (down) {
            // Modifier bit 4 turns the argument to 0. The picture is not finished here:
            // registering FR_MSG_DRAWN makes UiRootProc call UiScreenFinish when that message
            // arrives, once per registration.
            UiScreenBegin((key->modifiers & 4) == 0 ? 1 : 0);
            FrRegisterMsg(frame, FR_MSG_DRAWN);
        }
        break;
    case UI_KEY_SYSTEM_LANGUAGE:
        // Works while held: the press overrides the language and the release restores it, so both
        // directions of the key must arrive.
        if (down)
            UiLanguageOverrideWithSystem();
        else
            UiLanguageRestore();
        break;
    default: break;
    }
}

// Plain text as an encoded literal (an empty one for null).
EncodedText Literal(const char16_t* text) { return TextEncodeIdArgs(0, 7, text != nullptr ? text : u"", 0); }

// The chat log's copy of a chat line broadcast: the line, composed with its
// speaker the way the chat window shows it.
void ChatRelay(uint32_t id, uintptr_t arg)
{
    switch (id) {
    case UI_MSG_CHAT_LINE:
        if (const StateMsgChatLine* r = FrUiArg<UI_MSG_CHAT_LINE>(arg); r != nullptr && r->line != nullptr)
            CtChatLogAdd(r->line, r->channel);
        break;
    case UI_MSG_CHAT_TAGGED:
        // The tag stands in the speaker's place here, wrapped as a literal because parameter 10
        // takes encoded text, while 7 takes plain text.
        if (const StateMsgChatTagged* r = FrUiArg<UI_MSG_CHAT_TAGGED>(arg); r != nullptr && r->line != nullptr)
            CtChatLogAdd(TextEncodeIdArgs(kChatLine, 10, Literal(r->tag), 11, r->line, 0), r->channel);
        break;
    case UI_MSG_CHAT_NAMED:
        if (const StateMsgChatNamed* r = FrUiArg<UI_MSG_CHAT_NAMED>(arg); r != nullptr && r->line != nullptr) {
            // A missing name becomes an empty string, and a missing or empty tag picks the plain
            // form. With name N and tag T, string 2067 is built first and then becomes the speaker
            // in string 1643.
            const char16_t* const name = r->name != nullptr ? r->name : u"";
            const EncodedText line =
                r->tag != nullptr && r->tag[0] != 0
                    ? TextEncodeIdArgs(kChatLine, 10, TextEncodeIdArgs(kChatTaggedName, 7, name, 8, r->tag, 0), 11,
                                       r->line, 0)
                    : TextEncodeIdArgs(kChatLine, 7, name, 11, r->line, 0);
            CtChatLogAdd(line, r->channel);
        }
        break;
    case UI_MSG_CHAT_PLAYER:
        if (const StateMsgChatPlayer* r = FrUiArg<UI_MSG_CHAT_PLAYER>(arg); r != nullptr && r->line != nullptr) {
            const uint32_t text = r->channel == kChannelObservers && MsCliIsObserving() ? kChatLineObserver : kChatLine;
            // A player the client does not know is named by an empty literal.
            const EncodedText name = CharCliGetPlayerName(r->player);
            CtChatLogAdd(name != nullptr ? TextEncodeIdArgs(text, 10, name, 11, r->line, 0)
                                         : TextEncodeIdArgs(text, 7, u"", 11, r->line, 0),
                         r->channel);
        }
        break;
    default: break;
    }
}

} // namespace

uint32_t UiRootReminderText(uint32_t minutesSinceLast, uint32_t minutesSinceStart)
{
    // An hour must have passed since the last reminder: 59 minutes give 0. The second text starts
    // at 121 minutes since the start, as exactly 120 still gives 31476.
    if (minutesSinceLast < 60) return 0;
    return minutesSinceStart > 120 ? 31477 : 31476;
}

uint32_t UiRootIsInterfaceHidden() { return g_root.hidden; }
uint32_t UiRootAreGraphsShown() { return g_root.graphs; }

void UiRootResetState()
{
    // The timer goes first, because the reset below wipes the flag that says it is running.
    if (g_root.graphTimer != 0) EvtKillTimer(GraphTick, 0);
    g_root = Root {};
}

uint32_t UiRootProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    // Cases that return keep the message from the base procedure; a break goes on to
    // FrCallBaseProc, as for attach, detach and size changes.
    switch (record->message) {
    case FR_MSG_ATTACH:
        Create(frame);
        break;
    case FR_MSG_DETACH:
        Destroy();
        break;
    case FR_MSG_KEY_DOWN:
    case FR_MSG_KEY_UP:
        OnKey(frame, reinterpret_cast<const FrKeyRecord*>(arg), record->message == FR_MSG_KEY_DOWN);
        return 1;
    case FR_MSG_CHILD_NOTIFY:
        if (OnChild(reinterpret_cast<const FrNotifyRecord*>(arg)) != 0) return 1;
        break;
    case FR_MSG_CLIENT_SIZE:
        OnDisplayMode(frame);
        break;
    case FR_MSG_TIMER: {
        const auto* const timer = reinterpret_cast<const FrTimerMsg*>(arg);
        if (timer->id == kTimerRating) {
            // The first run comes one second after the character selection is shown; from then on
            // the notice is tried hourly until the login view stops the timer.
            FrSetTimer(frame, kTimerRating, 3600.0f);
            ShowRatingNotice(frame);
        } else if (timer->id == kTimerReminder) {
            OnReminder(frame);
        }
        return 1;
    }
    case FR_MSG_STEP:
        Tick(reinterpret_cast<const FrStepMsg*>(arg));
        return 0;
    case FR_MSG_DRAWN:
        UiScreenFinish();
        FrUnregisterMsg(frame, FR_MSG_DRAWN);
        return 0;
    case FR_MSG_SCREEN_SIZE:
        OnScreenSize(frame);
        return 0;
    case UI_MSG_GAME_SHOWN:
    case UI_MSG_AVATAR_READY:
        RegisterTick(frame, 0);
        return 0;
    case UI_MSG_LEAVE_GAME:
        // Also receives the broadcasts raised by this frame's own dialogs. The tick is switched on
        // again because it was stopped when the game view appeared.
        MsCliLeaveGame();
        RegisterTick(frame, 1);
        return 0;
    case UI_MSG_PLAYING: {
        const auto* const playing = FrUiArg<UI_MSG_PLAYING>(arg);
        OnPlaying(frame, playing != nullptr ? playing->w[0] : 0);
        return 0;
    }
    case UI_MSG_PREGAME_SELECT_SHOWN:
        FrSetTimer(frame, kTimerRating, 1.0f);
        return 0;
    case UI_MSG_PREGAME_LOGIN_SHOWN:
        FrKillTimer(frame, kTimerRating);
        return 0;
    case UI_MSG_OPEN_URL:
        OnOpenUrl(frame, FrUiArg<UI_MSG_OPEN_URL>(arg));
        return 0;
    case UI_MSG_ASK_LEAVE: {
        const auto* const words = FrUiArg<UI_MSG_ASK_LEAVE>(arg);
        const uint32_t ask = words != nullptr ? words->w[0] : 0;
        g_root.leaveFlag = ask;
        if (ask != 0) {
            const HFrame dialog = CreateQuestion(frame, UI_ROOT_LEAVE_QUESTION, 0x22400, Id(1145));
            (void)dialog;
        }
        return 0;
    }
    case UI_MSG_LEAVE_ANSWER:
        if (uint32_t* const answer = FrUiOut<UI_MSG_LEAVE_ANSWER>(out)) *answer = g_root.leaveFlag;
        return 0;
    default:
        // An id added to kChatRefresh needs no further code here, while one added to kChatLines
        // needs its own case in ChatRelay, which otherwise ignores it.
        for (const uint32_t id : kChatLines)
            if (record->message == id) {
                ChatRelay(record->message, arg);
                return 0;
            }
        for (const uint32_t id : kChatRefresh)
            if (record->message == id) {
                CtChatEditRebuildNames();
                return 0;
            }
        break;
    }
    return FrCallBaseProc(record, arg, out);
}

uint32_t UiRootMenuProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrRegisterKey(frame, UI_KEY_QUIT, 4);
        FrRegisterKey(frame, UI_KEY_OPTIONS, 4);
        FrRegisterKey(frame, UI_KEY_OPTIONS_IN_GAME, 4);
        FrRegisterMsg(frame, UI_MSG_CONNECTING);
        FrRegisterMsg(frame, UI_MSG_QUIT_KEY);
        FrRegisterMsg(frame, UI_MSG_OPTIONS_KEY);
        break;
    case FR_MSG_KEY_DOWN: {
        const uint32_t code = reinterpret_cast<const FrKeyRecord*>(arg)->code;
        if (code == UI_KEY_QUIT) {
            UiRootAskQuit(frame);
            return 1;
        }
        if (code == UI_KEY_OPTIONS || code == UI_KEY_OPTIONS_IN_GAME) {
            UiRootToggleOptions(frame, code == UI_KEY_OPTIONS_IN_GAME);
            return 1;
        }
        break;
    }
    case UI_MSG_CONNECTING:
        // A quit question or options window still open is removed when connecting starts, so its
        // answer cannot arrive in the middle of it.
        for (const int32_t id : {UI_ROOT_QUIT_QUESTION, UI_ROOT_OPTIONS})
            if (const HFrame child = FrGetChildById(frame, id)) FrDestroy(child);
        break;
    case UI_MSG_QUIT_KEY:
        UiRootAskQuit(frame);
        break;
    case UI_MSG_OPTIONS_KEY:
        UiRootToggleOptions(frame, false);
        break;
    case FR_MSG_CHILD_NOTIFY: {
        const auto* const n = reinterpret_cast<const FrNotifyRecord*>(arg);
        if (n->childId != UI_ROOT_QUIT_QUESTION) break;
        const int32_t screen = UiGetScreenMode();
        // In screens 1, 7 and 9 the answer is consumed without effect; UiRootAskQuit does not open
        // the question there either.
        if (screen == 1 || screen == 7 || screen == 9) return 1;
        const bool inGame = screen == 8;
        // Choice 4 changes meaning: in a game it leaves with {1, 1} and resets the chapters,
        // elsewhere it merely closes the question. Choice 6 leaves with {1, 0} in both cases, and
        // 2 just closes.
        if (n->code == DLG_MSG_CHOSE_6 || (inGame && n->code == DLG_MSG_CHOSE_4)) {
            FrDestroy(n->frame);
            if (n->code == DLG_MSG_CHOSE_4) MsCliResetChapters();
            const uint32_t leave[2] = {1, n->code == DLG_MSG_CHOSE_6 ? 0u : 1u};
            FrUiBroadcast<UI_MSG_LEAVE_GAME>(leave);
            if (const HFrame options = FrGetChildById(frame, UI_ROOT_OPTIONS)) FrDestroy(options);
        } else if (n->code == DLG_MSG_CHOSE_2 || n->code == DLG_MSG_CHOSE_4) {
            FrDestroy(n->frame);
        }
        return 1;
    }
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}

void UiRootAskQuit(HFrame frame)
{
    const int32_t screen = UiGetScreenMode();
    if (screen == 0 || screen == 1 || screen == 7 || screen == 9) return;
    if (FrGetChildById(frame, UI_ROOT_QUIT_QUESTION) != 0) return;
    const bool inGame = screen == 8;
    const HFrame dialog =
        CreateQuestion(frame, UI_ROOT_QUIT_QUESTION, inGame ? 0xD5400 : 0xD5000, Id(1145));
    if (FrIsValid(dialog) == 0) return;
    FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_6, reinterpret_cast<uintptr_t>(Id(25)), nullptr);
    // String 26 captions the closing choice in both variants: choice 2 in a game, where 4 is a
    // second way to leave, and choice 4 elsewhere. UiRootMenuProc depends on this assignment.
    if (inGame) {
        FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_4, reinterpret_cast<uintptr_t>(Id(58772)), nullptr);
        FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_2, reinterpret_cast<uintptr_t>(Id(26)), nullptr);
    } else {
        FrSendMsg(dialog, DLG_MSG_MSG_CAPTION_4, reinterpret_cast<uintptr_t>(Id(26)), nullptr);
    }
}

void UiRootToggleOptions(HFrame frame, bool inGameKey)
{
    const int32_t screen = UiGetScreenMode();
    if (screen == 7 || screen == 10) return;
    // Screen 9 counts as in game here, while the quit question treats just screen 8 that way.
    const bool inGame = screen == 8 || screen == 9;
    if (inGameKey && !inGame) return;
    // The same request closes an open window. This comes after the screen tests, so in screens 7
    // and 10 the window is not closed from here either.
    if (const HFrame open = FrGetChildById(frame, UI_ROOT_OPTIONS)) {
        FrDestroy(open);
        return;
    }
    // Outside a game the style is 1056; in a game the in-game key gives 2080, and the general key
    // or UI_MSG_OPTIONS_KEY gives 32.
    const uint32_t style = !inGame ? 1056 : inGameKey ? 2080 : 32;
    const HFrame window = FrCreate(frame, style, UI_ROOT_OPTIONS, UiOptionsProc, 0, u"Options");
    if (FrIsValid(window) == 0) return;
    FrAddProc(window, UiCtlDlgProc, 89);
    FrSetTitle(window, Id(1345));
    FrApplyForm(frame, u"UiOptions");
}

uint32_t UiRootRatingProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    const HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_ATTACH:
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        // Timer 0 of this notice's own frame, not the root's kTimerRating, which has the same
        // number.
        FrSetTimer(frame, 0, kRatingShown);
        break;
    case FR_MSG_BUILD: {
        const auto* const build = reinterpret_cast<const FrBuildRecord*>(arg);
        if ((build->layers & 1) == 0) break;
        const float* const rect = build->frame;
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdEncode(UI_RATING_TEXTURE_ID, 0, name);
        const uint32_t size[2] = {256, 128};
        const float origin[2] = {0, 0}, extent[2] = {256, 128};
        FrAddTexture(frame, rect, name, size, origin, extent, 7, 0, 0, nullptr);
        return 1;
    }
    case FR_MSG_TIMER:
        // Killed first, so that the fade is started once. The alpha goes from 1 to 0 in a quarter
        // second, the reverse of the fade in ShowRatingNotice.
        FrKillTimer(frame, 0);
        FrFadeAlpha(frame, 1, 1, 0, 0.25f);
        return 1;
    default: break;
    }
    return FrCallBaseProc(record, arg, out);
}
