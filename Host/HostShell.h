// Shell execution. Stands for ShellExecuteA / ShellExecuteW with the verb
// "open", no parameters, no folder and the default show mode.
//
// Here "open" starts the desktop's opener ("xdg-open", found on PATH) with
// the address or file as its one and only argument, by fork and exec (never
// through a shell, so no character of the address is interpreted). The
// opener runs detached (its own session, standard input from /dev/null, none
// of the process's other descriptors); the call returns once it has started.
//
// Differences from Windows: only the verb "open" (or null, the default verb)
// is known; a file that does not exist is reported at once, but an address
// the opener cannot handle is not (it fails on its own). A relative path
// starting with "-" is passed as "./-..." so that it is not read as an option.
// Tests can record the calls instead of running anything.
#pragma once

#include "Host/HostTypes.h"

// Results with the Windows values: greater than 32 is success.
enum : uint32_t {
    HOST_SHELL_ERROR_OOM = 0,             // out of resources (no process could be made)
    HOST_SHELL_ERROR_FILE_NOT_FOUND = 2,  // the file does not exist
    HOST_SHELL_ERROR_NOASSOC = 31,        // unknown verb, or no opener to run
    HOST_SHELL_ERROR_LAST = 32,           // every result up to this one is a failure
    HOST_SHELL_SUCCESS = 42,
};

// ShellExecuteA(null, verb, file, null, null, SW_SHOWDEFAULT): file is 8-bit
// text (UTF-8). Thread-safe; blocks only until the opener has started.
uint32_t HostShellExecute(const char* verb, const char* file);
// ShellExecuteW: the same for UTF-16 text (converted to UTF-8; a lone
// surrogate becomes U+FFFD).
uint32_t HostShellExecuteW(const char16_t* verb, const char16_t* file);

// Tests: runs program (a path, or a name looked up on PATH) in place of
// "xdg-open"; null restores it.
void HostShellSetProgram(const char* program);
// Tests: with on, every call is recorded (and answers HOST_SHELL_SUCCESS)
// instead of starting anything; switching clears the record.
void HostShellRecord(bool on);
// Tests: the number of recorded calls.
uint32_t HostShellRecordedCount();
// Tests: recorded call index: its verb and file as UTF-8 (valid until the
// record is cleared) and whether it came through the wide function. False
// when there is no such call. Any output pointer may be null.
bool HostShellRecordedCall(uint32_t index, const char** verb, const char** file, bool* wide);
