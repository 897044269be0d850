/*
 * Ties the owner word to the first calling thread until it is zeroed.
 */
#include "Engine/Dx9/Dx9DdiLoop.h"

#include "Host/HostThread.h"

void Dx9DdiCheckThread(uint32_t* owner, const char* name)
{
    uint32_t thread = HostThreadGetCurrentId();
    if (*owner == 0)
        *owner = thread;
    else
        ED_ASSERT_MSG(*owner == thread, name);
}
