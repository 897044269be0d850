// Named threads and the application folder.
//
// Every thread the client starts for its own work has a ThreadRec in one
// process-wide list (guarded by the thread lock), so that crash reports and
// the deadlock check can name and inspect every thread. The same module
// keeps the application folder, where logs, crash reports and the crash
// dump are written.
#pragma once

#include <cstdint>

#include "Base/rtl/List.h"
#include "Host/HostTypes.h"

struct ThreadRec;

// A thread's procedure: called with its record (the caller's argument is
// rec->data); its result is the thread's exit code.
typedef uint32_t (*ThreadProc)(ThreadRec* rec);

// Length of a thread name in UTF-16 characters, terminator included.
constexpr uint32_t THREAD_NAME_CHARS = 16;
// Length of the application folder in UTF-16 characters, terminator included.
constexpr uint32_t EXE_APP_FOLDER_CHARS = 260;

// One started thread, linked into the thread list while it runs. The link
// is the first member (link offset 0).
struct ThreadRec {
    ListNode link;
    ThreadProc proc;
    HHostObject handle;
    void* data;
    int32_t id;                          // -1 until known
    char16_t name[THREAD_NAME_CHARS];    // always terminated; longer names are cut
};

// Starts a named thread running proc with a new record (rec->data = data;
// name cut to 15 characters and shown to the OS) and returns its handle,
// which the caller closes (the record keeps a handle of its own). The
// record is in the thread list (OsWatchdog.h) from before the thread runs
// until its procedure has returned; the executive counts the thread as
// started and running meanwhile. A thread that cannot be started is logged
// and asserted. proc and name must not be null.
HHostObject ThreadCreate(ThreadProc proc, void* data, const char16_t* name);

// Sets the application folder when none is set yet (copied, 259 characters
// at most) and creates it with its parents; later calls do nothing. path
// must not be null.
void ExeSetAppFolder(const char16_t* path);
// Copies the application folder (without a trailing separator) into out of
// length characters, always terminated; when none is set yet the
// executable's folder becomes the application folder. Heap-free; any thread.
void ExeGetAppFolder(char16_t* out, uint32_t length);
