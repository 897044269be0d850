// Processor exceptions and thread contexts. Stands for
// SetUnhandledExceptionFilter, RtlCaptureContext, GetThreadContext and the
// stack walk of the symbol library. Processor faults arrive as POSIX signals
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP) and are handled on an alternate
// signal stack, so a thread that overflowed its stack can still be reported.
#pragma once

#include "Host/HostTypes.h"

// Exception codes, with the Windows values.
enum : uint32_t {
    HOST_EXCEPTION_ACCESS_VIOLATION = 0xC0000005u,
    HOST_EXCEPTION_STACK_OVERFLOW = 0xC00000FDu,
    HOST_EXCEPTION_BREAKPOINT = 0x80000003u,
    HOST_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du,
    HOST_EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u,
    HOST_EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
    HOST_EXCEPTION_IN_PAGE_ERROR = 0xC0000006u,
    HOST_EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u,   // SIGBUS for an unaligned access
    HOST_EXCEPTION_SINGLE_STEP = 0x80000004u,             // SIGTRAP from the trap flag
    HOST_EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u,        // SIGILL for a privileged instruction
    HOST_EXCEPTION_INT_OVERFLOW = 0xC0000095u,            // SIGFPE FPE_INTOVF
    HOST_EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,      // SIGFPE FPE_FLTDIV
    HOST_EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu,      // SIGFPE FPE_FLTRES
    HOST_EXCEPTION_FLT_OVERFLOW = 0xC0000091u,            // SIGFPE FPE_FLTOVF
    HOST_EXCEPTION_FLT_UNDERFLOW = 0xC0000093u,           // SIGFPE FPE_FLTUND
};

// Filter answers, with the Windows values.
enum : int32_t {
    HOST_EXCEPTION_CONTINUE_EXECUTION = -1, // resume with the (possibly changed) context
    HOST_EXCEPTION_CONTINUE_SEARCH = 0,     // default action: the process dies of the signal
    HOST_EXCEPTION_EXECUTE_HANDLER = 1,     // handled: the process ends (exit code 1)
};

// The x86-64 register state of a thread.
struct HostContext {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

struct HostExceptionRecord {
    uint32_t code;            // HOST_EXCEPTION_*
    void* address;            // instruction that faulted
    uint32_t numberParameters;
    // For an access violation: [0] = 0 read, 1 write, 8 execute; [1] = the
    // address that could not be accessed.
    uintptr_t information[4];
};

typedef int32_t (*HostExceptionFilter)(const HostExceptionRecord* record, HostContext* context);

// Installs the process-wide filter for processor faults in any thread and
// returns the previous one. Null uninstalls it (signals take their default).
HostExceptionFilter HostSetUnhandledExceptionFilter(HostExceptionFilter filter);
// Registers the alternate signal stack of the calling thread (threads made
// by HostThreadCreate and the thread that installs the filter have one).
void HostExceptionPrepareThread();

// Fills the context of the calling thread at the point of the call.
void HostCaptureContext(HostContext* context);
// Reads the context of a thread suspended with HostThreadSuspend.
bool HostThreadGetContext(HHostObject thread, HostContext* context);

struct HostStackFrame {
    uint64_t pc;        // program counter
    uint64_t frame;     // frame pointer
    uint64_t ret;       // return address
    uint64_t args[4];   // first four words above the return address
};
// Walks the stack of a context by frame pointers; returns the frame count
// (at most max). Stops at the first frame that cannot be read.
uint32_t HostStackWalk(const HostContext* context, HostStackFrame* frames, uint32_t max);
// Name of the function holding an address ("symbol+0xoff"), or false when
// no symbol is known.
bool HostSymbolFromAddress(uint64_t address, char* buffer, size_t size);
