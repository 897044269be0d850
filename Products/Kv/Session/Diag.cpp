// The network diagnostic's dialog: a small modal window that lists the six
// tests with their state, runs them on the thread "Diag", lets the user
// cancel, and offers the report at the end.
//
// The dialog's texts live in a Host dialog record (headless: the user's
// actions are scripted there); its messages arrive on a window of its own,
// so the tests' thread, and a click on the button or the close box
// (WM_COMMAND IDCANCEL, WM_SYSCOMMAND SC_CLOSE), reach it the same way.
#include "Products/Kv/Session/Diag.h"

#include "Base/platform/OsShell.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Host/HostDesktop.h"
#include "Host/HostDialog.h"
#include "Host/HostThread.h"
#include "Products/Kv/Session/DiagInternal.h"

#include <atomic>
#include <mutex>

namespace {

constexpr const char* kClassName = "DiagDialog";
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kScClose = 0xF060;
// The dialog is built in memory: it has no resource number.
constexpr uint32_t kDialogResource = 0;

struct Dialog {
    HHostWnd wnd = nullptr;
    HHostDialog items = nullptr;
    DiagRunState run;
    HHostObject thread = nullptr;
    bool buttonEnabled = true;
    bool ended = false;
    intptr_t result = 0;
};

std::atomic<HHostWnd> g_window{nullptr};

Dialog* DialogOf(HHostWnd wnd)
{
    return reinterpret_cast<Dialog*>(HostGetWindowLongPtr(wnd, 0));
}

uint32_t StateOf(HHostWnd wnd)
{
    return static_cast<uint32_t>(HostGetWindowLongPtr(wnd, HOST_GWLP_USERDATA));
}

void SetState(Dialog* dialog, uint32_t state)
{
    static const char16_t* const kButton[] = {u"&Cancel", u"Canceling", u"&View results"};
    if (state > DIAG_STATE_FINISHED)
        return;
    HostSetWindowLongPtr(dialog->wnd, HOST_GWLP_USERDATA, static_cast<intptr_t>(state));
    HostDialogSetItemText(dialog->items, DIAG_ITEM_BUTTON, kButton[state]);
    dialog->buttonEnabled = state != DIAG_STATE_CANCELLING;
}

void EndDialog(Dialog* dialog, intptr_t result)
{
    dialog->ended = true;
    dialog->result = result;
}

void OnCancel(Dialog* dialog)
{
    switch (StateOf(dialog->wnd)) {
    case DIAG_STATE_RUNNING:
        dialog->run.cancelled.store(true);
        HostEventSet(dialog->run.cancel);
        SetState(dialog, DIAG_STATE_CANCELLING);
        break;
    case DIAG_STATE_FINISHED:
        EndDialog(dialog, 1);
        break;
    default:
        break;
    }
}

HostLResult DialogProc(HHostWnd wnd, uint32_t message, HostWParam wParam, HostLParam lParam)
{
    if (message == HOST_WM_CREATE) {
        const HostCreateStruct* create = reinterpret_cast<const HostCreateStruct*>(lParam);
        HostSetWindowLongPtr(wnd, 0, reinterpret_cast<intptr_t>(create->createParams));
        return 0;
    }
    Dialog* dialog = DialogOf(wnd);
    if (dialog == nullptr)
        return HostDefWindowProc(wnd, message, wParam, lParam);
    switch (message) {
    case kWmCommand:
        if (HostLoWord(wParam) == DIAG_ITEM_BUTTON)
            OnCancel(dialog);
        return 0;
    case HOST_WM_SYSCOMMAND:
        if ((wParam & 0xFFF0u) == kScClose)
            OnCancel(dialog);
        return 0;
    case HOST_WM_CLOSE:
        OnCancel(dialog);
        return 0;
    case DIAG_MSG_STATUS:
        if (wParam < DIAG_TEST_COUNT)
            HostDialogSetItemText(dialog->items, DIAG_ITEM_STATUS + static_cast<uint32_t>(wParam),
                                  lParam != 0 ? u"Complete" : u"Testing...");
        return 0;
    case DIAG_MSG_STATE:
        SetState(dialog, static_cast<uint32_t>(wParam));
        return 0;
    case DIAG_MSG_END:
        EndDialog(dialog, 0);
        return 0;
    default:
        return HostDefWindowProc(wnd, message, wParam, lParam);
    }
}

bool RegisterClassOnce()
{
    static const bool registered = [] {
        const HostWndClass cls = {kClassName, DialogProc, 0, 8};
        return HostRegisterClass(&cls) || HostGetLastError() == HOST_ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// The dialog's start: state 0, the labels, and the tests' thread.
void InitDialog(Dialog* dialog)
{
    HostDialogSetItemText(dialog->items, 0, PathGetProductName());
    SetState(dialog, DIAG_STATE_RUNNING);
    for (uint32_t i = 0; i < DIAG_TEST_COUNT; ++i)
        HostDialogSetItemText(dialog->items, DIAG_ITEM_LABEL + i, DiagTestLabel(i));
    dialog->thread = HostThreadCreate(DiagTestThread, &dialog->run, 0, 0, nullptr);
    if (dialog->thread == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "Diag: the test thread could not be started");
        EndDialog(dialog, 0);
        return;
    }
    HostThreadSetName(dialog->thread, "Diag");
}

// The dialog's end: cancels what still runs and waits for the tests' thread.
void DestroyDialog(Dialog* dialog)
{
    dialog->run.cancelled.store(true);
    HostEventSet(dialog->run.cancel);
    if (dialog->thread != nullptr) {
        HostWaitForSingle(dialog->thread, HOST_INFINITE);
        HostHandleClose(dialog->thread);
    }
    HostHandleClose(dialog->run.cancel);
}

// Once the button offers the report, the (headless) user answers: the
// button or the close box both end the dialog through IDCANCEL.
void AskUser(Dialog* dialog)
{
    // Typing or picking does nothing here; the headless user always ends
    // with a button once the script is used up.
    HostDialogAction action {};
    do
        HostDialogNextAction(dialog->items, &action);
    while (action.kind != HOST_DIALOG_OK && action.kind != HOST_DIALOG_CANCEL);
    HostPostMessage(dialog->wnd, kWmCommand, DIAG_ITEM_BUTTON, 0);
}

intptr_t RunModal(Dialog* dialog)
{
    bool asked = false;
    while (!dialog->ended) {
        if (!asked && dialog->buttonEnabled && StateOf(dialog->wnd) == DIAG_STATE_FINISHED) {
            AskUser(dialog);
            asked = true;
        }
        HostMsg msg {};
        const int32_t got = HostGetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            // A quit request ends the dialog; the message loop outside gets it again.
            OnCancel(dialog);
            DestroyDialog(dialog);
            HostPostQuitMessage(static_cast<int32_t>(msg.wParam));
            return 0;
        }
        if (got < 0)
            break;
        HostTranslateMessage(&msg);
        HostDispatchMessage(&msg);
    }
    DestroyDialog(dialog);
    return dialog->result;
}

} // namespace

void DiagPostResult(HHostWnd dialog, bool cancelled)
{
    if (cancelled)
        HostPostMessage(dialog, DIAG_MSG_END, 0, 0);
    else
        HostPostMessage(dialog, DIAG_MSG_STATE, DIAG_STATE_FINISHED, 0);
}

const char16_t* DiagGetLogFileName()
{
    return u"NetworkDiag.log";
}

HHostWnd DiagTestDialogWindow()
{
    return g_window.load();
}

void DiagRun(const char16_t* reportPath)
{
    ED_ASSERT(reportPath != nullptr);
    if (!RegisterClassOnce()) {
        LogMsg(LOG_LEVEL_WARNING, "Diag: the dialog class could not be registered");
        return;
    }
    const HHostWnd owner = HostGetForegroundWindow();
    Dialog dialog;
    dialog.run.cancel = HostEventCreate(true, false);
    ED_ASSERT(dialog.run.cancel != nullptr);
    uint32_t n = 0;
    for (; n + 1 < 260 && reportPath[n] != 0; ++n)
        dialog.run.reportPath[n] = reportPath[n];
    dialog.run.reportPath[n] = 0;
    dialog.items = HostDialogCreate(owner, kDialogResource);
    dialog.wnd = dialog.items == nullptr ? nullptr
                                         : HostCreateWindow(0, kClassName, "", 0, 0, 0, 190, 100, nullptr, &dialog);
    if (dialog.wnd == nullptr) {
        LogMsg(LOG_LEVEL_WARNING, "Diag: the dialog could not be made");
        HostDialogDestroy(dialog.items);
        HostHandleClose(dialog.run.cancel);
        return;
    }
    dialog.run.dialog = dialog.wnd;
    if (owner != nullptr)
        HostShowWindow(owner, HOST_SW_HIDE);
    g_window.store(dialog.wnd);
    InitDialog(&dialog);
    const intptr_t result = RunModal(&dialog);
    g_window.store(nullptr);
    HostDestroyWindow(dialog.wnd);
    HostDialogDestroy(dialog.items);
    if (result >= 1) {
        if (owner != nullptr)
            HostShowWindow(owner, HOST_SW_MINIMIZE);
        OsShellOpenW(reportPath);
    } else if (owner != nullptr) {
        HostShowWindow(owner, HOST_SW_SHOW);
    }
}
