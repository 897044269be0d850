// The COM base types (see HostCom.h).
#include "Host/HostCom.h"

#include <cstring>

bool operator==(const HostGuid& a, const HostGuid& b)
{
    // Comparing bytes is exact because the fields (4 + 2 + 2 + 8) fill all 16 bytes, leaving no
    // padding.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const HostGuid HOST_IID_IUNKNOWN {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

HostHResult HostComQueryUnknown(IHostUnknown* self, const HostGuid& iid, void** out)
{
    if (out == nullptr)
        return HostHResult(HOST_E_POINTER);
    if (iid == HOST_IID_IUNKNOWN) {
        // This reference belongs to the caller, who must Release it.
        self->AddRef();
        *out = self;
        return HOST_S_OK;
    }
    *out = nullptr;
    return HostHResult(HOST_E_NOINTERFACE);
}
