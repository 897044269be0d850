// Named threads and the application folder.
//
// ThreadCreate starts every thread the client runs for its own work: the
// thread is created suspended, named, linked into the thread list and only
// then resumed, so the list always names every running thread. The thread
// unlinks and frees its record itself as its last act, under the thread
// lock.
//
// The application folder: where logs, crash reports and the crash dump are
// written. Set once early at start-up; until then the executable's folder.
//
// The crash report reads it from any thread (also from the fault filter), so
// its state lives in a function-local object that is never destroyed, and
// nothing here allocates from the heap.
#include "Base/platform/ExeThread.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/OsLock.h"
#include "Base/platform/OsPath.h"
#include "Base/platform/OsStr.h"
#include "Base/platform/OsWatchdog.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostExecThread.h"
#include "Host/HostSystem.h"
#include "Host/HostThread.h"

namespace {

struct AppFolder {
    OsLock lock;
    bool set = false;
    char16_t path[EXE_APP_FOLDER_CHARS] = {};

    AppFolder() { OsLockInit(&lock); }
};

AppFolder& Folder()
{
    static AppFolder folder;
    return folder;
}

// The folder of the running executable, without a trailing separator.
void ExecutableFolder(char16_t* out, uint32_t length)
{
    char exe[1024];
    if (!HostGetExecutablePath(exe, sizeof exe)) {
        out[0] = 0;
        return;
    }
    char* slash = nullptr;
    for (char* p = exe; *p != 0; ++p) {
        if (*p == '/' || *p == '\\')
            slash = p;
    }
    if (slash == exe)
        slash[1] = 0;   // the root itself
    else if (slash != nullptr)
        *slash = 0;
    OsStrToWide(out, exe, static_cast<int32_t>(length), OS_CP_UTF8);
}

// The entry of every named thread.
uint32_t ThreadEntry(void* param)
{
    auto* const rec = static_cast<ThreadRec*>(param);
    ExeCounterAdd(EXE_COUNTER_THREADS_STARTED, 1);
    ExeCounterAdd(EXE_COUNTER_THREADS_RUNNING, 1);
    const uint32_t result = rec->proc(rec);
    OsThreadListLock();
    ListUnlink(OsThreadList(), rec);
    HostHandleClose(rec->handle);
    MemFree(rec);
    ExeCounterAdd(EXE_COUNTER_THREADS_RUNNING, -1);
    OsThreadListUnlock();
    return result;
}

} // namespace

HHostObject ThreadCreate(ThreadProc proc, void* data, const char16_t* name)
{
    ED_ASSERT(proc != nullptr);
    ED_ASSERT(name != nullptr);
    auto* const rec = static_cast<ThreadRec*>(MEM_ALLOC(sizeof(ThreadRec), MEM_FLAG_ZERO));
    ListLinkInit(&rec->link);
    rec->proc = proc;
    rec->data = data;
    rec->id = -1;
    StrCopyW(rec->name, name, THREAD_NAME_CHARS);

    uint32_t id = 0;
    HHostObject const thread = HostThreadCreate(ThreadEntry, rec, 0, HOST_CREATE_SUSPENDED, &id);
    if (thread == nullptr) {
        LogMsg(LOG_LEVEL_ERROR, "%s (%u)", "ExeThread", HostGetLastError());
        ED_FAIL("_beginthreadex");
    }
    // The record's own handle: the caller may close the one it gets while
    // the thread still runs, and the deadlock report needs a live one.
    rec->handle = HostHandleDuplicate(thread);
    rec->id = static_cast<int32_t>(id);
    char narrow[THREAD_NAME_CHARS * 3];
    OsStrToNarrow(narrow, rec->name, sizeof narrow, OS_CP_UTF8);
    HostThreadSetName(thread, narrow);

    OsThreadListLock();
    ListLink(OsThreadList(), rec, LIST_LINK_BEFORE, nullptr);
    OsThreadListUnlock();
    HostThreadResume(thread);
    return thread;
}

void ExeSetAppFolder(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    AppFolder& folder = Folder();
    OsLockEnter(&folder.lock);
    const bool first = !folder.set;
    if (first) {
        StrCopyW(folder.path, path, EXE_APP_FOLDER_CHARS);
        folder.set = true;
    }
    OsLockLeave(&folder.lock);
    if (!first)
        return;
    // A folder that cannot be made shows later as a report file that cannot
    // be opened, which the report skips.
    PathCreateDirectory(folder.path, PATH_CREATE_PARENTS);
}

void ExeGetAppFolder(char16_t* out, uint32_t length)
{
    ED_ASSERT(out != nullptr);
    AppFolder& folder = Folder();
    OsLockEnter(&folder.lock);
    if (!folder.set) {
        ExecutableFolder(folder.path, EXE_APP_FOLDER_CHARS);
        folder.set = true;
    }
    StrCopyW(out, folder.path, length);
    OsLockLeave(&folder.lock);
}
