// Starting programs. Stands for CreateProcessW with no inherited handles, no
// creation flags, the caller's environment and folder, followed by closing
// the process and thread handles; and for the executable bit a downloaded
// program file needs (Windows runs any ".exe" the user may read).
//
// The program is started from an argument vector by posix_spawn, never
// through a shell, so no character of an argument is interpreted. None of
// the process's descriptors beyond standard input, output and error reach
// the new program. The new process is not waited for; a test may wait for
// it with HostWaitProcess.
//
// Differences from Windows: arguments are passed as a vector, not as one
// command line that the program splits again; a program that cannot be
// executed is reported by the call (as CreateProcess does) with
// HOST_ERROR_FILE_NOT_FOUND, HOST_ERROR_ACCESS_DENIED or
// HOST_ERROR_GEN_FAILURE.
#pragma once

#include "Host/HostFs.h"
#include "Host/HostTypes.h"

// CreateProcessW: starts program (a UTF-8 path) with argv (null-terminated;
// argv[0] is the name the program sees). True when it was started, with its
// process id in *pid when pid is not null; false with the last error.
// Thread-safe; returns once the program has been executed.
bool HostCreateProcess(const char* program, const char* const* argv, uint32_t* pid);
// The same, handing the new program secret (not empty) through a pipe it
// inherits as descriptor 3, named by the variable HOST_SECRET_FD_VARIABLE
// of its environment (HostTakeInheritedSecret reads it), never on its
// command line. The pipe is filled and closed before the program starts.
bool HostCreateProcessWithSecret(const char* program, const char* const* argv, uint32_t* pid,
                                 const char16_t* secret);
// Tests: waits up to timeoutMs (real time) for a process started by this
// process to end; true with its exit code (128 + signal number when a signal
// ended it), false when it is still running or unknown.
bool HostWaitProcess(uint32_t pid, uint32_t timeoutMs, uint32_t* exitCode);
// Lets the file's owner (and whoever may read it) execute it: the execute
// bits follow the read bits; write bits are not changed. Only a regular
// file at path itself is changed: a symbolic link there is not followed (5).
// False with the last error when the file cannot be changed.
bool HostSetExecutable(const char16_t* path);
