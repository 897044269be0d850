// System identity. Stands for GetComputerName, GetModuleFileName (of the
// executable), CPUID processor identification with GetSystemInfo's processor
// count, GetVersionEx, and the host's own IPv4 addresses that the crash
// report reads through gethostname + gethostbyname.
//
// Differences from Windows: the computer name is the host name as the
// system gives it (not an upper-case NetBIOS name of 15 characters); the
// version is the Linux kernel's major and minor release; the processor count
// is the number of processors this process may run on (its affinity); the
// addresses are those of the machine's interfaces (getifaddrs), loopback
// included, not those the host name resolves to.
#include "Host/HostSystem.h"

#include "Host/HostKernel.h"

#include <arpa/inet.h>
#include <cpuid.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool HostGetComputerName(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return false;
    name[sizeof name - 1] = 0;
    const size_t length = std::strlen(name);
    if (length + 1 > size) {
        HostSetLastError(HOST_ERROR_BUFFER_OVERFLOW);
        return false;
    }
    std::memcpy(buffer, name, length + 1);
    return true;
}

bool HostGetExecutablePath(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    const ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n < 0)
        return false;
    if (size_t(n) >= size) {
        buffer[size - 1] = 0;
        HostSetLastError(HOST_ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    buffer[n] = 0;
    return true;
}

void HostGetProcessorInfo(HostProcessorInfo* info)
{
    if (info == nullptr)
        return;
    std::memset(info, 0, sizeof *info);
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        info->count = uint32_t(CPU_COUNT(&set));
    if (info->count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        info->count = online > 0 ? uint32_t(online) : 1;
    }
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        std::memcpy(info->vendor + 0, &ebx, 4);   // "GenuineIntel": ebx, edx, ecx
        std::memcpy(info->vendor + 4, &edx, 4);
        std::memcpy(info->vendor + 8, &ecx, 4);
        info->vendor[12] = 0;
        if (eax >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            info->stepping = eax & 0xF;
            info->model = (eax >> 4) & 0xF;
            info->family = (eax >> 8) & 0xF;
        }
    }
}

void HostGetOsVersion(uint32_t* major, uint32_t* minor)
{
    unsigned a = 0, b = 0;
    utsname name;
    if (uname(&name) == 0)
        std::sscanf(name.release, "%u.%u", &a, &b);
    if (major)
        *major = a;
    if (minor)
        *minor = b;
}

void HostGetLocalIpv4Text(char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    buffer[0] = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    size_t used = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) == nullptr)
            continue;
        const size_t length = std::strlen(text) + (used ? 1 : 0);
        if (used + length + 1 > size)   // whole addresses only
            break;
        if (used)
            buffer[used++] = ' ';
        std::memcpy(buffer + used, text, std::strlen(text) + 1);
        used += std::strlen(text);
    }
    freeifaddrs(list);
}
