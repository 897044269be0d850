// The crash dialog: shown once a crash report is written, it explains the
// failure, shows the report on request, takes the user's notes and mails the
// report (EdMail.h) with a countdown on the send button. Closing it, sent or
// not, lets the crash path go on. Hook it into the report path with
// EdSetCrashDialogHook(EdCrashDialog).
//
// The dialog is a headless Host dialog (Host/HostDialog.h): the user's
// actions are HOST_DIALOG_OK (the send button), HOST_DIALOG_CANCEL (the
// don't-send button or the close box), HOST_DIALOG_TYPE (text typed into
// the notes box) and the two below. While a send runs, the dialog waits for
// its outcome and asks for the next action only once it is known, unless a
// test scripted an action for the countdown (EdCrashDialogScriptCountdown).
#pragma once

#include <cstdint>

// The crash dialog's control ids.
enum : uint32_t {
    ED_DIALOG_ID_SEND = 1,
    ED_DIALOG_ID_DONT_SEND = 2,
    ED_DIALOG_ID_TEXT1 = 1000,
    ED_DIALOG_ID_TEXT2 = 1001,
    ED_DIALOG_ID_NOTES_LABEL = 1002,
    ED_DIALOG_ID_REPORT = 1003,
    ED_DIALOG_ID_NOTES = 1004,
    ED_DIALOG_ID_REPLY_CHECK = 1005,
    ED_DIALOG_ID_DETAILS = 1006,
};

// User actions of this dialog beyond the Host's.
enum : uint32_t {
    ED_DIALOG_ACTION_DETAILS = 16,   // pressed the details button
    ED_DIALOG_ACTION_CHECK = 17,     // clicked the reply-address check box
};

// The dialog as it was when it closed (tests).
struct EdCrashDialogView {
    int32_t y, height;           // the dialog's top and height in dialog units
    bool shown[9];               // per control, in template order (see EdCrashDialogControlIndex)
    bool checked;                // the reply-address check box
    bool checkEnabled, notesEnabled;
    uint32_t sendAttempts;
    bool mailerRunning;          // a mailer thread was still running when it closed
};

// Shows the crash dialog modally and returns when it closes: executable file
// name (the caption and message-box title), failure kind, source file, line,
// size of the report buffer and the report text in it (the buffer's end may
// take the mail job record). Same signature as EdCrashDialogHook.
void EdCrashDialog(const char* exeName, const char* kind, const char* file, int line, uint32_t bufferSize,
                   char* report);
// Tests: the action (HOST_DIALOG_OK or HOST_DIALOG_CANCEL) the user takes
// once the next countdown shows; 0 leaves the dialog alone until the send ends.
void EdCrashDialogScriptCountdown(uint32_t action);
// Tests: the last dialog as it closed.
EdCrashDialogView EdCrashDialogLastView();
// The index of control id in the template order (0-8), or -1.
int32_t EdCrashDialogControlIndex(uint32_t id);
