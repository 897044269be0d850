// The start-up update driver and its windows.
//
// One status window at a time (g_window): the splash window in install
// mode, the progress window otherwise. The driver polls the fetch client
// every 10 ms, hands the status and progress record to the window's Update,
// and stops when Update answers 0 (the user closed the window, or
// acknowledged a failure).
//
// A failure names its cause (FcApiGetFailure): the final ones (no server
// found, bad data) show the failure panel; refusals and unanswered attempts,
// which the connection keeps retrying, show the same panel as a notice that
// says so and goes away when a server answers. Each panel is logged once as
// it shows. Nobody can answer a window headless (OsWindowUserPresent): there
// a failure or a notice ends the start-up at once, logged, and
// DnUpdateFailure names the cause for the exit code.
//
// The new executable arrives as the root file: the program followed by its
// signature trailer (OsPatch.h). It is checked before it is handed over, and
// handed over whole, so that the installer and the self-patch can check
// their written copy again before they start it.
#include "Products/Kv/Content/DnSplash.h"

#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsPatch.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Content/DnApi.h"
#include "Products/Kv/Content/DnArchive.h"
#include "Products/Kv/Content/DnError.h"
#include "Products/Kv/Content/DnTrack.h"
#include "Products/Kv/Content/FcSrv.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Text/ConstManifest.h"
#include "Products/Kv/Text/ConstTxtEmb.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs two state machines side by side: DnUpdateRun walks the fetch requests (server lookup, then
// the root executable or the manifest), while the current status window walks its own screens.
// Each pass fetches a status, gives it to the window's Update and ends the run when that answers
// 0; IsReady holds back a downloaded executable until the window agrees. The run's mode, install
// folder and failure cause are file-level variables that DnUpdateRun sets again at its start, so
// DnUpdateApplyExecutable and DnUpdateFailure depend on the latest run. The window in g_window can
// outlive a run and then stays until DnSplashClose. DnSplashAskInstalled stands apart, with a
// dialog and loop of its own.
constexpr uint32_t kFolderChars = 260;
// Twice kFolderChars, so a full-length folder path still fits when each UTF-16 unit becomes two
// bytes.
constexpr uint32_t kNarrowChars = 520;

// Embedded texts.
enum : uint32_t {
    // The values are indexes for ConstGetTxtEmb and must stay in step with the embedded table.
    // Some entries are formats: 17 takes three numbers, 18 takes two, 22 and 23 take one, so
    // changing such a text means checking DnSplashProgressTexts.
    kTextInstalledAt = 0,
    kTextWhatToDo = 1,
    kTextCafe = 2,
    kTextRun = 3,
    kTextReinstall = 4,
    kTextUninstall = 5,
    kTextPatch = 6,
    kTextNoConnection = 8,
    kTextInstallFailed = 9,
    kTextChange = 12,
    kTextOk = 13,
    kTextConnecting = 14,
    kTextConnectingLong = 15,
    kTextDownloadingLong = 16,
    kTextDownloadingMb = 17,
    kTextDownloadingKb = 18,
    kTextDecompressing = 19,
    kTextLoading = 20,
    kTextFailed = 21,
    kTextFileRemaining = 22,
    kTextFilesRemaining = 23,
    kTextBadData = 61,
    kTextRefusedRetrying = 62,
    kTextUnreachableRetrying = 63,
};

// Control ids.
enum : uint32_t {
    kIdSweep = 1,
    kIdChange = 2,
    kIdFolderOk = 3,
    kIdFailureOk = 4,
    kIdBar = 5,
    kIdPanelOk = 6,
    // Values 2 to 4 are used twice: above for the splash window's buttons, here for the progress
    // window's controls. This works because the two sets are never in the same dialog; a control
    // shared by both windows would need an unused id.
    kIdPercent = 2,
    kIdStatusText = 3,
    kIdRemaining = 4,
};

constexpr uint32_t kGrey = 0xFF464646u;
constexpr uint32_t kLight = 0xFFE0E0E0u;
constexpr uint32_t kButtonFace = 0xFFD4D0C8u;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr DnRect kLogoRect {415, 292, 495, 356};

// Returns nothing, so a caller cannot learn of a failure; DnUpdateRun therefore empties the buffer
// before the call.
void RealDefaultFolder(uint32_t n, char16_t* out)
{
    InGetDefaultInstallFolder(n, out);
}

// The entries are positional and must follow the member order of DnSplashCalls.
const DnSplashCalls kRealCalls = {OsPatchRun,           InInstallClient,      InGetInstallPath, RealDefaultFolder,
                                  InBrowseInstallFolder, InCheckInstallFolder, DnArchiveImport,  OsWindowUserPresent};
// Never null: DnSplashTestSetCalls turns null back into the real table, so callers use it without
// a check.
const DnSplashCalls* g_calls = &kRealCalls;

void (*g_observer)() = nullptr;
// Filled with the default folder by DnUpdateRun, replaced when the user browses to another one,
// then read by the folder check and by DnUpdateApplyExecutable.
char16_t g_installFolder[kFolderChars];
uint32_t g_installMode = 0;
// Stays FC_FAILURE_NONE when a run succeeds or the user closes a window that shows no failure, so
// a run's answer of 0 alone does not mean a download failure.
uint32_t g_failure = FC_FAILURE_NONE;

// What the log says of a cause.
const char* CauseName(uint32_t cause)
{
    switch (cause) {
    case FC_FAILURE_BAD_DATA:
        return "the file servers sent damaged or incomplete data";
    case FC_FAILURE_REFUSED:
        return "the file servers refused every connection";
    default:
        return "no file server could be reached";
    }
}

// The panel's text for a cause: final (the downloads stopped) or a notice
// (the connection keeps trying).
uint32_t CauseText(uint32_t cause, bool final)
{
    // Bad data has one text for both cases; the other causes share one text when final and have
    // one each while the connection is still retried.
    if (cause == FC_FAILURE_BAD_DATA)
        return kTextBadData;
    if (final)
        return kTextNoConnection;
    return cause == FC_FAILURE_REFUSED ? kTextRefusedRetrying : kTextUnreachableRetrying;
}

std::string Narrow(const char16_t* text)
{
    char narrow[kNarrowChars];
    // Emptied first so that a conversion that writes nothing yields an empty string; the last byte
    // is set to zero after the call so that a cut-off result still ends.
    narrow[0] = 0;
    OsStrToAnsi(narrow, text, int32_t(kNarrowChars));
    narrow[kNarrowChars - 1] = 0;
    return narrow;
}

// The base of the splash and progress windows: a download window with a
// close box that tracks the download while it exists.
class DnStatusWindow : public DnDialog {
public:
    // The meaning of the values belongs to the derived window, but 0 is the not-yet-drawn state in
    // both, so the first Update builds the screen.
    uint32_t state = 0;

    DnStatusWindow()
    {
        DnDialogInit(this, DN_WINDOW_TITLE, DN_WINDOW_SIZE, true);
        DnTrackStart(0, 0);
    }
    // Undoes the constructor: tracking first, then controls and window. The destructor does none
    // of this, so a status window must end through here and not by a plain delete. With free set
    // the object is gone on return.
    virtual void Destroy(bool free)
    {
        DnTrackStop();
        DnDialogDestroy(this);
        if (free)
            delete this;
    }
    // One step: 0 stops the driver. failure: FcApiGetFailure's cause while
    // the status is 4 (final) or no server is current (a notice), else none.
    virtual uint32_t Update(uint32_t status, const FcProgress& record, uint32_t failure) = 0;
    // Whether the window agrees to the hand-over of a new executable.
    virtual bool IsReady() = 0;
    virtual uint32_t Kind() const = 0;
    virtual uint32_t BarValue() const { return 0; }
    virtual uint32_t SweepPosition() const { return 0; }
    virtual void WaitTimes(uint32_t* begin, uint32_t* sweepStart, uint32_t* now) const
    {
        *begin = *sweepStart = *now = 0;
    }
    // The cause of the failure panel or notice shown (none without one).
    uint32_t ShownFailure() const { return shownFailure; }
    // The text of the panel shown, or null.
    const char* PanelText() const { return panelLabel != nullptr ? panelLabel->Text() : nullptr; }

protected:
    // Outlives a change of screen, unlike panelLabel: only NoteWithdrawn clears it. The driver
    // reads it after the window has ended to learn whether the user left from a failure or a
    // notice.
    uint32_t shownFailure = FC_FAILURE_NONE;
    DnControl* panelLabel = nullptr;   // the panel's label while one is shown

    // Records the panel for a cause, with its one log line.
    void NoteShown(uint32_t cause, bool final, DnControl* label)
    {
        if (final)
            LogMsg(LOG_LEVEL_WARNING, "DnSplash: start-up failed: %s; the failure panel is shown", CauseName(cause));
        else
            LogMsg(LOG_LEVEL_ERROR, "DnSplash: %s; still trying, the notice is shown", CauseName(cause));
        // Called after the panel's controls were added. BeginScreen clears panelLabel, so
        // recording the label before building the screen would lose it.
        shownFailure = cause;
        panelLabel = label;
    }
    // A server answered while the notice was shown.
    void NoteWithdrawn()
    {
        LogMsg(LOG_LEVEL_ERROR, "DnSplash: a file server answered; the notice is withdrawn");
        shownFailure = FC_FAILURE_NONE;
        panelLabel = nullptr;
    }

    void BeginScreen()
    {
        // The label is one of the controls deleted by the next call; clearing the pointer first
        // keeps PanelText from reading a deleted control.
        panelLabel = nullptr;
        DnDialogClearControls(this);
        DnDialogAddControls(this, {DnScreenPattern(kDnPatternColours), DnScreenBanner()});
    }
    void Repaint()
    {
        // Changing controls marks the dialog dirty. Redrawing here and clearing the mark keeps
        // OnIdle from painting the same content a second time.
        OsWindowRedraw(this);
        dirty = false;
    }
};

DnStatusWindow* g_window = nullptr;

// ---- The splash window (install mode) ------------------------------------------------------------

class DnSplashWindow : public DnStatusWindow {
public:
    enum : uint32_t {
        kNew = 0,
        kConnecting = 1,
        kFolder = 2,
        // In this state a failed download is not reported: the user finishes choosing a folder
        // first, and the cause is shown once kDownloading is reached.
        kDownloadShown = 3,
        kDownloading = 4,
        kConnectionFailed = 5,
        kInstallFailed = 6,
        kFinished = 7,
        kNotice = 8,   // a retried failure is shown; the connection keeps trying
    };
    uint32_t lastBar = 0;
    uint32_t waitBegin = 0;
    uint32_t sweepBegin = 0;
    uint32_t sweep = 0;
    uint32_t waitNow = 0;
    // Set by ShowCause when it shows a notice, so it is either kConnecting or kDownloading.
    uint32_t noticeFrom = kConnecting;   // the state the notice returns to

    uint32_t Kind() const override { return 1; }
    uint32_t BarValue() const override { return lastBar; }
    uint32_t SweepPosition() const override { return sweep; }
    void WaitTimes(uint32_t* begin, uint32_t* sweepStart, uint32_t* now) const override
    {
        *begin = waitBegin;
        *sweepStart = sweepBegin;
        *now = waitNow;
    }
    // True only once the folder was accepted. An executable that arrives while the user is still
    // choosing waits in the driver's kRootDone state until then.
    bool IsReady() override { return state == kDownloading; }

    void OnCommand(uint32_t id) override
    {
        if (id == kIdChange) {
            char16_t chosen[kFolderChars];
            // Browsing works on a copy, so a cancelled dialog leaves the current folder as it was.
            StrCopyW(chosen, g_installFolder, kFolderChars);
            if (g_calls->browseFolder(kFolderChars, chosen) != 0) {
                StrCopyW(g_installFolder, chosen, kFolderChars);
                ShowFolder();
            }
        } else if (id == kIdFolderOk) {
            ShowDownload();
            // The folder is not checked here but at the next Update, which returns to the folder
            // screen if the check refuses it.
            state = kDownloadShown;
        } else if (id == kIdFailureOk) {
            // Serves the final panel, the notice and the install failure alike: the next Update
            // answers 0 and the driver ends, even if the connection was still being retried.
            state = kFinished;
        }
    }

    uint32_t Update(uint32_t status, const FcProgress& record, uint32_t failure) override
    {
        // Falls into the switch as kConnecting in the same step. The waits are zeroed because this
        // state is entered again after a notice, and the connecting bar has to start over then.
        if (state == kNew) {
            BeginScreen();
            DnDialogAddControls(this, {new DnLabel(0, {60, 298, 502, 326}, kGrey, DN_TEXT_LARGE,
                                                   ConstGetTxtEmb(kTextConnectingLong)),
                                       new DnBar(kIdBar, {80, 330, 404, 334}, kGrey, 0)});
            lastBar = 0;
            waitBegin = 0;
            sweepBegin = 0;
            sweep = 0;
            state = kConnecting;
        }
        switch (state) {
        case kConnecting:
            if (status == FC_SRV_STATUS_NO_SERVER) {
                ShowCause(failure, true);
            } else if (failure != FC_FAILURE_NONE) {
                ShowCause(failure, false);
            } else if (ConnectionWait(status == FC_SRV_STATUS_CURRENT || status == FC_STATUS_DONE)) {
                char16_t path[kFolderChars];
                path[0] = 0;
                // The path is only tested for being empty: an existing installation skips the
                // folder screen. The folder checked in the next step is g_installFolder, not this
                // path.
                g_calls->getInstallPath(kFolderChars, path);
                if (path[0] == 0) {
                    ShowFolder();
                    state = kFolder;
                } else {
                    ShowDownload();
                    state = kDownloadShown;
                }
            }
            break;
        case kDownloadShown:
            // Runs one step after the download screen was put up, so the pump has had a turn in
            // between. Nonzero accepts the folder; zero returns the user to the folder screen, and
            // OK there leads back here.
            if (g_calls->checkFolder(OsWindowGetHandle(this), kFolderChars, g_installFolder) != 0) {
                ShowDownload();
                state = kDownloading;
            } else {
                ShowFolder();
                state = kFolder;
            }
            break;
        case kDownloading:
            if (status == FC_SRV_STATUS_NO_SERVER) {
                ShowCause(failure, true);
            } else if (failure != FC_FAILURE_NONE) {
                ShowCause(failure, false);
            } else {
                uint32_t value = 0;
                DnTrackGetStatus(status, &record, nullptr, nullptr, &value, nullptr, nullptr, nullptr, nullptr);
                // Repaints only on a change, since this runs about every 10 ms. ShowDownload sets
                // lastBar to 0 together with its new bar, so the two agree after a screen change.
                if (value != lastBar) {
                    lastBar = value;
                    DnDialogSetControlData(this, kIdBar, &value, sizeof value);
                    Repaint();
                }
            }
            break;
        case kNotice:
            // Final failure replaces the notice, and no failure withdraws it. If the cause merely
            // changes, say from refused to unreachable, the first notice stays as it is.
            if (status == FC_SRV_STATUS_NO_SERVER) {
                ShowCause(failure, true);
            } else if (failure == FC_FAILURE_NONE) {
                NoteWithdrawn();
                if (noticeFrom == kDownloading) {
                    ShowDownload();
                    state = kDownloading;
                } else {
                    // Update builds the screen at its next call; the connection wait then needs
                    // its full 750 ms and 500 ms again.
                    state = kNew;   // the connecting screen again, from its start
                }
            }
            break;
        case kFinished:
            return 0;
        // The folder screen and both failure screens change only through a button, so the fetch
        // status is ignored here.
        default:
            break;
        }
        // The pump's answer is the step's answer, so a window that is gone stops the driver
        // without any state for it.
        return uint32_t(OsWindowPump(state == kFolder));
    }

    void ShowInstallFailed()
    {
        // Does not go through NoteShown: no cause is recorded, so DnUpdateFailure still reports
        // none after the user presses OK.
        ShowFailure(kTextInstallFailed, true);
        state = kInstallFailed;
    }

private:
    // The failure screen for a cause: final (state 5) or a notice (state 8,
    // which remembers the state to return to).
    void ShowCause(uint32_t cause, bool final)
    {
        // A final status can come without a cause; the panel and the log then treat it as
        // unreachable.
        if (cause == FC_FAILURE_NONE)
            cause = FC_FAILURE_UNREACHABLE;
        DnControl* const label = ShowFailure(CauseText(cause, final), false);
        NoteShown(cause, final, label);
        if (!final)
            noticeFrom = state;
        // Set after noticeFrom has taken the old state; the other order would make a notice return
        // to itself.
        state = final ? kConnectionFailed : kNotice;
    }

    // The connecting bar while the servers are awaited, then the light
    // sweep; true once connected and the sweep has run 500 ms.
    bool ConnectionWait(bool connected)
    {
        const uint32_t now = ExeTimeGetMs();
        waitNow = now;
        bool sweeping = false;
        uint32_t value = lastBar;
        // Being connected is not enough: the connecting screen stays for at least 750 ms. If the
        // first step is at 10000 ms and the servers answer at once, the sweep starts at about
        // 10750 and the function returns true from about 11250.
        if (connected && waitBegin != 0 && now - waitBegin >= 750) {
            // Zero means that the sweep has not begun, so the logo and shine are added once and
            // not at every step.
            if (sweepBegin == 0) {
                sweepBegin = now;
                DnDialogAddControls(this, {new DnImage(0, kLogoRect, DnPictureLogo()),
                                           new DnShine(kIdSweep, kLogoRect, 0xFFE0E0E0u, 0xFF404040u, 0xFF6A6A6Au)});
            }
            // The sweep moves one unit per two milliseconds: 500 ms after its start the position
            // is 250.
            sweep = (now - sweepBegin) >> 1;
            DnDialogSetControlData(this, kIdSweep, &sweep, sizeof sweep);
            // The bar jumps to full, 4096, however far the elapsed time had brought it.
            value = 4096;
            sweeping = true;
        } else {
            if (waitBegin == 0)
                waitBegin = now;
            // Also reached when the connection drops during the sweep: the bar goes back to the
            // elapsed-time value, while sweepBegin keeps its time.
            value = DnSplashConnectingBar(now - waitBegin);
        }
        if (value != lastBar) {
            lastBar = value;
            DnDialogSetControlData(this, kIdBar, &value, sizeof value);
            Repaint();
        } else if (sweeping) {
            // The bar stays at 4096 during the sweep, so the moving shine needs a repaint of its
            // own.
            Repaint();
        }
        return connected && sweepBegin != 0 && now - sweepBegin >= 500;
    }

    void ShowFolder()
    {
        // The whole screen is rebuilt at each call, which is also how a newly chosen folder
        // reaches the path label.
        BeginScreen();
        DnDialogAddControls(
            this, {new DnImage(0, kLogoRect, DnPictureLogo()), new DnShade(0, {0, 214, 512, 298}, DnPictureShade()),
                   new DnFill(0, {15, 230, 404, 254}, kButtonFace), new DnFrame(0, {15, 230, 404, 254}, 0xFF404040u),
                   new DnImage(0, {22, 234, 38, 252}, DnPictureFolder()),
                   new DnLabel(0, {42, 234, 402, 252}, kBlack, 0, Narrow(g_installFolder).c_str()),
                   new DnButton(kIdFolderOk, {417, 258, 496, 282}, kButtonFace, kBlack, DN_CTL_DEFAULT_SLOT,
                                ConstGetTxtEmb(kTextOk)),
                   new DnButton(kIdChange, {417, 230, 496, 254}, kButtonFace, kBlack, 0, ConstGetTxtEmb(kTextChange))});
    }

    void ShowDownload()
    {
        BeginScreen();
        DnDialogAddControls(this, {new DnImage(0, kLogoRect, DnPictureLogo()),
                                   new DnLabel(0, {60, 298, 502, 326}, kGrey, DN_TEXT_LARGE,
                                               ConstGetTxtEmb(kTextDownloadingLong)),
                                   new DnBar(kIdBar, {80, 330, 404, 334}, kGrey, 0)});
        lastBar = 0;
    }

    // The failure screen with a text; its label.
    DnControl* ShowFailure(uint32_t text, bool logo)
    {
        BeginScreen();
        if (logo)
            DnDialogAddControls(this, {new DnImage(0, kLogoRect, DnPictureLogo())});
        // Kept in a variable because the dialog takes ownership of the control while the caller
        // still needs its pointer for NoteShown.
        auto* const label =
            new DnLabel(0, {36, 162, 458, 290}, 0xFFFFFFFFu, DN_TEXT_WRAP | DN_TEXT_BOLD, ConstGetTxtEmb(text));
        DnDialogAddControls(this, {new DnFill(0, {32, 158, 480, 294}, 0xF0804040u),
                                   new DnFrame(0, {32, 158, 480, 294}, kBlack), label,
                                   new DnButton(kIdFailureOk, {388, 258, 468, 282}, kButtonFace, kBlack, 0,
                                                ConstGetTxtEmb(kTextOk))});
        return label;
    }
};

// ---- The progress window ---------------------------------------------------------------------------

class DnProgressWindow : public DnStatusWindow {
public:
    // kNoticeShown: the running screen under a notice of a retried failure.
    enum : uint32_t { kNew = 0, kRunning = 1, kFailureShown = 2, kFinished = 3, kNoticeShown = 4 };
    // Stands for nothing shown yet, so the next key from the tracker counts as a change.
    uint32_t lastKey = 0xFFFFFFFFu;
    uint32_t lastTime = 0;

    uint32_t Kind() const override { return 2; }
    // A notice or failure panel holds back the hand-over; withdrawing the notice makes the window
    // ready again.
    bool IsReady() override { return state == kRunning; }
    void OnCommand(uint32_t id) override
    {
        if (id == kIdPanelOk)
            state = kFinished;
    }

    uint32_t Update(uint32_t status, const FcProgress& record, uint32_t failure) override
    {
        if (state == kNew) {
            RunningScreen();
            Repaint();
            state = kRunning;
        }
        if (state == kRunning || state == kNoticeShown) {
            // Comes before the panel checks, so the texts and percentage keep updating underneath
            // a notice.
            ShowProgress(status, record);
            if (status == FC_SRV_STATUS_NO_SERVER) {
                if (state == kNoticeShown)
                    RunningScreen();   // the final panel replaces the notice
                AddPanel(failure != FC_FAILURE_NONE ? failure : FC_FAILURE_UNREACHABLE, true);
                state = kFailureShown;
            } else if (failure != FC_FAILURE_NONE && state == kRunning) {
                AddPanel(failure, false);
                state = kNoticeShown;
            } else if (failure == FC_FAILURE_NONE && state == kNoticeShown) {
                NoteWithdrawn();
                RunningScreen();
                Repaint();
                state = kRunning;
            }
        } else if (state == kFinished) {
            return 0;
        }
        return uint32_t(OsWindowPump(false));
    }

private:
    // The status and remaining labels share one rectangle: one is drawn from the left, the other
    // is right-aligned, so long texts would meet in the middle.
    void RunningScreen()
    {
        BeginScreen();
        DnDialogAddControls(this, {new DnLabel(kIdStatusText, {28, 234, 484, 254}, kLight, DN_TEXT_BOLD,
                                               ConstGetTxtEmb(kTextConnecting)),
                                   new DnLabel(kIdRemaining, {28, 234, 484, 254}, kLight,
                                               DN_TEXT_RIGHT | DN_TEXT_BOLD, ""),
                                   new DnPercentBar(kIdPercent, {28, 254, 484, 278}, kGrey, kLight, 0)});
        lastKey = 0xFFFFFFFFu;   // the texts are shown again at the next step
        lastTime = 0;
    }

    // The failure panel over the running screen: final, or a notice.
    void AddPanel(uint32_t cause, bool final)
    {
        auto* const label = new DnLabel(0, {24, 184, 470, 334}, 0xFFFFFFE0u, DN_TEXT_WRAP | DN_TEXT_BOLD,
                                        ConstGetTxtEmb(CauseText(cause, final)));
        // Appended after the running screen's controls, so the panel is drawn over them and its
        // button is found first by the hit test. Calling this twice without RunningScreen in
        // between would stack two panels.
        DnDialogAddControls(this, {new DnFill(0, {20, 180, 492, 340}, 0xC0C02040u),
                                   new DnFrame(0, {20, 180, 492, 340}, 0xFFC02040u), label,
                                   new DnButton(kIdPanelOk, {400, 308, 484, 332}, 0xE0E0E0C0u, 0x20202020u,
                                                DN_CTL_DEFAULT_SLOT, ConstGetTxtEmb(kTextOk))});
        NoteShown(cause, final, label);
    }

    void ShowProgress(uint32_t status, const FcProgress& record)
    {
        uint32_t key = 0, percent = 0, phase = 0, bytes = 0, rate = 0;
        int32_t remaining = -1;
        DnTrackGetStatus(status, &record, &key, &percent, nullptr, &phase, &bytes, &rate, &remaining);
        const uint32_t now = ExeTimeGetMs();
        // At most one update per 200 ms, except at 100 percent, which must not be held back.
        // lastKey is left alone on this early return, so a skipped change is picked up by a later
        // step.
        if (now - lastTime < 200 && percent != 100)
            return;
        if (key == lastKey)
            return;
        lastKey = key;
        lastTime = now;
        DnDialogSetControlData(this, kIdPercent, &percent, sizeof percent);
        char text[DN_PROGRESS_TEXT_CHARS];
        char left[DN_PROGRESS_TEXT_CHARS];
        DnSplashProgressTexts(phase, bytes, rate, remaining, text, left);
        // A phase without a text keeps the previous status, whereas the remaining text is always
        // replaced, so an empty one clears an old file count.
        if (text[0] != 0)
            DnDialogSetControlText(this, kIdStatusText, text);
        DnDialogSetControlText(this, kIdRemaining, left);
    }
};

// ---- The choice window -------------------------------------------------------------------------------

class DnChoiceWindow : public DnDialog {
public:
    int32_t choice = -1;
    void OnCommand(uint32_t id) override
    {
        // Link ids 1 to 3 become answers 0 to 2; -1 remains the mark for no choice yet.
        if (id >= 1 && id <= 3)
            choice = int32_t(id) - 1;
    }
};

void DestroyWindow()
{
    // The global is cleared before the window is torn down, so nothing reached during the teardown
    // finds a half-destroyed window in it. With no window this does nothing, so it may be called
    // repeatedly.
    DnStatusWindow* window = g_window;
    g_window = nullptr;
    if (window != nullptr)
        window->Destroy(true);
}

// A request's status, asked again when the progress record says the fetch
// client is done while the first answer was not (the request may have
// completed between the two reads).
uint32_t SettledStatus(uint32_t (*read)(uint32_t), uint32_t id, FcProgress* record)
{
    // The progress record is filled as a side effect, and the driver passes that same record to
    // Update. The second read happens only when the two answers disagree.
    uint32_t b = read(id);
    if (DnFetch().getProgress(record) >= FC_STATUS_DONE && b < FC_STATUS_DONE)
        b = read(id);
    return b;
}

} // namespace

void DnSplashProgressTexts(uint32_t phase, uint32_t bytes, uint32_t rate, int32_t remaining, char* status,
                           char* left)
{
    const uint32_t n = DN_PROGRESS_TEXT_CHARS;
    status[0] = 0;
    left[0] = 0;
    // Rounds to the nearest kilobyte: 1535 bytes per second gives 1, 1536 gives 2.
    const uint32_t kbPerSecond = (rate + 512) >> 10;
    switch (phase) {
    case DN_PHASE_CONNECTING:
        StrPrintf(status, n, "%s", ConstGetTxtEmb(kTextConnecting));
        break;
    case DN_PHASE_DOWNLOADING:
        // The larger unit is 1000 KB of 1024 bytes, so the texts meet without a gap: 1023999 bytes
        // shows 999 KB and 1024000 shows 1 and 0 tenths. 2560000 bytes gives 2 and 25 % 10 = 5,
        // that is 2.5.
        if (bytes < 1024000)
            StrPrintf(status, n, ConstGetTxtEmb(kTextDownloadingKb), bytes >> 10, kbPerSecond);
        else
            StrPrintf(status, n, ConstGetTxtEmb(kTextDownloadingMb), bytes / 1024000, (bytes / 102400) % 10,
                      kbPerSecond);
        break;
    case DN_PHASE_DECOMPRESSING:
        StrPrintf(status, n, "%s", ConstGetTxtEmb(kTextDecompressing));
        break;
    case DN_PHASE_LOADING:
        StrPrintf(status, n, "%s", ConstGetTxtEmb(kTextLoading));
        break;
    case DN_PHASE_FAILED:
        StrPrintf(status, n, "%s", ConstGetTxtEmb(kTextFailed));
        break;
    default:
        break;
    }
    // -1 means that the count is not known and leaves the text empty. Only exactly 1 takes the
    // singular text; 0 takes the plural.
    if (remaining != -1)
        StrPrintf(left, n, ConstGetTxtEmb(remaining == 1 ? kTextFileRemaining : kTextFilesRemaining),
                  uint32_t(remaining));
}

// Maps the wait to a bar of 0 to 4096 that slows down but never stops short: each step uses up
// more milliseconds than the ones before, as d grows by about 1/1024 a step. It counts how many
// steps the elapsed time pays for.
uint32_t DnSplashConnectingBar(uint32_t elapsedMs)
{
    uint32_t e = elapsedMs;
    // True for 0 ms only. At 1 ms the loop runs: d grows by 3 a step from 4000 to 4096 in 32 steps
    // while a step costs nothing, step 33 costs 1 ms, and the result is 33.
    if (uint64_t(e) * 4096 / 4000 == 0)
        return 0;
    uint32_t d = 4000;
    uint32_t i = 0;
    while (i < 4096) {
        // The time left shrinks by d / 4096 a step; it stops at 0 rather
        // than wrapping round to a full bar.
        const uint32_t step = d >> 12;
        e = e > step ? e - step : 0;
        d += d >> 10;
        ++i;
        // The shift is done in 64 bits because a long wait times 4096 would overflow 32. The loop
        // ends once the remaining time is less than one further step's share.
        if ((uint64_t(e) << 12) / d == 0)
            break;
    }
    return i;
}

uint32_t DnUpdateRun(uint32_t installMode, uint32_t imageSwitch, uint32_t update, const void* image)
{
    // Kept for DnUpdateApplyExecutable, which has no mode argument and picks between installing
    // and patching by it.
    g_installMode = installMode;
    g_failure = FC_FAILURE_NONE;
    g_installFolder[0] = 0;
    g_calls->getDefaultFolder(kFolderChars, g_installFolder);

    enum : uint32_t { kServers = 0, kRoot = 1, kRootDone = 2, kManifest = 4, kManifestDone = 5, kFailed = 6 };
    uint32_t state = kServers;
    uint32_t request = 0;
    // A value that no status read may leave behind; the first pass always asks for the root and so
    // replaces it before the assertion below.
    uint32_t b = 0xFFFFFFFFu;
    uint32_t rootFileId = 0;
    FcProgress record {};
    const DnFetchCalls& fc = DnFetch();

    for (;;) {
        if (state == kServers) {
            fc.process();
            b = fc.getRoot(&rootFileId);
            // The same second look as in SettledStatus, written out because getRoot also delivers
            // the file id.
            if (fc.getProgress(&record) >= FC_STATUS_DONE && b < FC_STATUS_DONE)
                b = fc.getRoot(&rootFileId);
            if (b == FC_SRV_STATUS_NO_SERVER) {
                state = kFailed;
            } else if (b == FC_STATUS_DONE) {
                // A root id equal to the built-in one means that the running program is current,
                // so only its files are needed. Install mode fetches the executable even then,
                // because it has to be written to the chosen folder.
                if (!installMode && rootFileId == ConstGetManifestFileId()) {
                    if (update) {
                        // The window goes away for the import; if the start-up continues, the null
                        // check further down creates a new one in this same pass.
                        DestroyWindow();
                        if (g_calls->import() == 0)
                            return 0;
                    }
                    state = kManifest;
                } else {
                    state = kRoot;
                }
            }
        }
        if (state == kRoot) {
            // Zero means not requested yet, so the request is made once and then polled on later
            // passes.
            if (request == 0)
                request = fc.requestRoot();
            fc.process();
            b = SettledStatus(fc.getRequestStatus, request, &record);
            if (b == FC_SRV_STATUS_NO_SERVER) {
                state = kFailed;
                request = 0;
            } else if (b == FC_STATUS_DONE) {
                state = kRootDone;
                request = 0;
            }
        } else if (state == kManifest) {
            if (request == 0) {
                uint32_t count = 0;
                const uint32_t* ids = ConstGetManifest(0, &count);
                request = fc.requestFiles(ids, count,
                                          imageSwitch ? FC_REQUEST_ALL_RECORDS | 2 : 2);
            }
            fc.process();
            b = SettledStatus(fc.getRequestStatus, request, &record);
            if (b == FC_SRV_STATUS_NO_SERVER)
                state = kFailed;
            else if (b == FC_STATUS_DONE)
                state = kManifestDone;
        }

        // Install mode decides the window's type. A window left by an earlier run is used again,
        // so it must be closed with DnSplashClose before a run in the other mode.
        if (g_window == nullptr) {
            if (installMode)
                g_window = new DnSplashWindow;
            else
                g_window = new DnProgressWindow;
        }
        ED_ASSERT(g_window != nullptr);
        ED_ASSERT(b != 0xFFFFFFFFu);
        // The cause of a failure (status 4), or of the retried failures
        // while no server is current.
        uint32_t failure = FC_FAILURE_NONE;
        if (b == FC_SRV_STATUS_NO_SERVER) {
            failure = fc.getFailure();
            // Makes sure that a final status always carries a cause; otherwise the headless check
            // below would not end the run.
            if (failure == FC_FAILURE_NONE)
                failure = FC_FAILURE_UNREACHABLE;
        } else if (b != FC_SRV_STATUS_CURRENT && b != FC_STATUS_DONE) {
            failure = fc.getFailure();
        }
        // Tested before Update, so no panel is built that nobody could answer.
        if (failure != FC_FAILURE_NONE && !g_calls->userPresent()) {
            // Nobody could press the panel's OK: the start-up ends here.
            LogMsg(LOG_LEVEL_WARNING, "DnSplash: start-up failed: %s; no user can answer the window, so the start-up ends",
                   CauseName(failure));
            g_failure = failure;
            DestroyWindow();
            return 0;
        }
        const uint32_t go = g_window->Update(b, record, failure);
        // Called after every step while the window still exists, even when the step has just ended
        // the run, so a test can read the last view.
        if (g_observer != nullptr)
            g_observer();
        if (go == 0) {
            // Ended by the user: a failure when a panel or notice was up.
            g_failure = g_window->ShownFailure();
            // Deletes the window, so the cause has to be taken from it first.
            DestroyWindow();
            return 0;
        }
        // No request is polled in this state, so b stays at done while the splash window goes
        // through its folder screens.
        if (state == kRootDone && g_window->IsReady()) {
            // Without install mode the run ends whether or not the patch succeeded. In install
            // mode a failure leaves the window up with its panel, and the user's OK ends the loop.
            if (DnUpdateApplyExecutable(rootFileId, image) != 0 || !installMode) {
                DestroyWindow();
                return 0;
            }
            static_cast<DnSplashWindow*>(g_window)->ShowInstallFailed();
            // Nothing is requested in this state; the loop only keeps the window alive until
            // Update answers 0.
            state = kFailed;
        }
        if (state == kManifestDone) {
            // The window stays open on return and nothing here pumps it any more, so it is drawn a
            // last time; DnSplashClose removes it. With imageSwitch the answer is 0 although every
            // file arrived.
            OsWindowRedraw(g_window);
            return imageSwitch ? 0 : 1;
        }
        ExeSleep(10);
    }
}

void DnSplashClose()
{
    DestroyWindow();
}

uint32_t DnUpdateFailure()
{
    return g_failure;
}

// Returns 1 only when the bytes passed the check and the installer or patcher accepted them. It
// reads g_installMode and g_installFolder, so it depends on DnUpdateRun having set them.
uint32_t DnUpdateApplyExecutable(uint32_t rootFileId, const void* image)
{
    uint32_t error = 0;
    HFile file = FileOpenId(rootFileId, FILE_OPEN_READ, &error);
    if (file == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "DnSplash: the new executable %#x does not open (error %u)", rootFileId, error);
        return 0;
    }
    uint32_t size = 0;
    const void* content = FileLoad(file, &size);
    std::vector<uint8_t> data;
    if (content != nullptr) {
        // Copies the content so that the file can be unloaded and closed at once; the check and
        // the hand-over then work on the same bytes.
        data.assign(static_cast<const uint8_t*>(content), static_cast<const uint8_t*>(content) + size);
        FileUnload(file, content);
    }
    HandleClose(file);
    if (content == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "DnSplash: the new executable %#x cannot be loaded", rootFileId);
        return 0;
    }
    // Downloaded code: checked before it goes anywhere.
    uint8_t key[OS_PATCH_KEY_BYTES];
    // The text logged when OsPatchGetKey fails, because the verification, which can put its own
    // reason here, is then not called.
    const char* refusal = "this build has no update key";
    if (!OsPatchGetKey(key) ||
        !OsPatchVerify(data.data(), uint32_t(data.size()), OS_SIGNED_PROGRAM, PathGetBuildNumber(), nullptr,
                       &refusal)) {
        LogMsg(LOG_LEVEL_ERROR, "DnSplash: the new executable %#x is refused (%s)", rootFileId, refusal);
        return 0;
    }
    char16_t target[kFolderChars];
    PathMake(target, g_installFolder, PathGetProductFolder(), kFolderChars);
    const bool withImage = image != nullptr;
    // The target is the same for both ways: the product's folder below g_installFolder.
    if (g_installMode)
        return g_calls->installClient(data.data(), uint32_t(data.size()), target, withImage) != 0 ? 1 : 0;
    return g_calls->patchRun(data.data(), uint32_t(data.size()), target, withImage) ? 1 : 0;
}

// Answers 0 for the first link (run, or patch when cafe is set), 1 for reinstall, 2 for uninstall
// and 3 when the window was closed. With noRunChoice the first link is left out, so 0 cannot come
// back.
uint32_t DnSplashAskInstalled(const char16_t* path, uint32_t noRunChoice, uint32_t cafe)
{
    DnChoiceWindow window;
    DnDialogInit(&window, DN_WINDOW_TITLE, DN_WINDOW_SIZE, true);
    DnDialogAddControls(&window, {DnScreenPattern(kDnPatternColours), DnScreenBanner(),
                                  new DnFill(0, {54, 204, 466, 228}, 0xFF949088u),
                                  new DnFrame(0, {54, 204, 466, 228}, 0xFF404040u),
                                  new DnImage(0, {61, 208, 77, 224}, DnPictureFolder()),
                                  new DnLabel(0, {81, 208, 464, 226}, kBlack, 0, Narrow(path).c_str()),
                                  new DnLabel(0, {54, 180, 502, 204}, kGrey, DN_TEXT_MEDIUM,
                                              ConstGetTxtEmb(kTextInstalledAt))});
    if (noRunChoice) {
        DnDialogAddControls(&window, {new DnLabel(0, {54, 264, 502, 288}, kGrey, DN_TEXT_MEDIUM,
                                                  ConstGetTxtEmb(kTextWhatToDo))});
    } else {
        DnDialogAddControls(&window, {new DnLabel(0, {54, 240, 502, 264}, cafe ? 0xFFCF0000u : kGrey, DN_TEXT_MEDIUM,
                                                  ConstGetTxtEmb(cafe ? kTextCafe : kTextWhatToDo)),
                                      new DnLink(1, {54, 264, 502, 288}, kGrey, kLight, DN_TEXT_MEDIUM, 0,
                                                 ConstGetTxtEmb(cafe ? kTextPatch : kTextRun))});
    }
    DnDialogAddControls(&window, {new DnLink(2, {54, 288, 502, 312}, kGrey, kLight, DN_TEXT_MEDIUM, 0,
                                             ConstGetTxtEmb(kTextReinstall)),
                                  new DnLink(3, {54, 312, 502, 336}, kGrey, kLight, DN_TEXT_MEDIUM, 0,
                                             ConstGetTxtEmb(kTextUninstall))});
    // The value for leaving without a choice, also used when the window could not be made and the
    // loop never runs.
    uint32_t answer = 3;
    // The window's own handle is watched, not whether any window is left:
    // a status window open behind it must not keep the loop running.
    while (window.windowMade && OsWindowGetHandle(&window) != nullptr) {
        if (OsWindowPump(true) == 0)
            break;
        if (window.choice >= 0) {
            answer = uint32_t(window.choice);
            break;
        }
    }
    // The dialog is a local object and its destructor does not release the window or controls, so
    // every way out of the loop has to pass through here.
    DnDialogDestroy(&window);
    return answer;
}

// ---- Tests ---------------------------------------------------------------------------------------

void DnSplashTestSetCalls(const DnSplashCalls* calls)
{
    // Only the pointer is kept, so the table has to stay alive until the calls are set again.
    g_calls = calls != nullptr ? calls : &kRealCalls;
}

void DnSplashTestGetView(DnSplashTestView* out)
{
    *out = {};
    if (g_window == nullptr)
        return;
    out->kind = g_window->Kind();
    out->state = g_window->state;
    out->bar = g_window->BarValue();
    out->sweep = g_window->SweepPosition();
    out->window = OsWindowGetHandle(g_window);
    g_window->WaitTimes(&out->waitBegin, &out->sweepBegin, &out->waitNow);
    out->failure = g_window->ShownFailure();
    out->panel = g_window->PanelText();
    // Limited to the progress window because ids 3 and 4 are buttons in the splash window.
    if (out->kind == 2) {
        if (DnControl* c = DnDialogFindControlById(g_window, kIdStatusText))
            out->status = c->Text();
        if (DnControl* c = DnDialogFindControlById(g_window, kIdRemaining))
            out->left = c->Text();
    }
}

void DnSplashTestSetObserver(void (*observer)())
{
    g_observer = observer;
}

const char16_t* DnSplashTestInstallFolder()
{
    // The live buffer, not a copy: its content changes with the next run or folder choice.
    return g_installFolder;
}
