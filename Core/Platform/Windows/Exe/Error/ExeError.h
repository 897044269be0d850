// Fatal errors and their reports.
//
// Every assertion and every fatal error appends one report block to
// "Veyranth.log" in the folder of the process's executable (recorded at
// load) and ends the process with exit code 1. The block holds five lines:
// the program's name, the kind and text, the local time, our source file and
// line, and the extra text. The library installs no process-wide crash
// handler: faults outside its own checks are left to the host program.
#pragma once

#include "Core/Basics/Assert.h"
#include "Host/HostException.h"

#include <cstddef>
#include <cstdint>

// Kinds of fatal error.
enum : uint32_t {
    FATAL_KIND_ASSERT = 0,          // a failed assertion
    FATAL_KIND_EXCEPTION = 2,       // an unhandled processor exception ("Exception")
    FATAL_KIND_FORMAT = 3,          // a fatal error with a formatted message
    FATAL_KIND_OUT_OF_MEMORY = 5,   // the heap is exhausted
    FATAL_KIND_THREADS = 6,         // the thread report ("Logging threads")
};

// The fatal path for every kind but the thread report: writes the report and
// ends the process with exit code 1. file null stands for this module; extra
// may be null. Only the first thread that runs out of memory reports it: a
// later kind 5 ends the process at once (after 10 s when it comes from
// another thread, so the first can finish its report).
[[noreturn]] void CoreFatal(uint32_t kind, const char* text, const char* file, int line, const char* extra);
// Formats the text (at most 255 characters) and raises kind 3 with it.
[[noreturn]] void CoreFatalFormat(const char* file, int line, const char* format, ...);
// The thread report (kind 6): a report naming every listed thread; the
// process continues.
void ErrorReportThreads();

// Whether a fatal report has been written in this process (it suppresses
// the leak check at unload).
bool ErrorReportWritten();

// The folder of the process's executable (no trailing separator), recorded
// at load; "" when it could not be read.
const char* CoreGetExeFolder();
// Tests: replaces the recorded folder (null: the executable's folder again),
// so that reports and leak logs go where the test looks for them.
void CoreSetExeFolder(const char* folder);

namespace Platform {

// The description of one fatal event, as the report writer sees it.
class IErrorReportInfo {
public:
    virtual uint32_t GetKind() const = 0;
    virtual const char* GetText() const = 0;
    virtual const char* GetFile() const = 0;
    virtual uint32_t GetLine() const = 0;
    virtual const char* GetExtraText() const = 0;
    virtual const void* GetExceptionPointers() const = 0;
    virtual uint32_t GetReserved() const = 0;
    virtual uint32_t GetThreadCount() const = 0;
    virtual const char16_t* GetThreadName(uint32_t index) const = 0;
    virtual bool IsFaultingThread(uint32_t index) const = 0;
    virtual uint32_t GetThreadId(uint32_t index) const = 0;
    virtual const HostContext* GetThreadContext(uint32_t index) const = 0;
    virtual uint32_t GetProtocolWord() const = 0;

protected:
    ~IErrorReportInfo() = default;
};

// A report description over caller-owned thread arrays.
class CErrorReportInfo final : public IErrorReportInfo {
public:
    CErrorReportInfo(uint32_t kind, const char* text, const char* file, uint32_t line, const char* extra)
        : m_kind(kind), m_text(text), m_file(file), m_line(line), m_extra(extra) {}

    // The captured threads: count entries in each array (contexts may be null).
    void SetThreads(uint32_t count, const uint32_t* ids, const char16_t* const* names, const HostContext* contexts)
    {
        m_threadCount = count;
        m_threadIds = ids;
        m_threadNames = names;
        m_contexts = contexts;
    }

    uint32_t GetKind() const override { return m_kind; }
    const char* GetText() const override { return m_text; }
    const char* GetFile() const override { return m_file; }
    uint32_t GetLine() const override { return m_line; }
    const char* GetExtraText() const override { return m_extra; }
    const void* GetExceptionPointers() const override { return nullptr; }
    uint32_t GetReserved() const override { return 0; }
    uint32_t GetThreadCount() const override { return m_threadCount; }
    const char16_t* GetThreadName(uint32_t index) const override
    {
        return index < m_threadCount ? m_threadNames[index] : nullptr;
    }
    bool IsFaultingThread(uint32_t index) const override { return static_cast<int32_t>(index) == m_faulting; }
    uint32_t GetThreadId(uint32_t index) const override { return index < m_threadCount ? m_threadIds[index] : 0; }
    const HostContext* GetThreadContext(uint32_t index) const override
    {
        return index < m_threadCount && m_contexts != nullptr ? &m_contexts[index] : nullptr;
    }
    uint32_t GetProtocolWord() const override { return 0; }

private:
    uint32_t m_kind;
    const char* m_text;
    const char* m_file;
    uint32_t m_line;
    const char* m_extra;
    uint32_t m_threadCount = 0;
    const uint32_t* m_threadIds = nullptr;
    const char16_t* const* m_threadNames = nullptr;
    const HostContext* m_contexts = nullptr;
    int32_t m_faulting = -1;
};

} // namespace Platform

// The report writer: appends the block of the description to "Veyranth.log"
// in the executable's folder (nothing when the file cannot be opened).
// Returns 0, which lets the fatal path end the process.
uint32_t ErrorWriteReport(const Platform::IErrorReportInfo* info);
