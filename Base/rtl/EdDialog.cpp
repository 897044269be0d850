// The crash dialog (see EdDialog.h).
//
// The dialog is laid out from an in-memory template (no resource), so it
// works when the program's own interface is what failed. Its 50 ms timer is
// a wait on the mailer thread with a 50 ms time-out on the Host clock.
// There is no window service that finds the game's window by class here, so
// the dialog has no owner and the game window is not demoted; the report
// box's fixed-pitch font needs a GDI that is absent, so it is skipped, as
// when "Gdi32.dll" cannot be loaded.
#include "Base/rtl/EdDialog.h"

#include "Base/rtl/Ed.h"
#include "Base/rtl/EdMail.h"
#include "Base/rtl/Str.h"
#include "Host/HostClock.h"
#include "Host/HostDialog.h"
#include "Host/HostInput.h"
#include "Host/HostSync.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t kControlCount = 9;
constexpr uint32_t kTimerMs = 50;
constexpr uint32_t kNotesChars = 512;
constexpr uint32_t kCountdownText = 8;
constexpr uint32_t kSentText = 6;
constexpr uint32_t kFailedText = 7;
constexpr uint32_t kNoText = ~0u;

// One control of the template (dialog units); text: a dialog text index.
struct Control {
    uint32_t id;
    int32_t x, y, width, height;
    uint32_t text;
};

constexpr Control kControls[kControlCount] = {
    {ED_DIALOG_ID_TEXT1, 10, 3, 399, 24, 2},
    {ED_DIALOG_ID_TEXT2, 10, 30, 399, 16, 3},
    {ED_DIALOG_ID_DETAILS, 10, 49, 66, 14, 9},
    {ED_DIALOG_ID_SEND, 212, 49, 120, 14, 0},
    {ED_DIALOG_ID_DONT_SEND, 339, 49, 70, 14, 1},
    {ED_DIALOG_ID_REPLY_CHECK, 212, 64, 185, 10, 5},
    {ED_DIALOG_ID_NOTES_LABEL, 10, 73, 399, 8, 4},
    {ED_DIALOG_ID_NOTES, 10, 84, 399, 33, kNoText},
    {ED_DIALOG_ID_REPORT, 10, 121, 399, 126, kNoText},
};
constexpr int32_t kDialogHeight = 122;

std::atomic<uint32_t> gCountdownAction {0};
EdCrashDialogView gLastView;

// The dialog state, on the stack of the crash path.
struct DialogState {
    uint32_t attempts;
    HHostObject mailer;
    uint64_t deadline;
    uint32_t shownSeconds;
    const char* kind;
    const char* file;
    int line;
    uint32_t bufferSize;
    char* report;
    const char* exeName;

    HHostDialog dialog;
    bool timer;
    bool ended;
    EdCrashDialogView view;
};

int32_t Index(uint32_t id)
{
    for (uint32_t i = 0; i < kControlCount; ++i)
        if (kControls[i].id == id)
            return static_cast<int32_t>(i);
    return -1;
}

void Show(DialogState* d, uint32_t id, bool shown)
{
    d->view.shown[Index(id)] = shown;
}

bool Shown(const DialogState* d, uint32_t id)
{
    return d->view.shown[Index(id)];
}

void SetText(DialogState* d, uint32_t item, const char* narrow)
{
    char16_t wide[HOST_DIALOG_TEXT_CHARS];
    HostTextToWide(wide, HOST_DIALOG_TEXT_CHARS, narrow, HOST_CP_ACP);
    HostDialogSetItemText(d->dialog, item, wide);
}

void Message(const DialogState* d, uint32_t text)
{
    HostMessageBox(EdGetDialogText(text), d->exeName, HOST_MB_OK | HOST_MB_TASKMODAL);
}

// Text 8 with the seconds in place of its "%u" (only that one is filled, so
// a replaced text cannot make the formatter read what is not there).
void CountdownText(char* out, uint32_t size, uint32_t seconds)
{
    const char* format = EdGetDialogText(kCountdownText);
    const char* mark = std::strstr(format, "%u");
    if (mark == nullptr) {
        StrCopy(out, format, size);
        return;
    }
    char number[16];
    StrPrintf(number, sizeof number, "%u", seconds);
    const uint32_t before = static_cast<uint32_t>(mark - format);
    StrCopy(out, format, before + 1 < size ? before + 1 : size);
    StrCat(out, number, size);
    StrCat(out, mark + 2, size);
}

void UpdateCountdown(DialogState* d)
{
    const uint64_t now = HostGetTickCount64();
    const uint32_t seconds = now < d->deadline ? static_cast<uint32_t>((d->deadline - now) / 1000) : 0;
    if (seconds == d->shownSeconds)
        return;
    d->shownSeconds = seconds;
    char text[600];
    CountdownText(text, sizeof text, seconds);
    SetText(d, ED_DIALOG_ID_SEND, text);
}

// The notes as typed (ANSI text in the box), as UTF-8.
void ReadNotes(const DialogState* d, char* utf8, uint32_t size)
{
    char16_t typed[HOST_DIALOG_TEXT_CHARS];
    HostDialogGetItemText(d->dialog, ED_DIALOG_ID_NOTES, typed, HOST_DIALOG_TEXT_CHARS);
    char ansi[ED_MAIL_NOTES_BYTES];
    HostTextToNarrow(ansi, sizeof ansi, typed, HOST_CP_ACP);
    char16_t wide[kNotesChars];
    HostTextToWide(wide, kNotesChars, ansi, HOST_CP_ACP);
    HostTextToNarrow(utf8, static_cast<int32_t>(size), wide, HOST_CP_UTF8);
}

// Starts the one send a dialog may make; false when it was made already.
bool StartSend(DialogState* d)
{
    if (d->attempts != 0)
        return false;
    if (d->mailer != nullptr) {
        EdMailCancel(d->mailer);
        d->mailer = nullptr;
    }
    ++d->attempts;
    if (d->attempts == 1)
        d->timer = true;
    Show(d, ED_DIALOG_ID_REPLY_CHECK, false);
    Show(d, ED_DIALOG_ID_DONT_SEND, false);
    const bool include = d->view.checked;
    d->view.checkEnabled = false;
    char notes[ED_MAIL_NOTES_BYTES];
    ReadNotes(d, notes, sizeof notes);
    d->view.notesEnabled = false;
    d->mailer = EdMailReport(d->exeName, EdGetMailSettings().relay, d->kind, d->file, d->line, notes, d->bufferSize,
                             d->report, false, include);
    d->deadline = HostGetTickCount64() + ED_MAIL_TIMEOUT_MS;
    d->shownSeconds = ~0u;
    UpdateCountdown(d);
    return true;
}

void Fail(DialogState* d)
{
    if (StartSend(d))
        return;
    d->timer = false;
    Show(d, ED_DIALOG_ID_SEND, false);
    Message(d, kFailedText);
}

void OnTimer(DialogState* d)
{
    UpdateCountdown(d);
    uint32_t code = HOST_STILL_ACTIVE;
    if (d->mailer != nullptr && !HostThreadGetExitCode(d->mailer, &code))
        code = 1;
    if (code == 0) {
        Message(d, kSentText);
        d->ended = true;
    } else if (code != HOST_STILL_ACTIVE || d->mailer == nullptr || HostGetTickCount64() >= d->deadline) {
        Fail(d);
    }
}

void ShowDetails(DialogState* d)
{
    const Control& notes = kControls[Index(ED_DIALOG_ID_NOTES)];
    const Control& report = kControls[Index(ED_DIALOG_ID_REPORT)];
    const int32_t grow = (report.y + report.height) - (notes.y + notes.height);
    d->view.y -= grow / 2;
    d->view.height += grow;
    Show(d, ED_DIALOG_ID_DETAILS, false);
    Show(d, ED_DIALOG_ID_REPORT, true);
}

void OnAction(DialogState* d, const HostDialogAction& action)
{
    switch (action.kind) {
    case HOST_DIALOG_OK:
        if (!Shown(d, ED_DIALOG_ID_SEND))
            break;
        // The report holds stack and memory bytes: it leaves the machine
        // only when a user pressed send, never on the dialog's default.
        if (!action.byUser) {
            d->ended = true;
            break;
        }
        if (d->mailer == nullptr && !d->timer)
            StartSend(d);
        else
            d->ended = true;
        break;
    case HOST_DIALOG_CANCEL:
        d->ended = true;
        break;
    case HOST_DIALOG_TYPE:
        if (d->view.notesEnabled) {
            char16_t notes[HOST_DIALOG_TEXT_CHARS];
            StrCopyW(notes, action.text, kNotesChars < HOST_DIALOG_TEXT_CHARS ? kNotesChars : HOST_DIALOG_TEXT_CHARS);
            HostDialogSetItemText(d->dialog, ED_DIALOG_ID_NOTES, notes);
        }
        break;
    case ED_DIALOG_ACTION_DETAILS:
        if (Shown(d, ED_DIALOG_ID_DETAILS))
            ShowDetails(d);
        break;
    case ED_DIALOG_ACTION_CHECK:
        if (Shown(d, ED_DIALOG_ID_REPLY_CHECK) && d->view.checkEnabled)
            d->view.checked = !d->view.checked;
        break;
    default:
        break;
    }
}

void Init(DialogState* d)
{
    SetText(d, 0, d->exeName);
    SetText(d, ED_DIALOG_ID_REPORT, d->report);
    for (const Control& c : kControls)
        if (c.text != kNoText)
            SetText(d, c.id, EdGetDialogText(c.text));
    d->view.y = 0;
    d->view.height = kDialogHeight;
    for (bool& shown : d->view.shown)
        shown = true;
    Show(d, ED_DIALOG_ID_REPORT, false);
    d->view.checked = true;
    d->view.checkEnabled = true;
    d->view.notesEnabled = true;
}

// One pass of the running timer: the countdown's scripted action, if any,
// then one tick.
void TimerPass(DialogState* d)
{
    const uint32_t scripted = gCountdownAction.exchange(0);
    if (scripted != 0) {
        HostDialogAction action = {};
        action.kind = scripted;
        action.byUser = true;
        OnAction(d, action);
        if (d->ended)
            return;
    }
    if (d->mailer != nullptr)
        HostWaitForSingle(d->mailer, kTimerMs);
    else
        HostSleep(kTimerMs);
    OnTimer(d);
}

} // namespace

void EdCrashDialog(const char* exeName, const char* kind, const char* file, int line, uint32_t bufferSize,
                   char* report)
{
    DialogState d = {};
    d.exeName = exeName != nullptr ? exeName : "";
    d.kind = kind != nullptr ? kind : "";
    d.file = file != nullptr ? file : "";
    d.line = line;
    d.bufferSize = bufferSize;
    d.report = report;
    if (report == nullptr)
        return;
    d.dialog = HostDialogCreate(nullptr, 0);
    if (d.dialog == nullptr)
        return;
    HostShowCursor(true);
    Init(&d);
    while (!d.ended) {
        if (d.timer) {
            TimerPass(&d);
            continue;
        }
        HostDialogAction action;
        HostDialogNextAction(d.dialog, &action);
        OnAction(&d, action);
    }
    d.view.sendAttempts = d.attempts;
    uint32_t code = 0;
    d.view.mailerRunning = d.mailer != nullptr && HostThreadGetExitCode(d.mailer, &code) && code == HOST_STILL_ACTIVE;
    if (d.mailer != nullptr)
        EdMailCancel(d.mailer);
    HostDialogDestroy(d.dialog);
    gLastView = d.view;
}

void EdCrashDialogScriptCountdown(uint32_t action)
{
    gCountdownAction.store(action);
}

EdCrashDialogView EdCrashDialogLastView()
{
    return gLastView;
}

int32_t EdCrashDialogControlIndex(uint32_t id)
{
    return Index(id);
}
