// Assertions and crash reports.
//
// A failed check (EdAssert) and an unhandled processor fault end in the same
// place: a plain-text report of the failure, the machine, the failing
// thread's registers, code, stack trace and stack, the recent log lines and
// the sections modules contributed. It is appended to "Veyranth.log" in the
// application folder, the crash dialog (when one is hooked in) is shown, and
// the process ends with exit code 1. The deadlock check writes the same kind
// of report about every named thread and lets the program go on.
//
// The report never touches the heap for its own text: its record, and every
// working buffer the section writers need, are reserved from virtual memory
// for each report and released afterwards. That keeps the report working
// when the heap is exhausted or damaged, and keeps its stack use small for
// a thread that overflowed its stack (the fault filter runs on the thread's
// alternate signal stack). The log reader of the LogQueue section lives in
// the record too, so an out-of-memory report does not run out of memory.
//
// This is x86-64: the register lines print the 64-bit registers in full
// ("rax=%016llx ...") in place of the 32-bit ones, with one extra line for
// r8-r15, which carry arguments on this machine. Memory dumps keep their
// layout of four 32-bit words a line; addresses in the trace and in the
// access-violation line are printed with all their digits.
//
// No part of a report holds a secret: it shows registers, code and stack
// bytes, the machine's name and addresses, and the log lines.
#include "Base/rtl/Ed.h"

#include "Base/platform/ExeApi.h"
#include "Base/platform/ExeThread.h"
#include "Base/platform/OsStr.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Host/HostClock.h"
#include "Host/HostException.h"
#include "Host/HostFs.h"
#include "Host/HostProcess.h"
#include "Host/HostMemory.h"
#include "Host/HostSystem.h"
#include "Host/HostThread.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>

namespace {

// Facts of this program shown in every report. The build number is the
// path module's (PathGetBuildNumber) once that module exists.
constexpr const char* kAppName = "Kv.exe";
constexpr uint32_t kProgramId = 1;
constexpr uint32_t kBuildNumber = 36202;
constexpr const char16_t* kLogFileName = u"Veyranth.log";
// Source file and line the exception report hands to the crash dialog.
constexpr const char* kExceptionFile = "EdError";
constexpr int kExceptionLine = 1009;

constexpr uint32_t kPathChars = 260;
constexpr uint32_t kLogLineChars = 1024;
constexpr uint32_t kRecentLines = 4;
constexpr uint32_t kMaxFrames = 100;
constexpr uint32_t kMaxThreads = 256;
constexpr uint32_t kStackDumpBytes = 1024;
constexpr uint32_t kCodeBytesBefore = 32;
constexpr uint32_t kCodeBytes = 96;
constexpr uint32_t kDialogTextBytes = 512;

// One report. The first four members are the report record proper; the rest
// is working space of the section writers.
struct EdReport {
    uint32_t used;                       // bytes of text written
    char16_t logPath[kPathChars];        // the report log file
    char text[ED_REPORT_TEXT_SIZE];      // the report
    char terminator;                     // always 0

    char exePath[1024];                  // the running executable
    const char* exeName;                 // its file name, inside exePath
    char narrowPath[kPathChars * 3];
    char symbol[512];
    char computer[129];
    char ipText[257];
    char16_t recent[kRecentLines][kLogLineChars];   // LogQueue: the last texts written
    HostStackFrame frames[kMaxFrames];
    LogReaderStorage reader;             // LogQueue: the reader, off the heap
    bool suspended[kMaxThreads];         // deadlock check: threads it suspended
};

// The ten crash dialog texts (replaced at start-up with localised ones).
char gDialogText[ED_DIALOG_TEXT_COUNT][kDialogTextBytes] = {
    "&Send report to Veyranth",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, your "
     "help can help prevent this error from occurring in the future by reporting the error to "
     "Veyranth. Please press the send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will not "
     "be used for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Veyranth. Your help is appreciated!",
    "An error prevented your email from being sent to Veyranth!",
    "Cancel send:%u",
    "Sho&w details >>",
};

std::atomic<EdCrashDialogHook> gDialogHook {nullptr};
// Thread id of the thread writing a fatal report (0: none). A second failure
// on that thread ends the process at once; other threads wait for it to end.
std::atomic<uint32_t> gFatalThread {0};

// Extra report sections: titled text blocks, growing from static
// initialisation to exit (constant-initialised, so usable from any static
// initialiser).
Array gSections {nullptr, 0, 0, 256};
struct SectionsRelease {
    ~SectionsRelease() { ArrayFree(&gSections); }
} gSectionsRelease;

// ---- Report record and text ------------------------------------------------------------------

EdReport* ReportOpen()
{
    void* block = HostVirtualAlloc(nullptr, sizeof(EdReport), HOST_MEM_RESERVE | HOST_MEM_COMMIT, HOST_PAGE_READWRITE);
    if (block == nullptr)
        return nullptr;
    // Committed pages read as zero: every text is empty, the ring of recent
    // log texts too.
    EdReport* r = static_cast<EdReport*>(block);
    r->exeName = r->exePath;
    if (HostGetExecutablePath(r->exePath, sizeof r->exePath)) {
        for (const char* p = r->exePath; *p != 0; ++p) {
            if (*p == '/' || *p == '\\')
                r->exeName = p + 1;
        }
    }
    return r;
}

void ReportClose(EdReport* r)
{
    HostVirtualFree(r, 0, HOST_MEM_RELEASE);
}

// Every line of the report ends in "\r\n": a line feed written without a
// carriage return before it becomes a blank.
void JoinBareLineFeeds(EdReport* r, uint32_t start)
{
    for (uint32_t i = start; i < r->used; ++i) {
        if (r->text[i] == '\n' && (i == 0 || r->text[i - 1] != '\r'))
            r->text[i] = ' ';
    }
}

// Formats into the free part of the text; what does not fit is cut off.
void AppendV(EdReport* r, const char* format, va_list args)
{
    const uint32_t start = r->used;
    r->used += StrPrintfV(r->text + start, ED_REPORT_TEXT_SIZE - start, format, args);
    JoinBareLineFeeds(r, start);
}

void Append(EdReport* r, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendV(r, format, args);
    va_end(args);
}

// Copies text as it is, cut to the free space.
void AppendRaw(EdReport* r, const char* data, uint32_t size)
{
    const uint32_t start = r->used;
    const uint32_t room = ED_REPORT_TEXT_SIZE - 1 - start;
    if (size > room)
        size = room;
    for (uint32_t i = 0; i < size; ++i)
        r->text[start + i] = data[i];
    r->used = start + size;
    r->text[r->used] = 0;
    JoinBareLineFeeds(r, start);
}

void Section(EdReport* r, const char* title)
{
    Append(r, "*--> %s <--*\r\n", title);
}

// ---- Memory that may not be readable -------------------------------------------------------------

// Copies bytes from any address without faulting; false when they cannot be
// read. Not instrumented by the address sanitizer: the dumps read other
// frames' stack bytes and guard zones on purpose.
__attribute__((no_sanitize_address)) bool ReadBytes(uintptr_t address, uint8_t* out, uint32_t size)
{
    if (address + size < address || !HostMemIsReadable(reinterpret_cast<const void*>(address), size))
        return false;
    const volatile uint8_t* p = reinterpret_cast<const volatile uint8_t*>(address);
    for (uint32_t i = 0; i < size; ++i)
        out[i] = p[i];
    return true;
}

uint32_t Word(const uint8_t* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The 16 bytes as text: bytes below 32 or above 126 shown as ".".
void AppendAscii(EdReport* r, const uint8_t* b)
{
    char line[16];
    for (int i = 0; i < 16; ++i)
        line[i] = (b[i] < 32 || b[i] > 126) ? '.' : char(b[i]);
    AppendRaw(r, line, 16);
}

void AppendWordsLine(EdReport* r, uintptr_t address, const uint8_t* b)
{
    Append(r, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(address), Word(b), Word(b + 4), Word(b + 8), Word(b + 12));
}

// ---- Sections ----------------------------------------------------------------------------------------

void SystemBlock(EdReport* r)
{
    HostSystemTime now {};
    HostGetLocalTime(&now);
    Append(r, "App: %s\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
           kAppName, kProgramId, kBuildNumber, int(now.month), int(now.day), int(now.year), int(now.hour),
           int(now.minute), int(now.second), ExeGetAppFlag() != 0 ? 1u : 0u);

    Section(r, "System");
    if (!HostGetComputerName(r->computer, sizeof r->computer) || r->computer[0] == 0)
        StrCopy(r->computer, "*unknown*", sizeof r->computer);
    HostGetLocalIpv4Text(r->ipText, sizeof r->ipText);
    HostProcessorInfo cpu {};
    HostGetProcessorInfo(&cpu);
    uint32_t major = 0, minor = 0;
    HostGetOsVersion(&major, &minor);
    Append(r, "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d\r\n\r\n", r->computer,
           r->ipText, cpu.count, 12, cpu.vendor, int(cpu.family & 15), int(cpu.model & 15), int(cpu.stepping & 15),
           int(major), int(minor));
}

// Six lines of memory around a register's value (rounded down to a multiple
// of 4); unreadable lines are left out.
void RegisterMemory(EdReport* r, const char* name, uint64_t value)
{
    const uintptr_t base = uintptr_t(value) & ~uintptr_t(3);
    for (int offset = -32; offset <= 48; offset += 16) {
        const uintptr_t address = base + uintptr_t(intptr_t(offset));
        uint8_t b[16];
        if (!ReadBytes(address, b, 16))
            continue;
        Append(r, "%s%+ 3d %p  %08x %08x %08x %08x ", name, offset, reinterpret_cast<void*>(address), Word(b),
               Word(b + 4), Word(b + 8), Word(b + 12));
        Append(r, "\r\n");
    }
}

void CodeSection(EdReport* r, uint64_t ip)
{
    Section(r, "Code");
    const uintptr_t start = uintptr_t(ip) - kCodeBytesBefore;
    for (uint32_t line = 0; line < kCodeBytes; line += 16) {
        const uintptr_t address = start + line;
        uint8_t b[16];
        if (!ReadBytes(address, b, 16))
            continue;
        Append(r, "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
               reinterpret_cast<void*>(address), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
               b[11], b[12], b[13], b[14], b[15]);
        AppendAscii(r, b);
        Append(r, "\r\n");
    }
    Append(r, "\r\n");
}

// The stack walk, one line a frame, with the function's name where the
// symbol table knows it.
void TraceSection(EdReport* r, const HostContext* c)
{
    Section(r, "Trace");
    const uint32_t count = HostStackWalk(c, r->frames, kMaxFrames);
    for (uint32_t i = 0; i < count; ++i) {
        const HostStackFrame& f = r->frames[i];
        if (!HostSymbolFromAddress(f.pc, r->symbol, sizeof r->symbol))
            r->symbol[0] = 0;
        Append(r, "Pc:%016llx Fr:%016llx Rt:%016llx Arg:%016llx %016llx %016llx %016llx %s\r\n",
               (unsigned long long)f.pc, (unsigned long long)f.frame, (unsigned long long)f.ret,
               (unsigned long long)f.args[0], (unsigned long long)f.args[1], (unsigned long long)f.args[2],
               (unsigned long long)f.args[3], r->symbol);
    }
    Append(r, "\r\n");
}

void StackSection(EdReport* r, uint64_t sp)
{
    Section(r, "Stack");
    for (uint32_t offset = 0; offset < kStackDumpBytes; offset += 16) {
        const uintptr_t address = uintptr_t(sp) + offset;
        uint8_t b[16];
        if (!ReadBytes(address, b, 16))
            break;
        AppendWordsLine(r, address, b);
        AppendAscii(r, b);
        Append(r, "\r\n");
    }
    Append(r, "\r\n");
}

void ThreadBlock(EdReport* r, const char16_t* name, uint32_t threadId, const HostContext* c, bool withMemory)
{
    typedef unsigned long long U64;
    typedef unsigned long UL;
    Append(r, "*--> %SThread %#x <--*\r\n", name, threadId);
    Append(r, "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx rsi=%016llx rdi=%016llx\r\n", U64(c->rax),
           U64(c->rbx), U64(c->rcx), U64(c->rdx), U64(c->rsi), U64(c->rdi));
    Append(r, "r8=%016llx r9=%016llx r10=%016llx r11=%016llx r12=%016llx r13=%016llx r14=%016llx r15=%016llx\r\n",
           U64(c->r8), U64(c->r9), U64(c->r10), U64(c->r11), U64(c->r12), U64(c->r13), U64(c->r14), U64(c->r15));
    Append(r, "rip=%016llx rsp=%016llx rbp=%016llx\r\n", U64(c->rip), U64(c->rsp), U64(c->rbp));
    Append(r, "cs=%04lx ss=%04lx ds=%04lx es=%04lx fs=%04lx gs=%04lx efl=%08lx\r\n\r\n", UL(c->cs), UL(c->ss),
           UL(c->ds), UL(c->es), UL(c->fs), UL(c->gs), UL(c->eflags));
    if (withMemory) {
        RegisterMemory(r, "rax", c->rax);
        RegisterMemory(r, "rbx", c->rbx);
        RegisterMemory(r, "rcx", c->rcx);
        RegisterMemory(r, "rdx", c->rdx);
        RegisterMemory(r, "rsi", c->rsi);
        RegisterMemory(r, "rdi", c->rdi);
        Append(r, "\r\n");
    }
    CodeSection(r, c->rip);
    TraceSection(r, c);
    StackSection(r, c->rsp);
}

bool IsRecent(const EdReport* r, const char16_t* text)
{
    for (uint32_t i = 0; i < kRecentLines; ++i) {
        if (StrCmpNW(r->recent[i], text) == 0)
            return true;
    }
    return false;
}

// Every queued log line, skipping empty lines and lines equal to one of the
// last four written.
void LogQueueSection(EdReport* r)
{
    Section(r, "LogQueue");
    LogReader* reader = LogReaderOpenIn(&r->reader, LOG_READER_FROM_START);
    uint32_t next = 0;
    int32_t level = 0;
    for (const char16_t* text; (text = LogReaderNext(reader, &level)) != nullptr;) {
        if (text[0] == 0 || IsRecent(r, text))
            continue;
        Append(r, "(%u) %S\r\n", uint32_t(level), text);
        StrCopyW(r->recent[next], text, kLogLineChars);
        next = (next + 1) % kRecentLines;
    }
    LogReaderClose(reader);
    Append(r, "\r\n");
}

void ExtraSections(EdReport* r)
{
    const uint32_t count = ArrayCount(&gSections);
    if (count > 1)   // the count includes the terminator
        AppendRaw(r, static_cast<const char*>(gSections.data), count - 1);
}

// ---- Finish -------------------------------------------------------------------------------------------

// Appends the report to the report log file; a file that cannot be opened
// (or a folder too long for its name) is skipped.
void AppendToLogFile(EdReport* r)
{
    ExeGetAppFolder(r->logPath, kPathChars);
    uint32_t length = StrLenW(r->logPath);
    if (length > 0 && r->logPath[length - 1] != u'/' && r->logPath[length - 1] != u'\\') {
        r->logPath[length++] = u'/';
        r->logPath[length] = 0;
    }
    if (length + StrLenW(kLogFileName) >= kPathChars)
        return;
    StrCatW(r->logPath, kLogFileName, kPathChars);
    OsStrToNarrow(r->narrowPath, r->logPath, sizeof r->narrowPath, OS_CP_UTF8);
    HostFsAppendFile(r->narrowPath, r->text, r->used);
}

void Finish(EdReport* r, const char* kind, const char* file, int line)
{
    AppendToLogFile(r);
    // The game's window would be demoted here when it is a top-most pop-up,
    // so the dialog shows; no window service stands behind this layer yet.
    const EdCrashDialogHook hook = gDialogHook.load(std::memory_order_acquire);
    if (hook != nullptr)
        hook(r->exeName, kind, file, line, ED_REPORT_TEXT_SIZE, r->text);
    // "Crash.dmp" needs the system's minidump writer; this platform has none,
    // so the dump is skipped as it is when the dump library is missing.
    ReportClose(r);
    MemSkipLeakReport();
}

// The first fatal report of the process goes on; a failure inside it ends
// the process at once, and a failure on another thread waits for it to end
// the process.
void EnterFatal()
{
    const uint32_t self = HostThreadGetCurrentId();
    uint32_t owner = 0;
    if (gFatalThread.compare_exchange_strong(owner, self))
        return;
    if (owner == self)
        std::_Exit(1);
    for (;;)
        HostSleep(1000);
}

void AssertionReport(const char* expression, const char* file, int line, const HostContext* context)
{
    EdReport* r = ReportOpen();
    if (r == nullptr)
        return;
    Section(r, "Crash");
    Append(r, "%s: %s\r\n%s(%d)\r\n", "Assertion", expression, file, line);
    SystemBlock(r);
    ThreadBlock(r, u"", HostThreadGetCurrentId(), context, true);
    LogQueueSection(r);
    ExtraSections(r);
    Finish(r, "Assertion", file, line);
}

const char* AccessText(uintptr_t kind)
{
    switch (kind) {
    case 0:
        return "read";
    case 8:
        return "executed";
    default:
        return "written";
    }
}

void ExceptionReport(const HostExceptionRecord* record, const HostContext* context)
{
    EdReport* r = ReportOpen();
    if (r == nullptr)
        return;
    Section(r, "Crash");
    Append(r, "%s: %08x %s\r\n", "Exception", record->code, "");
    if (record->code == HOST_EXCEPTION_ACCESS_VIOLATION && record->numberParameters >= 2) {
        Append(r, "Memory at address %08llx could not be %s\r\n", (unsigned long long)record->information[1],
               AccessText(record->information[0]));
    }
    SystemBlock(r);
    // A thread whose stack overflowed gets no register memory dumps.
    ThreadBlock(r, u"", HostThreadGetCurrentId(), context, record->code != HOST_EXCEPTION_STACK_OVERFLOW);
    LogQueueSection(r);
    ExtraSections(r);
    Finish(r, "Exception", kExceptionFile, kExceptionLine);
}

int32_t EdExceptionFilter(const HostExceptionRecord* record, HostContext* context)
{
    if (record->code == HOST_EXCEPTION_BREAKPOINT) {
        context->rip += 1;   // step over the int3
        return HOST_EXCEPTION_CONTINUE_EXECUTION;
    }
    EnterFatal();
    ExceptionReport(record, context);
    return HOST_EXCEPTION_EXECUTE_HANDLER;   // ends the process with exit code 1
}

std::atomic<bool> gFilterInstalled {false};

// The filter is in place before main runs.
const bool gFilterInstalledAtStart = (EdInstallExceptionFilter(), true);

} // namespace

int32_t EdReportException(const HostExceptionRecord* record, HostContext* context)
{
    ED_ASSERT(record != nullptr && context != nullptr);
    EnterFatal();
    ExceptionReport(record, context);
    return HOST_EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void EdAssert(const char* expression, const char* file, int line)
{
    // The report shows the call site: the caller's instruction, stack and
    // frame pointers replace those of this function.
    void* const* frame = static_cast<void* const*>(__builtin_frame_address(0));
    HostContext context;
    HostCaptureContext(&context);
    context.rip = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    context.rbp = reinterpret_cast<uint64_t>(frame[0]);
    context.rsp = reinterpret_cast<uint64_t>(frame + 2);
    EnterFatal();
    AssertionReport(expression != nullptr ? expression : "", file != nullptr ? file : "EdError", line, &context);
    // The C run-time exit (static destructors run; the report skipped the
    // heap's leak report).
    HostProcessExitAfterFailure(1);
}

void EdCheckDeadlock(List* threads)
{
    ED_ASSERT(threads != nullptr);
    EdReport* r = ReportOpen();
    if (r == nullptr)
        return;
    Section(r, "Crash");
    Append(r, "%s\r\n", "Check Deadlock");
    SystemBlock(r);

    const uint32_t self = HostThreadGetCurrentId();
    uint32_t index = 0;
    for (ThreadRec* t = ListHeadT<ThreadRec>(threads); t != nullptr && index < kMaxThreads;
         t = ListNextT(threads, t), ++index) {
        r->suspended[index] = HostThreadGetId(t->handle) != self && HostThreadSuspend(t->handle) != 0xFFFFFFFFu;
    }
    index = 0;
    for (ThreadRec* t = ListHeadT<ThreadRec>(threads); t != nullptr && index < kMaxThreads;
         t = ListNextT(threads, t), ++index) {
        const uint32_t id = HostThreadGetId(t->handle);
        HostContext context {};
        bool known = false;
        if (id == self) {
            HostCaptureContext(&context);
            known = true;
        } else if (r->suspended[index]) {
            known = HostThreadGetContext(t->handle, &context);
        }
        if (known)
            ThreadBlock(r, t->name, id, &context, true);
    }
    index = 0;
    for (ThreadRec* t = ListHeadT<ThreadRec>(threads); t != nullptr && index < kMaxThreads;
         t = ListNextT(threads, t), ++index) {
        if (r->suspended[index])
            HostThreadResume(t->handle);
    }
    AppendToLogFile(r);
    ReportClose(r);
}

void EdReportSection(const char* title, const char* text)
{
    ED_ASSERT(title != nullptr);
    ED_ASSERT(text != nullptr);
    StrAppendf(&gSections, "*--> %s <--*\r\n", title);
    StrAppendf(&gSections, "%s\r\n", text);
}

void EdSetDialogText(uint32_t index, const char* text)
{
    ED_ASSERT(text != nullptr);
    if (index < ED_DIALOG_TEXT_COUNT)
        StrCopy(gDialogText[index], text, kDialogTextBytes);
}

const char* EdGetDialogText(uint32_t index)
{
    return index < ED_DIALOG_TEXT_COUNT ? gDialogText[index] : "";
}

void EdSetCrashDialogHook(EdCrashDialogHook hook)
{
    gDialogHook.store(hook, std::memory_order_release);
}

void EdSetAppFlag(uint32_t flag)
{
    ExeSetAppFlag(flag);
}

void EdInstallExceptionFilter()
{
    if (!gFilterInstalled.exchange(true))
        HostSetUnhandledExceptionFilter(EdExceptionFilter);
}
