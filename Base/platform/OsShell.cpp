// Opening addresses and files through the Host's shell execution (which
// starts the desktop's opener with the address as its only argument).
#include "Base/platform/OsShell.h"

#include "Base/platform/OsStr.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostShell.h"
#include "Host/HostText.h"

namespace {

// Narrow mode: the top bit of the system's version word (Windows 95, 98, Me).
bool NarrowMode() { return (HostGetVersion() & 0x80000000u) != 0; }

void ReportFailure(uint32_t result) {
    LogMsg(LOG_LEVEL_ERROR, "OsShellOpen: the address could not be opened (%u)", result);
}

}  // namespace

void OsShellOpen(const char* address) {
    ED_ASSERT(address != nullptr && address[0] != 0);
    const uint32_t result = HostShellExecute("open", address);
    if (result <= HOST_SHELL_ERROR_LAST) ReportFailure(result);
}

void OsShellOpenW(const char16_t* address) {
    ED_ASSERT(address != nullptr && address[0] != 0);
    if (!NarrowMode()) {
        const uint32_t result = HostShellExecuteW(u"open", address);
        if (result <= HOST_SHELL_ERROR_LAST) ReportFailure(result);
        return;
    }
    // UTF-8 takes at most three bytes per UTF-16 unit.
    const uint32_t size = 3 * StrLenW(address) + 1;
    char* utf8 = static_cast<char*>(MEM_ALLOC(size, 0));
    OsStrToNarrow(utf8, address, int32_t(size), OS_CP_UTF8);
    OsShellOpen(utf8);
    MemFree(utf8);
}
