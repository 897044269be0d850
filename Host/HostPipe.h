// Anonymous pipes and child processes with redirected standard handles.
// Stands for CreatePipe, ReadFile on a pipe's read end, CloseHandle of a
// pipe end, CreateProcess with STARTF_USESTDHANDLES (suspended, then
// resumed, with a hidden window), the process handle (a waitable object
// that is signalled when the process ends), TerminateProcess and
// GetExitCodeProcess; and for the search of a program by name that
// SearchPath does.
//
// Differences from Windows: the program is started from an argument vector
// by posix_spawn, never through a shell; it starts running at once (there is
// nothing to resume). It runs in a process group of its own, and
// terminating it ends the whole group, so the programs it started itself
// stop with it and let go of the pipes. The search never looks in the
// current folder nor in this program's folder, unlike SearchPath.
#pragma once

#include "Host/HostThread.h"   // HOST_STILL_ACTIVE
#include "Host/HostTypes.h"

#include <cstddef>

// One end of a pipe.
struct HostPipeEnd;
typedef HostPipeEnd* HHostPipe;

// Errors of the pipe reads, with the Windows values.
enum : uint32_t {
    HOST_ERROR_BROKEN_PIPE = 109,   // the pipe's write ends are all closed (end of data)
};

// CreatePipe: a one-way pipe; true with its two ends (closed with
// HostPipeClose), false with the last error. Any thread.
bool HostPipeCreate(HHostPipe* readEnd, HHostPipe* writeEnd);
// ReadFile on a read end: blocks until bytes arrive; true with 1..size
// bytes in *read, false with HOST_ERROR_BROKEN_PIPE once every write end
// (this process's and the child's) is closed and the data is read.
bool HostPipeRead(HHostPipe readEnd, void* buffer, uint32_t size, uint32_t* read);
// WriteFile on a write end: all bytes, true when they were written.
bool HostPipeWrite(HHostPipe writeEnd, const void* data, uint32_t size);
// CloseHandle of a pipe end (null is ignored).
void HostPipeClose(HHostPipe end);

// CreateProcess: starts program (a UTF-8 path) with argv (null-terminated;
// argv[0] is the name the program sees) and the pipe ends as its standard
// input, output and error (a null end: the null device). Returns the
// process object, which HostWaitForSingle/HostWaitForMultiple wait on and
// HostHandleClose closes, or null with the last error
// (HOST_ERROR_FILE_NOT_FOUND, HOST_ERROR_ACCESS_DENIED, HOST_ERROR_GEN_FAILURE).
// The caller closes its copies of the child's ends afterwards. Any thread.
HHostObject HostChildStart(const char* program, const char* const* argv, HHostPipe input, HHostPipe output,
                           HHostPipe error);
// TerminateProcess: ends the process and every process of its group with
// exitCode as the reported code; false when it had already ended.
bool HostChildTerminate(HHostObject process, uint32_t exitCode);
// GetExitCodeProcess: HOST_STILL_ACTIVE while it runs, then its exit code
// (128 + signal number when a signal ended it, the terminate call's code
// when it was terminated). False for a handle that is no process.
bool HostChildGetExitCode(HHostObject process, uint32_t* exitCode);
// The process id (0 for a handle that is no process).
uint32_t HostChildId(HHostObject process);

// Finds a program: a name with a '/' must be an absolute path of an
// executable file; a plain name is looked for in the absolute folders of
// PATH, skipping empty, relative and "." entries and this program's own
// folder. True with the absolute path in out (n bytes); false when nothing
// is found or the path does not fit.
bool HostFindProgram(const char* name, char* out, size_t n);
