// Assertions and crash reports.
//
// Every public function checks its arguments and invariants with EdAssert.
// A failed check writes the crash report (appended to "Veyranth.log" in the
// application folder), shows the crash dialog and ends the process with exit
// code 1. EdAssert is for programming errors only: data from outside the
// process is validated before it can reach an assertion.
#pragma once

#include <cstdint>

// Never returns. expression: the failed check's text (may be empty); file:
// the source file's base name (null becomes "EdError"); line: its line.
[[noreturn]] void EdAssert(const char* expression, const char* file, int line);

// Checks a condition; on failure asserts with the condition's text and the
// real source file and line.
#define ED_ASSERT(cond) \
    ((cond) ? (void)0 : EdAssert(#cond, __FILE_NAME__, __LINE__))
// The same with a message in place of the condition's text.
#define ED_ASSERT_MSG(cond, msg) \
    ((cond) ? (void)0 : EdAssert((msg), __FILE_NAME__, __LINE__))
// An unconditional failure.
#define ED_FAIL(msg) EdAssert((msg), __FILE_NAME__, __LINE__)

struct List;
struct HostContext;
struct HostExceptionRecord;

// Report size: the text of one crash report holds at most this many bytes.
constexpr uint32_t ED_REPORT_TEXT_SIZE = 0x80000;
// Number of crash dialog texts.
constexpr uint32_t ED_DIALOG_TEXT_COUNT = 10;

// Shows the crash dialog once a report is written: executable file name,
// failure kind ("Assertion" or "Exception"), source file, line, size of the
// report buffer (ED_REPORT_TEXT_SIZE) and the report text (the dialog may
// use the end of the buffer for its own records). Returns when it closes.
typedef void (*EdCrashDialogHook)(const char* exeName, const char* kind, const char* file, int line,
                                  uint32_t bufferSize, char* report);

// Appends a "Check Deadlock" report about every thread of the list (a List
// of ThreadRec, Base/platform/ExeThread.h) to the report log file; the
// threads are suspended while their registers are read. The caller must not
// be one of them (it is reported from its own registers if it is) and holds
// the lock of the list. Returns normally.
void EdCheckDeadlock(List* threads);
// Adds a titled text block to every later crash report. Not locked: modules
// call it on their own thread during set-up. Neither may be null.
void EdReportSection(const char* title, const char* text);
// Replaces crash dialog text index (0-9; higher indices are ignored) with a
// copy of text (cut at 511 bytes).
void EdSetDialogText(uint32_t index, const char* text);
// The crash dialog text of index (0-9), or "" for other indices.
const char* EdGetDialogText(uint32_t index);
// Sets the hook that shows the crash dialog (null: no dialog is shown).
void EdSetCrashDialogHook(EdCrashDialogHook hook);
// The application flag shown as "Flags" in reports (0 until set).
void EdSetAppFlag(uint32_t flag);
// Installs the process-wide handler of processor faults (done by a static
// initialiser before main; calling it again does nothing).
void EdInstallExceptionFilter();
// Writes the exception report of any exception, a breakpoint included (the
// process-wide filter steps over breakpoints instead), and returns the filter
// result that ends the process with exit code 1.
int32_t EdReportException(const HostExceptionRecord* record, HostContext* context);
