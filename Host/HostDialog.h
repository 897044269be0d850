// Message boxes. Stands for MessageBox. There is no desktop dialog here: a
// box writes its caption and text to standard error and returns a scripted
// answer (for tests) or the default answer of its button set.
#pragma once

#include "Host/HostTypes.h"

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
