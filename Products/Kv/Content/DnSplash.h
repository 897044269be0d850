// DnSplash: the start-up update driver and its windows. Before the game
// interface exists the driver waits for the file servers, compares the build
// they announce with its own, fetches and hands over a new executable when
// they differ (always in install mode, into the folder the user confirms),
// optionally imports the archive from the install discs, and fetches the
// start-up manifest. Meanwhile it shows the large splash window (install
// mode) or the small progress window. The "currently installed" choice
// window is here too.
//
// Everything runs on the thread that calls DnUpdateRun (the main context's,
// before the interface exists); the fetch client is polled every 10 ms.
#pragma once

#include "Base/platform/OsWindow.h"

#include <cstdint>

// Runs the start-up update: 1 to go on starting the client (the status
// window stays until DnSplashClose), 0 to end it. installMode: the program
// does not run from its installed location; imageSwitch: the image switch
// (manifest 0 with every dependency record, and 0 once it is fetched);
// update: the update or repair switch (disc import); image: non-null makes
// the handed-over executable start with the image switch.
uint32_t DnUpdateRun(uint32_t installMode, uint32_t imageSwitch, uint32_t update, const void* image);
// Destroys the current status window, if any.
void DnSplashClose();
// Why the last DnUpdateRun returned 0 on a failure (FcApi.h's
// FC_FAILURE_*): headless, the failure or retried failure it ended on; on
// a desktop, the cause of the failure panel or notice shown when the user
// ended it. FC_FAILURE_NONE when it went on or ended otherwise (a new
// executable started, the window closed while no failure was shown).
uint32_t DnUpdateFailure();
// The modal choice window for path: 0 run (or patch), 1 reinstall, 2
// uninstall, 3 when the window was closed. noRunChoice hides the run link;
// cafe turns it into the patch link.
uint32_t DnSplashAskInstalled(const char16_t* path, uint32_t noRunChoice, uint32_t cafe);
// Hands over the new executable of the root file (the program followed by
// its signature): installed and started into "<install folder>/Kv" in
// install mode, else started by the self-patch. 1 when the new program was
// started (the caller ends the process), 0 otherwise: the root file does not
// open, or its signature is refused (logged; nothing written or started).
uint32_t DnUpdateApplyExecutable(uint32_t rootFileId, const void* image);
// The progress window's texts (DN_PROGRESS_TEXT_CHARS each): the status
// line of the phase (DN_PHASE_*; empty for a phase without one) with the
// bytes and rate while downloading, and the files remaining (empty for -1).
constexpr uint32_t DN_PROGRESS_TEXT_CHARS = 64;
void DnSplashProgressTexts(uint32_t phase, uint32_t bytes, uint32_t rate, int32_t remaining, char* status,
                           char* left);
// The connecting bar's value (0..4096) after elapsedMs of waiting for the
// servers: fast at first, ever slower.
uint32_t DnSplashConnectingBar(uint32_t elapsedMs);

// ---- Tests ---------------------------------------------------------------------------------------

// The calls that leave the process or ask the user outside the windows.
struct DnSplashCalls {
    bool (*patchRun)(const void* data, uint32_t size, const char16_t* target, bool image);
    uint32_t (*installClient)(const void* data, uint32_t size, const char16_t* target, bool image);
    void (*getInstallPath)(uint32_t n, char16_t* out);
    void (*getDefaultFolder)(uint32_t n, char16_t* out);
    uint32_t (*browseFolder)(uint32_t n, char16_t* path);
    uint32_t (*checkFolder)(HHostWnd owner, uint32_t n, char16_t* path);
    uint32_t (*import)();
    // Whether a user can answer the windows (OsWindowUserPresent): without
    // one a failure ends the start-up instead of waiting for OK.
    bool (*userPresent)();
};
// Replaces those calls (null: the real ones again).
void DnSplashTestSetCalls(const DnSplashCalls* calls);
// The status window as the tests see it: kind 0 none, 1 splash, 2
// progress; its state; the last bar value (splash) and the sweep position
// (splash, 0 before the sweep).
struct DnSplashTestView {
    uint32_t kind;
    uint32_t state;
    uint32_t bar;
    uint32_t sweep;
    HHostWnd window;
    uint32_t waitBegin;   // splash: when the connection wait began, the sweep began, and the
    uint32_t sweepBegin;  // time of the last connection wait (ms; 0 = not yet)
    uint32_t waitNow;
    const char* status;   // the progress window's status line (null otherwise)
    const char* left;     // its files remaining
    uint32_t failure;     // the cause (FC_FAILURE_*) of the failure panel or notice shown, 0 without
    const char* panel;    // that panel's text (null without)
};
void DnSplashTestGetView(DnSplashTestView* out);
// Called by the driver after each window update (null: none).
void DnSplashTestSetObserver(void (*observer)());
// The install folder the driver uses.
const char16_t* DnSplashTestInstallFolder();
