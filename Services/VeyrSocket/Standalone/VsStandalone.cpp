// The in-process listener registry (see VsStandalone.h).
#include "Services/VeyrSocket/Standalone/VsStandalone.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Platform/Windows/Common/WinLock.h"
#include "Core/Platform/Windows/Exe/ExeMemBasic.h"
#include "Core/Platform/Windows/Exe/ExePlatform.h"
#include "Core/Platform/Windows/Exe/ExeThread.h"
#include "Services/VeyrSocket/VeyrSocket.h"

#include <new>

using VeyrSocket::CListenerHash;
using VeyrSocket::CVeyrListener;

namespace {

// Guards the table's contents. Reference counts and the live count are atomic instead, because
// registrations are released and destroyed outside this lock.
CLock s_lock;
THash<CVeyrListener, CListenerHash> s_listeners(CalcLinkOffset(&CVeyrListener::m_link));
// Counts registration objects, not table entries: one that was removed but is still referenced by
// a routing is included.
std::atomic<uint32_t> s_liveCount{0};

// The platform runs the hook at shutdown, before it stops the sockets.
struct ShutdownHookRegistration {
    ShutdownHookRegistration() { PlatformAddShutdownHook(VsStandaloneShutdown); }
} s_shutdownHook;

void CallListenStopped(IVeyrSocketNotify* notify)
{
    notify->OnListenStopped();
}

// The qualifiers are left out on purpose. A registration with qualifier 0 must be met by probes
// with any qualifier, so both have to yield the same hash.
uint32_t HashFormType(uint32_t form, uint32_t type)
{
    const uint32_t words[2] = {form, type};
    return HashBytes(words, sizeof(words));
}

const char16_t* NameOrEmpty(const char16_t* name)
{
    return name != nullptr ? name : u"";
}

// Under a lock: the first entry for key, or null.
CVeyrListener* FindLocked(const CListenerHash& key)
{
    return s_listeners.Find(key);
}

} // namespace

namespace VeyrSocket {

// The exact flag has an effect only in a probe, since the comparison reads it from its argument.
// Stored keys are built with false.
CListenerHash::CListenerHash(uint32_t form, uint32_t type, uint32_t qualifier1, uint32_t qualifier2, bool exact)
    : m_hash(HashFormType(form, type)), m_form(form), m_type(type), m_qualifier2(qualifier2),
      m_qualifier1(qualifier1), m_exact(exact ? 1 : 0)
{
}

// Not symmetric: this object is the stored key and the argument is the probe. Stored qualifiers 7
// and 0 match a probe of 7 and 0xABCD, but not 8 and 0xABCD. An exact probe matches them only with
// 7 and 0.
bool CListenerHash::operator==(const CListenerHash& probe) const
{
    if (m_hash != probe.m_hash || m_form != probe.m_form || m_type != probe.m_type)
        return false;
    const bool wildcard = probe.m_exact == 0;
    return (m_qualifier1 == probe.m_qualifier1 || (wildcard && m_qualifier1 == 0)) &&
           (m_qualifier2 == probe.m_qualifier2 || (wildcard && m_qualifier2 == 0));
}

CVeyrListener::CVeyrListener(const CListenerHash& key, StopCallback callback, IVeyrSocketNotify* notify,
                             const char16_t* name)
    : CListenerHash(key), m_callback(callback), m_notify(notify)
{
    ++s_liveCount;
    // A null or empty name gets no copy, which makes the two equivalent for removal.
    if (name != nullptr && name[0] != 0) {
        const size_t chars = StrLenW(name) + 1;
        m_name = static_cast<char16_t*>(MEM_BASIC_ALLOC(chars * sizeof(char16_t), false));
        StrCopyW(m_name, name, chars);
    }
}

CVeyrListener::~CVeyrListener()
{
    // The callback comes before the count is lowered, so the shutdown hook cannot see 0 while a
    // stop notification is still running.
    m_callback(m_notify);
    --s_liveCount;
    MemBasicFree(m_name);
    // Removal took it out of the table already; these are then no-ops.
    m_link.m_bucket.Unlink();
    m_link.m_all.Unlink();
}

// The object was built by placement new in a basic memory block, so it is destroyed and freed by
// hand. The result is a local copy because the member no longer exists by then.
uint32_t CVeyrListener::Release()
{
    CORE_ASSERT_MSG(m_refCount.load() != 0, "m_refCount.count");
    const uint32_t count = --m_refCount;
    if (count == 0) {
        this->~CVeyrListener();
        MemBasicFree(this);
    }
    return count;
}

uint32_t CVeyrListener::AddRef()
{
    return ++m_refCount;
}

uint32_t CVeyrListener::GetRefCount() const
{
    return m_refCount.load();
}

} // namespace VeyrSocket

void VsStandaloneRegister(uint32_t form, uint32_t type, IVeyrSocketNotify* notify, uint32_t qualifier1,
                          uint32_t qualifier2, const char16_t* name)
{
    CORE_ASSERT(notify);
    const CListenerHash key(form, type, qualifier1, qualifier2, false);
    auto* listener =
        new (MEM_BASIC_ALLOC(sizeof(CVeyrListener), false)) CVeyrListener(key, CallListenStopped, notify, name);
    // This is the table's own reference, which removal gives back. It is taken before the entry
    // becomes visible to lookups.
    listener->AddRef();
    s_lock.EnterWrite();
    s_listeners.Add(listener);
    s_lock.LeaveWrite();
}

// Removes at most one registration, and does nothing when none has the same key, notify and name.
void VsStandaloneRemove(IVeyrSocketNotify* notify, uint32_t form, uint32_t type, uint32_t qualifier1,
                        uint32_t qualifier2, const char16_t* name)
{
    const CListenerHash probe(form, type, qualifier1, qualifier2, true);
    const char16_t* wanted = NameOrEmpty(name);
    CVeyrListener* removed = nullptr;
    s_lock.EnterWrite();
    // The exact probe selects entries by key only. FindNext passes over those with another notify
    // or name.
    for (CVeyrListener* entry = s_listeners.Find(probe); entry != nullptr; entry = s_listeners.FindNext(probe, entry)) {
        if (entry->GetNotify() == notify && StrCmpNW(entry->GetName(), wanted, -1) == 0) {
            s_listeners.Remove(entry);
            removed = entry;
            break;
        }
    }
    s_lock.LeaveWrite();
    // Released after the lock is left, because this may run OnListenStopped. A listener that calls
    // the registry from there would otherwise need a lock this thread already holds.
    if (removed != nullptr)
        removed->Release();
}

// A non-null result carries a reference that the caller must release. Until then the registration
// stays alive, even if it is removed from the table.
IRefCount* VsStandaloneFind(uint32_t form, uint32_t type, uint32_t qualifier1, uint32_t qualifier2, uint32_t flags,
                            IVeyrSocketNotify** notify)
{
    s_lock.EnterRead();
    CVeyrListener* found = FindLocked(CListenerHash(form, type, qualifier1, qualifier2, false));
    // The fallback also applies when the type is registered but its qualifiers do not match. The
    // type-0 entry must still accept the same qualifiers.
    if (found == nullptr && (flags & VS_FIND_EXACT_TYPE) == 0)
        found = FindLocked(CListenerHash(form, 0, qualifier1, qualifier2, false));
    // The reference must be taken under the lock. Otherwise a removal on another thread could drop
    // the table's reference and free the entry first.
    if (found != nullptr)
        found->AddRef();
    s_lock.LeaveRead();
    *notify = found != nullptr ? found->GetNotify() : nullptr;
    return found;
}

// Each registration must have been removed before this is called. What is left to wait for are
// references held by routings, polled every 10 ms without a time limit, so one that is never
// released blocks shutdown for good.
void VsStandaloneShutdown()
{
    CORE_ASSERT_MSG(s_listeners.Head() == nullptr, "!s_listeners.Head()");
    while (s_liveCount.load() != 0)
        ThreadSleep(10);
}

uint32_t VsStandaloneLiveCount()
{
    return s_liveCount.load();
}
