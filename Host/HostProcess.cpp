// The process over Linux calls (see HostProcess.h).
#include "Host/HostProcess.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

// The leak checker's entry, present only in a sanitized build: it checks
// now and cancels the check at exit.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

namespace {

// 0 means no override.
std::atomic<uint32_t> s_affinityOverride{0};
std::atomic<bool> s_affinityReadable{true};

// The state is atomic because one thread may switch it while another looks it up.
struct KernelFunction {
    const char* name;
    std::atomic<uint32_t> state;
};

KernelFunction s_functions[] = {
    {"SetThreadStackGuarantee", {HOST_KERNEL_FUNCTION_PRESENT}},
    {"HeapSetInformation", {HOST_KERNEL_FUNCTION_PRESENT}},
    {"GetQueuedCompletionStatusEx", {HOST_KERNEL_FUNCTION_PRESENT}},
};

KernelFunction* FindFunction(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (KernelFunction& f : s_functions) {
        if (std::strcmp(f.name, name) == 0)
            return &f;
    }
    return nullptr;
}

// The largest request made on this thread so far. It is only remembered and reported back; no
// stack is reserved from it.
thread_local uint32_t tlsStackGuarantee = 0;

} // namespace

bool HostGetProcessAffinityCount(uint32_t* count)
{
    // Tested before the override, so an unreadable mask fails even with a forced count.
    if (!s_affinityReadable.load())
        return false;
    const uint32_t forced = s_affinityOverride.load();
    if (forced != 0) {
        *count = forced;
        return true;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    // With glibc the set holds 1024 processors; the call fails if the kernel's mask needs more.
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return false;
    *count = static_cast<uint32_t>(CPU_COUNT(&set));
    return true;
}

uint32_t HostGetSystemProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1.
    return n > 0 ? static_cast<uint32_t>(n) : 1u;
}

void HostProcessOverrideAffinity(uint32_t count, bool readable)
{
    s_affinityOverride.store(count);
    s_affinityReadable.store(readable);
}

uint32_t HostGetCurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

void HostProcessTerminate(uint32_t exitCode)
{
    _exit(static_cast<int>(exitCode));
}

void HostProcessExit(uint32_t exitCode)
{
    std::exit(static_cast<int>(exitCode));
}

void HostProcessExitAfterFailure(uint32_t exitCode)
{
    // The weak symbol's address is null when no leak checker is linked in, and calling it then
    // would crash.
    if (__lsan_do_leak_check != nullptr)
        __lsan_do_leak_check();
    HostProcessExit(exitCode);
}

// A function in the failing state still counts as found; only its call fails.
bool HostKernelHasFunction(const char* name)
{
    return HostKernelGetFunctionState(name) != HOST_KERNEL_FUNCTION_ABSENT;
}

HostKernelFunctionState HostKernelGetFunctionState(const char* name)
{
    const KernelFunction* f = FindFunction(name);
    // An unknown name and one switched to absent look the same to the caller.
    return f != nullptr ? static_cast<HostKernelFunctionState>(f->state.load()) : HOST_KERNEL_FUNCTION_ABSENT;
}

void HostKernelSetFunctionState(const char* name, HostKernelFunctionState state)
{
    if (KernelFunction* f = FindFunction(name))
        f->state.store(state);
}

bool HostSetThreadStackGuarantee(uint32_t* bytes)
{
    if (bytes == nullptr || HostKernelGetFunctionState("SetThreadStackGuarantee") != HOST_KERNEL_FUNCTION_PRESENT) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return false;
    }
    // The guarantee only grows: on a new thread, requests of 65536 and then 4096 hand back 0 and
    // then 65536, and 65536 stays in force. A request of 0 just reads the current value.
    const uint32_t previous = tlsStackGuarantee;
    if (*bytes > tlsStackGuarantee)
        tlsStackGuarantee = *bytes;
    *bytes = previous;
    return true;
}
