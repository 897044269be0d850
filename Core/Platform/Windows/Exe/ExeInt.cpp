// The wait-mark slot (see ExeInt.h).
#include "Core/Platform/Windows/Exe/ExeInt.h"

#include "Host/HostThread.h"

#include <atomic>

namespace {
std::atomic<uint32_t> s_tlsFailWaitCall{HOST_TLS_OUT_OF_INDEXES};
}

void ExeIntStartup()
{
    CORE_ASSERT_MSG(s_tlsFailWaitCall.load() == HOST_TLS_OUT_OF_INDEXES, "s_tlsFailWaitCall == (DWORD) -1");
    s_tlsFailWaitCall.store(HostTlsAlloc());
    CORE_ASSERT_MSG(s_tlsFailWaitCall.load() != HOST_TLS_OUT_OF_INDEXES, "s_tlsFailWaitCall != (DWORD) -1");
}

void ExeIntShutdown()
{
    // The exchange empties the variable before the slot is freed, so a second call frees nothing
    // and ExeIntStartup's first assertion holds again.
    const uint32_t slot = s_tlsFailWaitCall.exchange(HOST_TLS_OUT_OF_INDEXES);
    if (slot != HOST_TLS_OUT_OF_INDEXES)
        HostTlsFree(slot);
}

uint32_t ExeIntGetWaitMarkSlot()
{
    return s_tlsFailWaitCall.load();
}

bool ExeIntCanWait()
{
    const uint32_t slot = s_tlsFailWaitCall.load();
    // With no slot there is no mark to read, so waits pass before start-up and after shutdown.
    return slot == HOST_TLS_OUT_OF_INDEXES || HostTlsGetValue(slot) == nullptr;
}
