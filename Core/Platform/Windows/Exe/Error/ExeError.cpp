// Fatal errors and their reports (see ExeError.h).
//
// The fatal path runs on the failing thread and uses only stack buffers: it
// describes the event (the failing thread's id, name and registers), appends
// the report block and ends the process. A fatal error raised while the same
// thread is already reporting ends the process at once; one raised by
// another thread meanwhile waits for the first report to end the process.
#include "Core/Platform/Windows/Exe/Error/ExeError.h"

#include "Core/Basics/Str.h"
#include "Core/Platform/Windows/Exe/ExeInit.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Host/HostClock.h"
#include "Host/HostFs.h"
#include "Host/HostProcess.h"
#include "Host/HostSystem.h"
#include "Host/HostThread.h"

#include <atomic>
#include <cstdarg>

namespace {

constexpr char kReportFile[] = "Veyranth.log";
constexpr size_t kPathChars = 1024;
constexpr size_t kReportChars = 1024;
constexpr size_t kFatalTextChars = 256;

// ---- The executable's folder -------------------------------------------------

struct ExeFolder {
    char recorded[kPathChars] = "";
    char forced[kPathChars] = "";
    std::atomic<bool> useForced{false};

    ExeFolder() { Record(); }

    void Record()
    {
        char path[kPathChars];
        if (!HostGetExecutablePath(path, sizeof(path)))
            return;
        size_t cut = 0;
        for (size_t i = 0; path[i] != '\0'; ++i) {
            if (path[i] == '/' || path[i] == '\\')
                cut = i;
        }
        path[cut] = '\0';
        StrCopy(recorded, path, sizeof(recorded));
    }
};

CORE_INIT_PRIORITY(CORE_INIT_ERROR) ExeFolder s_exeFolder;

// ---- Report state --------------------------------------------------------------

std::atomic<bool> s_reportWritten{false};
std::atomic<uint32_t> s_reportingThread{0};
std::atomic<uint32_t> s_outOfMemoryThread{0};

// The file name of the executable: the part after the last separator.
void ProgramName(char* out, size_t n)
{
    char path[kPathChars];
    out[0] = '\0';
    if (!HostGetExecutablePath(path, sizeof(path)))
        return;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    StrCopy(out, name, n);
}

void SetMarker()
{
    s_reportWritten.store(true);
}

// Makes the calling thread the reporting one. A thread that is already
// reporting has failed inside its own report: the process ends at once.
// Another thread's fatal error waits until the first report ends the process.
void EnterReport()
{
    const uint32_t self = HostThreadGetCurrentId();
    uint32_t expected = 0;
    while (!s_reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)
            HostProcessTerminate(1);
        HostSleep(100);
        expected = 0;
    }
}

// The out-of-memory gate: only the first thread reports; later reports end
// the process without a second block.
void PassOutOfMemoryGate()
{
    const uint32_t self = HostThreadGetCurrentId();
    uint32_t expected = 0;
    if (s_outOfMemoryThread.compare_exchange_strong(expected, self))
        return;
    if (expected != self)
        HostSleep(10000);
    HostProcessTerminate(1);
}

} // namespace

const char* CoreGetExeFolder()
{
    return s_exeFolder.useForced.load() ? s_exeFolder.forced : s_exeFolder.recorded;
}

void CoreSetExeFolder(const char* folder)
{
    if (folder == nullptr) {
        s_exeFolder.useForced.store(false);
        return;
    }
    StrCopy(s_exeFolder.forced, folder, sizeof(s_exeFolder.forced));
    s_exeFolder.useForced.store(true);
}

bool ErrorReportWritten()
{
    return s_reportWritten.load();
}

uint32_t ErrorWriteReport(const Platform::IErrorReportInfo* info)
{
    char path[kPathChars];
    StrPrintf(path, sizeof(path), "%s/%s", CoreGetExeFolder(), kReportFile);
    char program[kPathChars];
    ProgramName(program, sizeof(program));
    HostSystemTime now;
    HostGetLocalTime(&now);
    const char* extra = info->GetExtraText();
    char block[kReportChars];
    const size_t length = StrPrintf(block, sizeof(block),
                                    "App: %s\r\nFatal error (%u): %s\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFile: %s(%u)\r\n%s\r\n",
                                    program, info->GetKind(), info->GetText(), now.month, now.day, now.year,
                                    now.hour, now.minute, now.second, info->GetFile(), info->GetLine(),
                                    extra != nullptr ? extra : "");
    HostFsAppendFile(path, block, length);
    return 0;
}

void CoreFatal(uint32_t kind, const char* text, const char* file, int line, const char* extra)
{
    if (kind == FATAL_KIND_OUT_OF_MEMORY)
        PassOutOfMemoryGate();
    EnterReport();

    // The failing thread: its id, name and registers at this point.
    const uint32_t id = HostThreadGetCurrentId();
    char16_t name[THREAD_NAME_CHARS + 1];
    ThreadGetName(id, name, THREAD_NAME_CHARS + 1);
    const char16_t* names[1] = {name};
    HostContext context;
    HostCaptureContext(&context);

    Platform::CErrorReportInfo info(kind, text != nullptr ? text : "", file != nullptr ? file : __FILE_NAME__,
                                    static_cast<uint32_t>(line), extra);
    info.SetThreads(1, &id, names, &context);
    ErrorWriteReport(&info);   // returns 0: the process ends
    SetMarker();
    HostProcessTerminate(1);
}

void CoreAssertFailed(const char* expression, const char* file, int line)
{
    CoreFatal(FATAL_KIND_ASSERT, expression, file, line, nullptr);
}

void CoreFatalFormat(const char* file, int line, const char* format, ...)
{
    char text[kFatalTextChars];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, sizeof(text), format, args);
    va_end(args);
    CoreFatal(FATAL_KIND_FORMAT, text, file, line, nullptr);
}

void ErrorReportThreads()
{
    // Names every listed thread, in list order; the block itself holds only
    // the five lines of every report.
    constexpr uint32_t kMaxThreads = 256;
    auto* ids = static_cast<uint32_t*>(MEM_BASIC_ALLOC(kMaxThreads * sizeof(uint32_t), true));
    auto* names = static_cast<char16_t*>(MEM_BASIC_ALLOC(kMaxThreads * (THREAD_NAME_CHARS + 1) * sizeof(char16_t), true));
    auto* namePtrs = static_cast<const char16_t**>(MEM_BASIC_ALLOC(kMaxThreads * sizeof(char16_t*), true));
    const uint32_t count = ThreadListSnapshot(ids, names, THREAD_NAME_CHARS + 1, kMaxThreads);
    for (uint32_t i = 0; i < count; ++i)
        namePtrs[i] = names + i * (THREAD_NAME_CHARS + 1);

    Platform::CErrorReportInfo info(FATAL_KIND_THREADS, "Logging threads", __FILE_NAME__,
                                    static_cast<uint32_t>(__LINE__), nullptr);
    info.SetThreads(count, ids, namePtrs, nullptr);
    ErrorWriteReport(&info);
    SetMarker();
    MemBasicFree(namePtrs);
    MemBasicFree(names);
    MemBasicFree(ids);
}
