// Processor exceptions and thread contexts. Stands for
// SetUnhandledExceptionFilter, RtlCaptureContext, GetThreadContext,
// StackWalk and SymGetSymFromAddr of the symbol library.
//
// Installing a filter installs one handler for SIGSEGV, SIGBUS, SIGILL,
// SIGFPE and SIGTRAP, run on the thread's alternate signal stack (every Host
// thread and the installing thread get one of their own: 256 KiB, 1 MiB
// under AddressSanitizer), so a thread that overflowed its stack can still
// be reported. The handler turns
// the signal into a Windows exception record and the ucontext into a
// HostContext, calls the filter and acts on its answer:
// CONTINUE_EXECUTION resumes with the (possibly changed) registers,
// EXECUTE_HANDLER ends the process with exit code 1, CONTINUE_SEARCH puts
// back the default action and lets the signal end the process.
//
// Differences from Windows: the context is x86-64, not x86; an access
// violation tells write from read by the page-fault error code (bit 1 of the
// ucontext's ERR register) and execute by its bit 4; a stack overflow is
// told from an access violation by where the fault lies (in or near the
// guard region below the thread's stack while the stack pointer is near its
// bottom or, for a thread whose stack the Host does not know, at or up to
// 64 KiB below the stack pointer); a breakpoint (int3) is reported with the instruction pointer ON
// the int3, as Windows reports it, so a filter steps over it by adding 1;
// the stack walk follows frame pointers only (code built without them ends
// the walk early); symbols come from the dynamic symbol table (dladdr) or,
// failing that, from the ELF symbol table of the file (not from PDB files).
#include "Host/HostException.h"

#include "Host/HostKernel.h"
#include "Host/HostMemory.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if !defined(__x86_64__)
#error "The Host's exception and context services are written for x86-64."
#endif

// ---- Register capture ----------------------------------------------------------

static_assert(offsetof(HostContext, rax) == 0 && offsetof(HostContext, rsp) == 56 &&
              offsetof(HostContext, r8) == 64 && offsetof(HostContext, r15) == 120 &&
              offsetof(HostContext, rip) == 128 && offsetof(HostContext, eflags) == 136 &&
              offsetof(HostContext, cs) == 144 && offsetof(HostContext, gs) == 154);

// HostCaptureContext(HostContext*), as RtlCaptureContext: the registers of
// the caller as they are when the call returns (rip = the return address,
// rsp = the stack pointer after the return), every other register as at the call.
asm(R"(
    .text
    .globl _Z18HostCaptureContextP11HostContext
    .hidden _Z18HostCaptureContextP11HostContext
    .type _Z18HostCaptureContextP11HostContext, @function
    .p2align 4
_Z18HostCaptureContextP11HostContext:
    .cfi_startproc
    movq %rax, 0(%rdi)
    movq %rbx, 8(%rdi)
    movq %rcx, 16(%rdi)
    movq %rdx, 24(%rdi)
    movq %rsi, 32(%rdi)
    movq %rdi, 40(%rdi)
    movq %rbp, 48(%rdi)
    leaq 8(%rsp), %rax
    movq %rax, 56(%rdi)
    movq %r8, 64(%rdi)
    movq %r9, 72(%rdi)
    movq %r10, 80(%rdi)
    movq %r11, 88(%rdi)
    movq %r12, 96(%rdi)
    movq %r13, 104(%rdi)
    movq %r14, 112(%rdi)
    movq %r15, 120(%rdi)
    movq (%rsp), %rax
    movq %rax, 128(%rdi)
    pushfq
    .cfi_adjust_cfa_offset 8
    popq %rax
    .cfi_adjust_cfa_offset -8
    movq %rax, 136(%rdi)
    movw %cs, 144(%rdi)
    movw %ss, 146(%rdi)
    movw %ds, 148(%rdi)
    movw %es, 150(%rdi)
    movw %fs, 152(%rdi)
    movw %gs, 154(%rdi)
    movq 0(%rdi), %rax
    ret
    .cfi_endproc
    .size _Z18HostCaptureContextP11HostContext, .-_Z18HostCaptureContextP11HostContext
)");

void HostContextFromUcontext(HostContext* c, const void* ucontext)
{
    const greg_t* g = static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs;
    c->rax = uint64_t(g[REG_RAX]);
    c->rbx = uint64_t(g[REG_RBX]);
    c->rcx = uint64_t(g[REG_RCX]);
    c->rdx = uint64_t(g[REG_RDX]);
    c->rsi = uint64_t(g[REG_RSI]);
    c->rdi = uint64_t(g[REG_RDI]);
    c->rbp = uint64_t(g[REG_RBP]);
    c->rsp = uint64_t(g[REG_RSP]);
    c->r8 = uint64_t(g[REG_R8]);
    c->r9 = uint64_t(g[REG_R9]);
    c->r10 = uint64_t(g[REG_R10]);
    c->r11 = uint64_t(g[REG_R11]);
    c->r12 = uint64_t(g[REG_R12]);
    c->r13 = uint64_t(g[REG_R13]);
    c->r14 = uint64_t(g[REG_R14]);
    c->r15 = uint64_t(g[REG_R15]);
    c->rip = uint64_t(g[REG_RIP]);
    c->eflags = uint64_t(g[REG_EFL]);
    // CSGSFS holds cs, gs, fs and (on newer kernels) ss, 16 bits each.
    const uint64_t seg = uint64_t(g[REG_CSGSFS]);
    c->cs = uint16_t(seg);
    c->gs = uint16_t(seg >> 16);
    c->fs = uint16_t(seg >> 32);
    c->ss = uint16_t(seg >> 48);
    c->ds = 0;
    c->es = 0;
}

void HostContextToUcontext(const HostContext* c, void* ucontext)
{
    greg_t* g = static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs;
    g[REG_RAX] = greg_t(c->rax);
    g[REG_RBX] = greg_t(c->rbx);
    g[REG_RCX] = greg_t(c->rcx);
    g[REG_RDX] = greg_t(c->rdx);
    g[REG_RSI] = greg_t(c->rsi);
    g[REG_RDI] = greg_t(c->rdi);
    g[REG_RBP] = greg_t(c->rbp);
    g[REG_RSP] = greg_t(c->rsp);
    g[REG_R8] = greg_t(c->r8);
    g[REG_R9] = greg_t(c->r9);
    g[REG_R10] = greg_t(c->r10);
    g[REG_R11] = greg_t(c->r11);
    g[REG_R12] = greg_t(c->r12);
    g[REG_R13] = greg_t(c->r13);
    g[REG_R14] = greg_t(c->r14);
    g[REG_R15] = greg_t(c->r15);
    g[REG_RIP] = greg_t(c->rip);
    // Only the flags a program may change (arithmetic, direction, trap, overflow).
    const uint64_t userFlags = 0x0CD5u | 0x0100u | 0x0400u;
    g[REG_EFL] = greg_t((uint64_t(g[REG_EFL]) & ~userFlags) | (c->eflags & userFlags));
}

// ---- Alternate signal stacks -------------------------------------------------------

namespace {

// Big enough for a crash report written from the filter; instrumented
// frames of a sanitizer build take more. Pages are backed only when touched.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kAltStackSize = 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kAltStackSize = 1024 * 1024;
#else
constexpr size_t kAltStackSize = 256 * 1024;
#endif
#else
constexpr size_t kAltStackSize = 256 * 1024;
#endif
constexpr uintptr_t kNearStack = 64 * 1024;

// What the fault handler knows of the calling thread; plain data, read in
// the handler through initial-exec TLS (no allocation, no lock).
struct ThreadSignalState {
    void* altMapping;          // our alternate stack with its guard page
    size_t altMappingSize;
    stack_t previous;          // the alternate stack that was there before (a sanitizer's)
    uintptr_t stackLow;        // the thread's stack [low, high)
    uintptr_t stackHigh;
    uintptr_t guardSize;
    int inHandler;             // nesting of the fault handler on this thread
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadSignalState tlsSignal;

// Frees the alternate stack of a thread the Host did not create when it ends.
pthread_once_t gKeyOnce = PTHREAD_ONCE_INIT;
pthread_key_t gReleaseKey;

void MakeReleaseKey()
{
    pthread_key_create(&gReleaseKey, [](void*) { HostExceptionReleaseThread(); });
}

} // namespace

void HostExceptionPrepareThread()
{
    ThreadSignalState& s = tlsSignal;
    if (s.altMapping)
        return;
    const size_t page = HostPageSize();
    const size_t total = kAltStackSize + page;
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return;
    mprotect(p, page, PROT_NONE);   // a guard below the signal stack too
    stack_t ss;
    ss.ss_sp = static_cast<char*>(p) + page;
    ss.ss_size = kAltStackSize;
    ss.ss_flags = 0;
    if (sigaltstack(&ss, &s.previous) != 0) {   // e.g. called from a signal handler on the old one
        munmap(p, total);
        return;
    }
    s.altMapping = p;
    s.altMappingSize = total;
    pthread_once(&gKeyOnce, MakeReleaseKey);
    pthread_setspecific(gReleaseKey, p);

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0, guard = 0;
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_getguardsize(&attr, &guard);
        pthread_attr_destroy(&attr);
        s.stackLow = reinterpret_cast<uintptr_t>(low);
        s.stackHigh = s.stackLow + size;
        s.guardSize = guard ? guard : page;
    }
}

void HostExceptionReleaseThread()
{
    ThreadSignalState& s = tlsSignal;
    if (!s.altMapping)
        return;
    // Put back the stack that was there (a sanitizer frees its own at thread
    // exit and must not find ours), then free ours.
    stack_t back = s.previous;
    if (back.ss_sp == nullptr || back.ss_size == 0 || (back.ss_flags & SS_DISABLE)) {
        back.ss_sp = nullptr;
        back.ss_size = 0;
        back.ss_flags = SS_DISABLE;
    } else {
        back.ss_flags = 0;
    }
    sigaltstack(&back, nullptr);
    munmap(s.altMapping, s.altMappingSize);
    s.altMapping = nullptr;
}

// ---- The fault handler ------------------------------------------------------------------

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::atomic<HostExceptionFilter> gFilter{nullptr};
pthread_mutex_t gInstallLock = PTHREAD_MUTEX_INITIALIZER;
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;

bool IsStackOverflow(uintptr_t fault, uintptr_t sp)
{
    const ThreadSignalState& s = tlsSignal;
    if (s.stackLow) {
        // In or just below the guard region under the stack, with the stack
        // pointer at the bottom of the stack (an access elsewhere that happens
        // to hit the mapping below the guard, from a thread whose stack
        // pointer is higher up, is an ordinary access violation).
        const uintptr_t below = s.guardSize + kNearStack;
        const uintptr_t from = s.stackLow > below ? s.stackLow - below : 0;
        return fault >= from && fault < s.stackLow + HostPageSize() && sp < s.stackLow + kNearStack;
    }
    // Unknown stack: a push, a call or a red-zone write that ran off its end
    // faults at or just below the stack pointer.
    return fault < sp + 256 && (fault >= sp || sp - fault <= kNearStack);
}

void Classify(int sig, const siginfo_t* info, const ucontext_t* uc, HostExceptionRecord* rec, HostContext* ctx)
{
    std::memset(rec, 0, sizeof *rec);
    const bool fromKernel = info->si_code > 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    switch (sig) {
    case SIGSEGV: {
        const uint64_t err = uint64_t(uc->uc_mcontext.gregs[REG_ERR]);
        const uintptr_t access = !fromKernel ? 0 : (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
        // A general-protection fault (non-canonical address) has no address: Windows reports all ones.
        const uintptr_t where = info->si_code == SI_KERNEL ? ~uintptr_t(0) : fromKernel ? address : 0;
        const bool overflow = fromKernel && info->si_code != SI_KERNEL && IsStackOverflow(where, ctx->rsp);
        rec->code = overflow ? HOST_EXCEPTION_STACK_OVERFLOW : HOST_EXCEPTION_ACCESS_VIOLATION;
        rec->numberParameters = 2;
        rec->information[0] = access;
        rec->information[1] = where;
        break;
    }
    case SIGBUS:
        if (info->si_code == BUS_ADRERR) {   // a mapped file's page could not be read
            rec->code = HOST_EXCEPTION_IN_PAGE_ERROR;
            rec->numberParameters = 3;
            rec->information[0] = (uc->uc_mcontext.gregs[REG_ERR] & 0x2) ? 1 : 0;
            rec->information[1] = address;
            rec->information[2] = 0xC000009Cu;   // STATUS_DEVICE_DATA_ERROR
        } else if (info->si_code == BUS_ADRALN) {
            rec->code = HOST_EXCEPTION_DATATYPE_MISALIGNMENT;
        } else {
            rec->code = HOST_EXCEPTION_ACCESS_VIOLATION;
            rec->numberParameters = 2;
            rec->information[1] = address;
        }
        break;
    case SIGILL:
        rec->code = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? HOST_EXCEPTION_PRIV_INSTRUCTION
                                                                                  : HOST_EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: rec->code = HOST_EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: rec->code = HOST_EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: rec->code = HOST_EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: rec->code = HOST_EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: rec->code = HOST_EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: rec->code = HOST_EXCEPTION_FLT_INEXACT_RESULT; break;
        default: rec->code = HOST_EXCEPTION_FLT_INVALID_OPERATION; break;
        }
        break;
    case SIGTRAP:
        if (info->si_code == TRAP_TRACE) {
            rec->code = HOST_EXCEPTION_SINGLE_STEP;
        } else {
            rec->code = HOST_EXCEPTION_BREAKPOINT;
            rec->numberParameters = 1;
            // After int3 the kernel leaves rip past it; Windows reports the int3 itself.
            if (info->si_code == SI_KERNEL && *reinterpret_cast<const uint8_t*>(ctx->rip - 1) == 0xCC)
                ctx->rip -= 1;
        }
        break;
    default:
        rec->code = HOST_EXCEPTION_ACCESS_VIOLATION;
        break;
    }
    rec->address = reinterpret_cast<void*>(ctx->rip);
}

// The Windows default for an unhandled exception: the process dies of it.
void DieOfSignal(int sig)
{
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // Blocked while this handler runs: delivered (with the default action) as it returns.
    pthread_kill(pthread_self(), sig);
}

void OnFault(int sig, siginfo_t* info, void* ucontext)
{
    const int savedErrno = errno;
    ucontext_t* uc = static_cast<ucontext_t*>(ucontext);
    const HostExceptionFilter filter = gFilter.load(std::memory_order_acquire);
    if (filter == nullptr) {
        DieOfSignal(sig);
        errno = savedErrno;
        return;
    }
    HostExceptionRecord record;
    HostContext context;
    HostContextFromUcontext(&context, uc);
    Classify(sig, info, uc, &record, &context);
    ++tlsSignal.inHandler;
    const int32_t answer = filter(&record, &context);
    --tlsSignal.inHandler;
    if (answer == HOST_EXCEPTION_CONTINUE_EXECUTION) {
        HostContextToUcontext(&context, uc);
    } else if (answer == HOST_EXCEPTION_EXECUTE_HANDLER) {
        _exit(1);
    } else {
        DieOfSignal(sig);
    }
    errno = savedErrno;
}

} // namespace

HostExceptionFilter HostSetUnhandledExceptionFilter(HostExceptionFilter filter)
{
    pthread_mutex_lock(&gInstallLock);
    const HostExceptionFilter previous = gFilter.exchange(filter, std::memory_order_acq_rel);
    if (filter && !gInstalled) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &action, &gPrevious[i]);
        gInstalled = true;
    } else if (!filter && gInstalled) {
        for (size_t i = 0; i < kSignalCount; ++i)
            sigaction(kSignals[i], &gPrevious[i], nullptr);
        gInstalled = false;
    }
    pthread_mutex_unlock(&gInstallLock);
    if (filter)
        HostExceptionPrepareThread();
    return previous;
}

// ---- Stack walk -------------------------------------------------------------------------

namespace {

// Copies words from memory that may not be readable, without faulting.
// The walk reads words anywhere on a stack, across other frames' locals, so
// the copy is a plain loop that AddressSanitizer does not instrument (its
// memcpy would report the redzones between frames).
__attribute__((no_sanitize("address"))) bool ReadWords(uint64_t address, uint64_t* out, size_t count)
{
    if (!HostMemIsReadable(reinterpret_cast<const void*>(address), count * sizeof(uint64_t)))
        return false;
    const volatile uint64_t* src = reinterpret_cast<const volatile uint64_t*>(address);
    for (size_t i = 0; i < count; ++i)
        out[i] = src[i];
    return true;
}

} // namespace

uint32_t HostStackWalk(const HostContext* context, HostStackFrame* frames, uint32_t max)
{
    if (context == nullptr || frames == nullptr)
        return 0;
    uint64_t pc = context->rip;
    uint64_t fp = context->rbp;
    uint32_t n = 0;
    while (n < max) {
        if (fp == 0 || (fp & 7) != 0)
            break;
        uint64_t link[2];   // the caller's frame pointer and the return address
        if (!ReadWords(fp, link, 2))
            break;
        HostStackFrame& f = frames[n++];
        f.pc = pc;
        f.frame = fp;
        f.ret = link[1];
        if (!ReadWords(fp + 16, f.args, 4))
            std::memset(f.args, 0, sizeof f.args);
        // Frames lie further up the stack one after the other; anything else ends the walk.
        if (link[0] <= fp || link[0] - fp > (64u << 20) || link[1] == 0)
            break;
        pc = link[1];
        fp = link[0];
    }
    return n;
}

// ---- Symbols ----------------------------------------------------------------------------

namespace {

// Searches the ELF symbol table of a file for the function holding the
// address rel (relative to the file's own addresses).
bool ElfFunction(const char* path, uint64_t rel, char* name, size_t size, uint64_t* offset)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && size_t(st.st_size) >= sizeof(Elf64_Ehdr))
        map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return false;
    const size_t length = size_t(st.st_size);
    const uint8_t* base = static_cast<const uint8_t*>(map);
    const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    bool found = false;
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
        eh->e_shoff && eh->e_shentsize == sizeof(Elf64_Shdr) &&
        eh->e_shoff + uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) <= length) {
        const Elf64_Shdr* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
        uint64_t bestValue = 0, bestSize = 0;
        const char* bestName = nullptr;
        for (int pass = 0; pass < 2 && !bestName; ++pass) {   // the full table, else the dynamic one
            const uint32_t want = pass == 0 ? SHT_SYMTAB : SHT_DYNSYM;
            for (uint32_t i = 0; i < eh->e_shnum; ++i) {
                if (sh[i].sh_type != want || sh[i].sh_link >= eh->e_shnum)
                    continue;
                const Elf64_Shdr& strings = sh[sh[i].sh_link];
                if (sh[i].sh_offset + sh[i].sh_size > length || strings.sh_offset + strings.sh_size > length)
                    continue;
                const Elf64_Sym* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
                const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
                for (size_t k = 0; k < count; ++k) {
                    const Elf64_Sym& s = syms[k];
                    const unsigned type = ELF64_ST_TYPE(s.st_info);
                    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || s.st_shndx == SHN_UNDEF ||
                        s.st_name >= strings.sh_size)
                        continue;
                    const uint64_t extent = s.st_size ? s.st_size : 1;
                    if (rel >= s.st_value && rel - s.st_value < extent && (!bestName || s.st_value >= bestValue)) {
                        bestName = reinterpret_cast<const char*>(base + strings.sh_offset + s.st_name);
                        bestValue = s.st_value;
                        bestSize = extent;
                    }
                }
            }
        }
        (void)bestSize;
        if (bestName && *bestName) {
            const size_t max = size_t(base + length - reinterpret_cast<const uint8_t*>(bestName));
            const size_t len = strnlen(bestName, max < size - 1 ? max : size - 1);
            std::memcpy(name, bestName, len);
            name[len] = 0;
            *offset = rel - bestValue;
            found = true;
        }
    }
    munmap(map, length);
    return found;
}

} // namespace

bool HostSymbolFromAddress(uint64_t address, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = 0;
    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return false;
    char name[512];
    uint64_t offset = 0;
    bool found = false;
    if (info.dli_sname && info.dli_saddr) {
        std::snprintf(name, sizeof name, "%s", info.dli_sname);
        offset = address - reinterpret_cast<uint64_t>(info.dli_saddr);
        found = true;
    } else if (map) {
        // Hidden and local functions are only in the file's own symbol table.
        const char* path = (map->l_name && map->l_name[0]) ? map->l_name : "/proc/self/exe";
        found = ElfFunction(path, address - map->l_addr, name, sizeof name, &offset);
    }
    if (!found)
        return false;
    const char* shown = name;
    char* demangled = nullptr;
    if (tlsSignal.inHandler == 0) {   // the demangler allocates: not inside a fault
        int status = 0;
        demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status == 0 && demangled)
            shown = demangled;
    }
    const int written = std::snprintf(buffer, size, "%s+0x%llx", shown, static_cast<unsigned long long>(offset));
    std::free(demangled);
    return written > 0;
}
