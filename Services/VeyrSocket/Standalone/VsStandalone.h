// The in-process listener registry of the socket service.
//
// A listener is keyed by a form (how a connection identified itself: short
// or long connection header, or a parsed connect request), a connection type
// and two qualifiers, and carries the IVeyrSocketNotify that receives
// OnAccept for every connection routed to it. A registered qualifier of 0
// accepts any value; a registration of type 0 receives the connections of
// its form for whose type nothing is registered. Lookups take the read side
// of the registry's lock, registration and removal the write side. A
// registration ends (its notify's OnListenStopped) when its last reference
// goes: at removal, or later when a routing in progress releases it, on
// that thread and outside the lock.
//
// At load the registry adds a platform shutdown hook that asserts
// "!s_listeners.Head()" (every registration removed) and then waits until
// the last registration has ended.
#pragma once

#include "Core/Basics/RefCount.h"
#include "Core/Collections/Hash.h"

#include <atomic>
#include <cstdint>

class IVeyrSocketNotify;

// Flags of VsStandaloneFind.
enum : uint32_t {
    VS_FIND_EXACT_TYPE = 0x1,   // no fall-back to type 0
};

namespace VeyrSocket {

// The key of a registration.
class CListenerHash {
public:
    CListenerHash() = default;
    CListenerHash(uint32_t form, uint32_t type, uint32_t qualifier1, uint32_t qualifier2, bool exact);

    uint32_t GetHash() const { return m_hash; }
    // this is a table entry, probe the key looked for: hash, form and type
    // equal, and each qualifier equal or, unless the probe is exact, 0 in the entry.
    bool operator==(const CListenerHash& probe) const;

    uint32_t m_hash = 0;   // from form and type only
    uint32_t m_form = 0;
    uint32_t m_type = 0;
    uint32_t m_qualifier2 = 0;
    uint32_t m_qualifier1 = 0;
    uint32_t m_exact = 0;   // set only in the key of a removal probe
};

// One registration.
class CVeyrListener final : public IRefCount, public CListenerHash {
public:
    typedef void (*StopCallback)(IVeyrSocketNotify* notify);

    // Count 0; copies name when it is neither null nor empty.
    CVeyrListener(const CListenerHash& key, StopCallback callback, IVeyrSocketNotify* notify, const char16_t* name);

    // Release asserts "m_refCount.count"; the last one runs the stop
    // callback, then frees the registration.
    uint32_t Release() override;
    uint32_t AddRef() override;
    uint32_t GetRefCount() const override;

    IVeyrSocketNotify* GetNotify() const { return m_notify; }
    // The name, empty when none was given.
    const char16_t* GetName() const { return m_name != nullptr ? m_name : u""; }

    std::atomic<uint32_t> m_refCount{0};
    CHashLink m_link;   // in the registry's table

private:
    ~CVeyrListener() override;

    StopCallback m_callback;
    IVeyrSocketNotify* m_notify;   // no reference held
    char16_t* m_name = nullptr;    // owned; null when no name was given
};

} // namespace VeyrSocket

// Registers notify for the key (with one reference held by the registry).
// Never fails; duplicates are not checked. name may be null.
void VsStandaloneRegister(uint32_t form, uint32_t type, IVeyrSocketNotify* notify, uint32_t qualifier1,
                          uint32_t qualifier2, const char16_t* name);
// Removes the first registration of notify under exactly this key whose name
// equals name (case-sensitive; null and absent names are empty), then
// releases it outside the lock. Nothing when there is none.
void VsStandaloneRemove(IVeyrSocketNotify* notify, uint32_t form, uint32_t type, uint32_t qualifier1,
                        uint32_t qualifier2, const char16_t* name);
// Looks up the registration for the key, and unless flags has
// VS_FIND_EXACT_TYPE, for type 0 when there is none. Returns it with one
// more reference, which the caller releases, and *notify its notify; or
// null and a null *notify.
IRefCount* VsStandaloneFind(uint32_t form, uint32_t type, uint32_t qualifier1, uint32_t qualifier2, uint32_t flags,
                            IVeyrSocketNotify** notify);
// The platform shutdown hook: asserts "!s_listeners.Head()", then waits in
// steps of 10 ms until no registration is alive.
void VsStandaloneShutdown();
// Registrations alive (registered, or released by the registry but still in use).
uint32_t VsStandaloneLiveCount();
