// The calling thread's stack region, from the thread library's attributes
// (pthread_getattr_np, which for the main thread reads the stack's mapping
// and its size limit).
#include "Host/HostStack.h"

#include <pthread.h>

bool HostThreadStackRegion(uintptr_t* allocationBase, uintptr_t* top)
{
    if (allocationBase == nullptr || top == nullptr)
        return false;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* base = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &base, &size) == 0 && base != nullptr && size != 0;
    pthread_attr_destroy(&attr);
    if (!ok)
        return false;
    *allocationBase = reinterpret_cast<uintptr_t>(base);
    *top = *allocationBase + size;
    return true;
}
