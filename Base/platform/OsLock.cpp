// Module locks: plain forwarding to the Host's critical sections, with no
// bookkeeping of their own.
#include "Base/platform/OsLock.h"

OsLock* OsLockInit(OsLock* lock)
{
    HostCritSectInit(lock);
    return lock;
}

void OsLockDelete(OsLock* lock)
{
    HostCritSectDelete(lock);
}

int OsLockEnter(OsLock* lock)
{
    HostCritSectEnter(lock);
    return 0;
}

void OsLockLeave(OsLock* lock)
{
    HostCritSectLeave(lock);
}
