// The COM base types (see HostCom.h).
#include "Host/HostCom.h"

#include <cstring>

bool operator==(const HostGuid& a, const HostGuid& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const HostGuid HOST_IID_IUNKNOWN {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
