// Locks, events and interlocked operations over the Host's kernel objects.
#include "Core/Platform/Windows/Common/WinSyncLock.h"

#include "Core/Platform/Windows/Exe/ExeInt.h"

void SyncLockInit(SyncLock* lock)
{
    HostCritSectInit(&lock->cs);
}

void SyncLockDestroy(SyncLock* lock)
{
    HostCritSectDelete(&lock->cs);
}

void SyncLockEnter(SyncLock* lock)
{
    HostCritSectEnter(&lock->cs);
}

void SyncLockLeave(SyncLock* lock)
{
    HostCritSectLeave(&lock->cs);
}

HEvent EventCreate(bool initialState, bool autoReset)
{
    // The host call takes manual-reset first and the initial state second, so the flag is inverted
    // and the order swapped: EventCreate(false, true) becomes HostEventCreate(false, false).
    return HostEventCreate(!autoReset, initialState);
}

void EventClose(HEvent event)
{
    HostHandleClose(event);
}

bool EventSet(HEvent event)
{
    return HostEventSet(event);
}

bool EventReset(HEvent event)
{
    return HostEventReset(event);
}

bool EventWait(HEvent event)
{
    // Checked before the wait, so a marked thread fails even when the event is already set and the
    // wait would not block.
    CORE_ASSERT_CAN_WAIT();
    // Any other result gives false, which CLock treats as fatal.
    return HostWaitForSingle(event, HOST_INFINITE) == HOST_WAIT_OBJECT_0;
}

int32_t CoreAtomicIncrement(volatile int32_t* value)
{
    return HostInterlockedIncrement(value);
}

int32_t CoreAtomicDecrement(volatile int32_t* value)
{
    return HostInterlockedDecrement(value);
}

int32_t CoreAtomicExchange(volatile int32_t* value, int32_t set)
{
    // The old value shows which caller made the change: when two threads swap 1 into a 0, one gets
    // 0 and the other gets 1.
    return HostInterlockedExchange(value, set);
}
