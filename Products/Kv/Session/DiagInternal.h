// Internal to the network diagnostic: the report buffer, the command runner,
// the tests' thread and the seams its tests use.
#pragma once

#include "Base/rtl/Array.h"
#include "Host/HostSync.h"
#include "Host/HostTypes.h"
#include "Host/HostWindow.h"

#include <atomic>
#include <cstdint>

// The report: a growable text (reserved 64 KiB at the start) kept with a
// terminating 0, and the lock every writer takes.
struct DiagReport {
    HostCritSect lock;
    Array text;   // of char, terminated
};

// Prepares an empty report.
void DiagReportInit(DiagReport* report);
// Frees the report's text.
void DiagReportFree(DiagReport* report);
// Appends n bytes under the report's lock.
void DiagReportAppend(DiagReport* report, const char* bytes, uint32_t n);
// Appends formatted text under the report's lock.
void DiagReportPrintf(DiagReport* report, const char* format, ...);
// The report's text (terminated); stable only while no one appends.
const char* DiagReportText(const DiagReport* report);
// The report's length in bytes, without the terminator.
uint32_t DiagReportLength(const DiagReport* report);
// Writes the report to path with every "\n" as "\r\n" ("\r" and 0 bytes
// dropped); false (nothing written) when the file cannot be opened.
bool DiagReportWrite(const DiagReport* report, const char16_t* path);

// The outside programs the tests run.
enum DiagTool : uint32_t {
    DIAG_TOOL_ADDRESSES = 0,   // "ip": the adapters' settings
    DIAG_TOOL_SOCKETS = 1,     // "ss": the network connections
    DIAG_TOOL_ROUTE = 2,       // "tracepath": the route to a server
    DIAG_TOOL_COUNT = 3,
};

// Runs a tool with its arguments (null-terminated, without the program)
// and copies its output and error lines into the report: the command line,
// then the lines, then a line for a failure, a non-zero exit code or a
// missing program. Ends the program (and what it started) when cancel is
// set. Blocks until the program and its readers have ended.
void DiagExec(DiagTool tool, const char* const* arguments, DiagReport* report, HHostObject cancel);

// What one run of the tests shares with its dialog.
struct DiagRunState {
    HHostWnd dialog;                // gets the progress and result messages
    char16_t reportPath[260];
    std::atomic<bool> cancelled{false};
    HHostObject cancel = nullptr;   // manual-reset, stays set once set
};

// The thread "Diag": runs the six tests, writes the report and tells the dialog.
uint32_t DiagTestThread(void* state);

// The number of tests and their labels.
constexpr uint32_t DIAG_TEST_COUNT = 6;
// The label of test index (< DIAG_TEST_COUNT) shown in the dialog.
const char16_t* DiagTestLabel(uint32_t index);

// Dialog messages (posted by the tests' thread).
enum : uint32_t {
    DIAG_MSG_END = HOST_WM_APP,          // the run was cancelled: end the dialog with 0
    DIAG_MSG_STATUS = HOST_WM_APP + 1,   // wParam test index, lParam 0 testing, 1 complete
    DIAG_MSG_STATE = HOST_WM_APP + 2,    // wParam the dialog's new state
};
// Dialog states (kept in the dialog window's user word).
enum : uint32_t {
    DIAG_STATE_RUNNING = 0,
    DIAG_STATE_CANCELLING = 1,
    DIAG_STATE_FINISHED = 2,
};
// Dialog item ids: the button, the labels (+ index) and the states (+ index).
enum : uint32_t {
    DIAG_ITEM_BUTTON = 2,   // IDCANCEL
    DIAG_ITEM_LABEL = 2000,
    DIAG_ITEM_STATUS = 3000,
};

// The run's end notice to its dialog: DIAG_MSG_END when cancelled, else
// DIAG_MSG_STATE with DIAG_STATE_FINISHED.
void DiagPostResult(HHostWnd dialog, bool cancelled);

// ---- Seams for tests -----------------------------------------------------------------

// Makes tool run program (an absolute path) instead of the one found on
// PATH; null restores the search.
void DiagTestSetTool(DiagTool tool, const char* program);
// Replaces the server host names: the web test's, the three of the TCP
// test and the route trace's (null restores the game's own).
void DiagTestSetHosts(const char16_t* web, const char16_t* const* tcp, const char16_t* route);
// Replaces the TCP test's two ports (6112 and 80); 0 restores a port.
void DiagTestSetTcpPorts(uint32_t first, uint32_t second);
// The dialog window of the run in progress, null when none.
HHostWnd DiagTestDialogWindow();
