// The application folder: where logs, crash reports and the crash dump are
// written. Set once early at start-up; until then the executable's folder.
//
// The crash report reads it from any thread (also from the fault filter), so
// its state lives in a function-local object that is never destroyed, and
// nothing here allocates from the heap.
#include "Base/platform/ExeThread.h"

#include "Base/platform/OsLock.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Str.h"
#include "Host/HostExtraFs.h"
#include "Host/HostSystem.h"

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

} // namespace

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
    char narrow[EXE_APP_FOLDER_CHARS * 3];
    OsStrToNarrow(narrow, folder.path, sizeof narrow, OS_CP_UTF8);
    HostExtraCreateDirectories(narrow);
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
