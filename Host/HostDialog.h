// Message boxes. Stands for MessageBox. There is no desktop dialog here: a
// box writes its caption and text to standard error and returns a scripted
// answer (for tests) or the default answer of its button set.
#pragma once

#include "Host/HostTypes.h"
#include "Host/HostWindow.h"

// Button sets and answers, with the Windows values.
enum : uint32_t {
    HOST_MB_OK = 0x0,
    HOST_MB_OKCANCEL = 0x1,
    HOST_MB_ABORTRETRYIGNORE = 0x2,       // Abort, Retry, Ignore
    HOST_MB_YESNOCANCEL = 0x3,
    HOST_MB_YESNO = 0x4,
    HOST_MB_RETRYCANCEL = 0x5,
    HOST_MB_CANCELTRYCONTINUE = 0x6,      // Cancel, Try Again, Continue
    HOST_MB_ICONERROR = 0x10,
    HOST_MB_ICONQUESTION = 0x20,          // icons change nothing here
    HOST_MB_ICONWARNING = 0x30,
    HOST_MB_ICONINFORMATION = 0x40,
    HOST_MB_DEFBUTTON2 = 0x100,           // the second button is the default answer
    HOST_MB_DEFBUTTON3 = 0x200,           // the third button is the default answer
    HOST_MB_TASKMODAL = 0x2000,
    HOST_MB_SETFOREGROUND = 0x10000,

    HOST_IDOK = 1, HOST_IDCANCEL = 2, HOST_IDRETRY = 4, HOST_IDYES = 6, HOST_IDNO = 7,
    HOST_IDABORT = 3, HOST_IDIGNORE = 5,            // Abort, Retry, Ignore
    HOST_IDTRYAGAIN = 10, HOST_IDCONTINUE = 11,     // Cancel, Try Again, Continue
};

// Shows (logs) a box and returns the answer: the oldest scripted answer if
// any, else the default button of the set: the first (OK, Yes, Retry, Abort,
// Cancel) unless HOST_MB_DEFBUTTON2/3 names another. Any thread.
uint32_t HostMessageBox(const char* text, const char* caption, uint32_t type);
// Queues an answer for the next box (tests; up to 64 queued).
void HostMessageBoxScript(uint32_t answer);
// Number of boxes shown so far, and the text of the last one (tests; the
// text is a shared buffer, overwritten by the next box).
uint32_t HostMessageBoxCount();
const char* HostMessageBoxLastText();
// The caption of the last box (tests; a shared buffer like the text).
const char* HostMessageBoxLastCaption();

// ---- Modal dialogs ------------------------------------------------------------------------------
// Stand for DialogBoxParam with a dialog resource: a dialog has items
// (identified by number, 0 the dialog's own caption) whose texts the caller
// sets and reads, and a user whose actions arrive one at a time. Here the
// dialog is headless: each action is the oldest one a test queued with
// HostDialogScript; whenever none is queued the user presses the default button
// (OK) once, and cancels when asked again in the same dialog (nobody is
// there to type anything else). Every dialog shown is logged to standard
// error with its caption.

struct HostDialog;
typedef HostDialog* HHostDialog;

// Size of a dialog item's text and of an action's text, in characters.
constexpr uint32_t HOST_DIALOG_TEXT_CHARS = 260;

// The user's actions.
enum : uint32_t {
    HOST_DIALOG_OK = 1,       // the OK button (IDOK)
    HOST_DIALOG_CANCEL = 2,   // the Cancel button or the close box (IDCANCEL)
    HOST_DIALOG_TYPE = 3,     // typed text into the dialog's edit field (the action's text)
    HOST_DIALOG_SELECT = 4,   // picked a folder in the dialog's folder tree: its file-system
                              // path, empty for an item without one (the computer's drives)
};

// One action of the user.
struct HostDialogAction {
    uint32_t kind;                          // HOST_DIALOG_*
    char16_t text[HOST_DIALOG_TEXT_CHARS];  // terminated; empty for the buttons
    bool byUser;                            // false: the dialog's default, taken with nobody there
};

// Creates dialog resource number resource owned by owner (may be null);
// null when it cannot be made (a test switch). Start-up thread.
HHostDialog HostDialogCreate(HHostWnd owner, uint32_t resource);
// Destroys the dialog (null is ignored); its item texts stay readable for
// tests through HostDialogLastItemText.
void HostDialogDestroy(HHostDialog dialog);
// SetDlgItemText / SetWindowText of the dialog (item 0): text cut to
// HOST_DIALOG_TEXT_CHARS - 1 characters.
void HostDialogSetItemText(HHostDialog dialog, uint32_t item, const char16_t* text);
// GetDlgItemText: the item's text into out of n characters (n > 0), cut
// and terminated; empty for an item never set.
void HostDialogGetItemText(HHostDialog dialog, uint32_t item, char16_t* out, uint32_t n);
// Waits for the user's next action (see above) into action; with nobody
// there (no scripted action) the default button is pressed once, then the
// close box, both marked as not the user's.
void HostDialogNextAction(HHostDialog dialog, HostDialogAction* action);

// Tests: queues a user action (text may be null for the buttons; up to 64 queued).
void HostDialogScript(uint32_t kind, const char16_t* text);
// Tests: drops every queued action.
void HostDialogScriptClear();
// Tests: while on, HostDialogCreate fails.
void HostDialogSetCreateFailure(bool fail);
// Tests: the number of dialogs created so far, the resource of the last one
// and its item's text (empty for an item never set) as of its destruction
// or now.
uint32_t HostDialogCount();
uint32_t HostDialogLastResource();
void HostDialogLastItemText(uint32_t item, char16_t* out, uint32_t n);
