// The machine's own addresses, from its computer name resolved through the
// Host's getaddrinfo, and the conversion of the Host's socket addresses.
#include "Core/Platform/Windows/Common/WinIPv6.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Host/HostNetAddr.h"
#include "Host/HostSystem.h"

#include <algorithm>
#include <vector>

namespace {

// Characters of the computer name that are used (MAX_COMPUTERNAME_LENGTH).
constexpr size_t kComputerNameChars = 15;

// Resolves name for one family (passive TCP stream addresses) and appends the results.
void Resolve(const char* name, int32_t family, std::vector<NetAddress>* found)
{
    // Value-initialised, so the fields not set below are zero.
    HostAddrInfo hints{};
    hints.flags = HOST_AI_PASSIVE;
    hints.family = family;
    hints.sockType = HOST_SOCK_STREAM;
    hints.protocol = 6;   // TCP
    HostAddrInfo* list = nullptr;
    // A family that does not resolve adds nothing and is no error; the caller falls back only when
    // both families come back empty.
    if (HostGetAddrInfo(name, nullptr, &hints, &list) != 0)
        return;
    for (const HostAddrInfo* info = list; info != nullptr; info = info->next) {
        NetAddress addr;
        if (info->family == HOST_AF_INET)
            AddressFromSockAddrV4(info->addr, &addr);
        else if (info->family == HOST_AF_INET6)
            AddressFromSockAddrV6(info->addr, &addr);
        else
            continue;
        found->push_back(addr);
    }
    // The records in found are copies, so the resolver's list can be released here.
    HostFreeAddrInfo(list);
}

// Ordering for std::sort. That sort is not stable, so the byte comparison is what fixes the order
// within a rank; only identical records compare equal.
bool RankLess(const NetAddress& a, const NetAddress& b)
{
    const uint32_t ra = AddressGetRank(a), rb = AddressGetRank(b);
    if (ra != rb)
        return ra < rb;
    return CoreMemCmp(&a, &b, sizeof(a)) < 0;
}

} // namespace

void AddressFromSockAddrV4(const void* v4addr, NetAddress* out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(v4addr);
    // Puts the family together from single bytes, low byte first, so the input needs no particular
    // alignment.
    const uint16_t family = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    CORE_ASSERT_MSG(family == HOST_AF_INET, "v4addr->sin_family == AF_INET");
    // The address is in network order at offset 4: the bytes 10, 0, 0, 5 become 0x0A000005. The
    // port in bytes 2 and 3 is skipped, and the record gets port 0.
    const uint32_t value = (static_cast<uint32_t>(bytes[4]) << 24) | (static_cast<uint32_t>(bytes[5]) << 16) |
                           (static_cast<uint32_t>(bytes[6]) << 8) | bytes[7];
    AddressFromIPv4(value, 0, out);
}

void AddressFromSockAddrV6(const void* v6addr, NetAddress* out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(v6addr);
    const uint16_t family = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    CORE_ASSERT_MSG(family == HOST_AF_INET6, "v6addr->sin6_family == AF_INET6");
    // NetAddress has the same 28-byte layout as the socket address, so port and scope come along
    // unchanged. A change to either layout breaks this copy.
    CoreMemCopy(out, v6addr, sizeof(*out));
}

void AddressListLocal(TFArray<NetAddress>* addrs)
{
    CORE_ASSERT(addrs);
    char name[kComputerNameChars + 1];
    char full[256];
    // The full name is read first and then cut to 15 characters plus the terminator, so
    // "workstation-number-7" is looked up as "workstation-num".
    if (HostGetComputerName(full, sizeof(full)))
        StrCopy(name, full, sizeof(name));
    else
        StrCopy(name, "localhost", sizeof(name));

    std::vector<NetAddress> found;
    Resolve(name, HOST_AF_INET, &found);
    Resolve(name, HOST_AF_INET6, &found);
    if (found.empty()) {
        NetAddress loopback;
        AddressFromIPv4(0x7F000001u, 0, &loopback);
        addrs->Add(loopback);
        return;
    }
    // Only the new addresses are sorted. Entries the caller already had in addrs stay in front,
    // outside the ranking, and duplicates are kept.
    std::sort(found.begin(), found.end(), RankLess);
    addrs->Add(found.data(), static_cast<uint32_t>(found.size()));
}
