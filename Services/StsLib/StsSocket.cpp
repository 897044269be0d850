// Socket managers and their sockets.
//
// Every socket of a manager lives in the manager's full list until it is
// destroyed (a closed socket may still be there while a new one for the
// same address already runs); connected, not suspended sockets are also in
// the connected list. The manager lock guards both lists and every field of
// the sockets. The notify of a socket holds the socket's first reference;
// socket-service events take a reference of their own for the time they
// run, so a socket finished by its timer on another thread stays valid.
#include "Services/StsLib/StsSocket.h"

#include "Core/Basics/Assert.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Services/Config/Config.h"
#include "Services/Random/Random.h"
#include "Services/StsLib/StsConfigMonitor.h"
#include "Services/StsLib/StsConfigNotify.h"
#include "Services/StsLib/StsMain.h"
#include "Services/StsLib/StsPort.h"

#include <algorithm>

// ---- Address entries ---------------------------------------------------------------------

// The address order leaves ports out; two servers on one host differ only
// in their port, so the port follows the address here.
bool StsAddressEntryEqual(const StsAddressEntry& a, const StsAddressEntry& b)
{
    // Every field takes part, the epoch included, so two entries that differ only in deployment or
    // epoch count as different servers.
    return StsAddressEntryCompare(a, b) == 0;
}

// Orders by address, port, the three ids and last the epoch; the first difference decides.
// SetAddresses sorts and drops duplicates with this order, and the sockets are matched to entries
// by it.
int StsAddressEntryCompare(const StsAddressEntry& a, const StsAddressEntry& b)
{
    const int byAddress = AddressCompare(a.address, b.address);
    if (byAddress != 0)
        return byAddress;
    const uint16_t portA = AddressGetPort(a.address), portB = AddressGetPort(b.address);
    if (portA != portB)
        return portA < portB ? -1 : 1;
    const uint32_t left[3] = {a.productType, a.appIndex, a.deployment};
    const uint32_t right[3] = {b.productType, b.appIndex, b.deployment};
    for (int i = 0; i < 3; ++i) {
        // The ids compare by the sign of their wrapped 32-bit difference: 5 against 7 gives -2, so
        // the result is -1.
        const int32_t diff = static_cast<int32_t>(left[i] - right[i]);
        if (diff != 0)
            return diff < 0 ? -1 : 1;
    }
    if (a.epoch != b.epoch)
        return a.epoch < b.epoch ? -1 : 1;
    return 0;
}

// ---- The process-wide list of managers ---------------------------------------------------

namespace {

// Guards the list returned by Managers(). StsSocketEnumAll takes a manager's own lock while
// holding this one.
CSyncLockStatic s_managerLock;

std::vector<CStsSocketManager*>& Managers()
{
    // A local static is built on first use, so a manager constructed during static initialisation
    // still finds a valid list. Callers hold s_managerLock.
    static std::vector<CStsSocketManager*> managers;
    return managers;
}

// Takes a reference unless the count already reached 0 (the socket is being destroyed).
bool TryAddRef(std::atomic<uint32_t>& count)
{
    // A plain increment could revive a socket whose destructor already waits for the manager lock
    // while the lists still hold it. A failed exchange reloads current, so the loop tests for 0
    // again before the next try.
    uint32_t current = count.load();
    while (current != 0) {
        if (count.compare_exchange_weak(current, current + 1))
            return true;
    }
    return false;
}

// A socket that is not in the list is no error: the destructor of a socket removes it from both
// lists whatever its state.
void Remove(std::vector<CStsSocket*>& list, CStsSocket* socket)
{
    const auto it = std::find(list.begin(), list.end(), socket);
    if (it != list.end())
        list.erase(it);
}

} // namespace

// ---- Configuration of a manager ------------------------------------------------------------

// Follows "StServer.ini" for a manager: its option bits, and a relisten when
// the program number may have changed.
class CStsSocketConfigMonitorInternal final : public IStsConfigNotify {
public:
    // Must be created with new, because OnConfigReleased deletes it. The destructor's assert holds
    // since that method clears m_monitor first.
    explicit CStsSocketConfigMonitorInternal(CStsSocketManager* manager) : m_manager(manager) {}
    ~CStsSocketConfigMonitorInternal() override { CORE_ASSERT(!m_monitor); }

    void Subscribe() { m_monitor = StsConfigMonitorCreate(u"StServer.ini", this); }
    void Unsubscribe()
    {
        if (m_monitor != nullptr)
            m_monitor->Unsubscribe();   // OnConfigReleased deletes this
    }

    void OnConfigXml(RapidXml::CXElem*) override {}
    void OnConfig(const Config* config) override
    {
        static const char16_t* const kKeys[3] = {u"DisableTransTimeout", u"DisableIdleDisconnect",
                                                 u"DisableTransTimeoutLogging"};
        static const uint32_t kBits[3] = {STS_SOCKET_DISABLE_TRANS_TIMEOUT, STS_SOCKET_DISABLE_IDLE_DISCONNECT,
                                          STS_SOCKET_DISABLE_TRANS_TIMEOUT_LOGGING};
        // The bits are rebuilt from zero on each configuration, so an option that is no longer set
        // loses its bit.
        uint32_t bits = 0;
        for (int i = 0; i < 3; ++i) {
            if (StsConfigNumber(config, m_manager->GetName(), kKeys[i], 0, 0) != 0)
                bits |= kBits[i];
        }
        m_manager->SetFlags(bits);
        // Held from the test to the end of the relisten, so the listen fields cannot change
        // between them. Listen takes the same lock again, which therefore has to allow re-entry by
        // its owner.
        m_manager->Lock();
        // A requested qualifier of -2 stands for the program number, which a new configuration can
        // change. A listener with a fixed qualifier is left alone.
        const bool relisten = m_manager->QueryRunning() && m_manager->QueryListening() &&
                              m_manager->m_listenQualifier2Requested == -2;
        if (relisten) {
            // Copied so that the argument does not point into m_listenName, which Listen assigns.
            const std::u16string name = m_manager->m_listenName;
            m_manager->Listen(m_manager->m_acceptMethod, m_manager->m_listenType, m_manager->m_listenQualifier1,
                              -2, name.c_str());
        }
        m_manager->Unlock();
    }
    void OnConfigReleased() override
    {
        // Both pointers go before the delete: the destructor asserts that m_monitor is null, and
        // the manager must not keep a pointer to a deleted object.
        m_monitor = nullptr;
        m_manager->m_configMonitor = nullptr;
        delete this;
    }

private:
    CStsSocketManager* m_manager;
    IStsConfigMonitor* m_monitor = nullptr;
};

// ---- Manager -------------------------------------------------------------------------------

CStsSocketManager::CStsSocketManager(const char16_t* name, IStsSocketFactory* factory, uint32_t managerFlags)
    : m_factory(factory), m_managerFlags(managerFlags)
{
    // The lock must exist before the manager enters the list, because an enumeration on another
    // thread may take it at once. A longer name is cut at STS_SOCKET_MANAGER_NAME_CHARS; a null
    // name copies nothing.
    SyncLockInit(&m_lock);
    for (uint32_t i = 0; name != nullptr && name[i] != 0 && i < STS_SOCKET_MANAGER_NAME_CHARS; ++i)
        m_name[i] = name[i];
    {
        CSyncLockScope scope(s_managerLock.Get());
        Managers().push_back(this);
    }
    // Subscribing comes last, as OnConfig uses the manager's name, flags and lock. m_configMonitor
    // is stored before Subscribe so that a release finds the pointer it has to clear.
    if (StsAppWithConfigFiles()) {
        m_configMonitor = new CStsSocketConfigMonitorInternal(this);
        m_configMonitor->Subscribe();
    }
}

CStsSocketManager::~CStsSocketManager()
{
    // Deletion needs a finished shutdown: Stop has been called, the state has reached STOPPED and
    // the last socket is destroyed. QueryStopped returning true tells the caller so.
    CORE_ASSERT(!QueryRunning());
    CORE_ASSERT(m_state == STS_MGR_STATE_STOPPED);
    CORE_ASSERT_MSG(m_sockets.empty(), "!m_connsByAddress.Head()");
    // Done while the lock still exists, since a configuration callback would take it.
    if (m_configMonitor != nullptr)
        m_configMonitor->Unsubscribe();
    {
        CSyncLockScope scope(s_managerLock.Get());
        auto& managers = Managers();
        managers.erase(std::find(managers.begin(), managers.end(), this));
    }
    SyncLockDestroy(&m_lock);
}

// A listening manager passes through STOPPING and reaches STOPPED in OnListenStopped. A connecting
// one is STOPPED at once, with its sockets deactivated and closed. Neither waits; the caller polls
// QueryStopped.
void CStsSocketManager::Stop()
{
    CSyncLockScope scope(&m_lock);
    if (QueryListening()) {
        // A repeated call in the STOPPING state skips this and just disconnects what is still
        // connected.
        if (m_state == STS_MGR_STATE_RUNNING) {
            m_state = STS_MGR_STATE_STOPPING;
            StopListen();
        }
        // Works on a copy, because a disconnect takes sockets out of m_socketsConnected through
        // OnDisconnect.
        const std::vector<CStsSocket*> connected = m_socketsConnected;
        for (CStsSocket* socket : connected) {
            socket->CancelConnect();
            if (socket->m_conn != nullptr)
                socket->m_conn->Disconnect();
            socket->m_closed = 1;
        }
        return;
    }
    // Set before the sockets close, so that QueryReconnect does not open a replacement;
    // ConnectList asserts that the state is not STOPPED.
    m_state = STS_MGR_STATE_STOPPED;
    const std::vector<CStsSocket*> sockets = m_sockets;
    for (CStsSocket* socket : sockets) {
        socket->m_deactivated = 1;
        socket->CloseLocked();
    }
}

// Poll this after Stop. It is true once the state has left STOPPING and the full list is empty, so
// sockets that are closed but not yet destroyed still hold it back.
bool CStsSocketManager::QueryStopped()
{
    Lock();
    CORE_ASSERT(!QueryRunning());
    if (m_state == STS_MGR_STATE_STOPPING) {
        Unlock();
        StsAppCheckShutdownTimeout();
        return false;
    }
    if (m_sockets.empty()) {
        CORE_ASSERT_MSG(m_socketsConnected.empty(), "!m_socketsConnected.Head()");
        Unlock();
        return true;
    }
    // One socket is examined per poll. If it is still open it must be deactivated and have
    // transactions left, which is the wait that the shutdown timeout limits; that check runs after
    // the lock is released.
    CStsSocket* sock = m_sockets.front();
    const bool check = !sock->IsClosed();
    if (check)
        CORE_ASSERT(sock->m_deactivated && sock->HasTransactions());
    Unlock();
    if (check)
        StsAppCheckShutdownTimeout();
    return false;
}

void CStsSocketManager::Delete()
{
    delete this;
}

void CStsSocketManager::SetFlags(uint32_t bits)
{
    // Replaces the whole set of option bits. OnTimer reads them under the same lock.
    CSyncLockScope scope(&m_lock);
    m_optionBits = bits;
}

void CStsSocketManager::SetTimeout(uint32_t timeoutMs)
{
    // The idle limit of accepted sockets, strictly above 10000 ms. OnTimer reads it anew each time
    // it measures the idle time.
    CORE_ASSERT(timeoutMs > 10 * 1000);
    m_timeoutMs = timeoutMs;
}

void CStsSocketManager::SetInterval(uint32_t intervalMs)
{
    // The time between keep-alives of outgoing connections, strictly above 10000 ms. A timer that
    // is already set keeps its old delay until it fires.
    CORE_ASSERT(intervalMs > 10 * 1000);
    m_intervalMs = intervalMs;
}

// Replaces the address list and makes the sockets match it: sorted without duplicates, then
// shuffled, then given to ConnectList. The shuffled order is also the ring in which QueryReconnect
// moves from one address to the next.
void CStsSocketManager::SetAddresses(uint32_t count, const StsAddressEntry* entries, uint32_t flags)
{
    CORE_ASSERT(!QueryListening());
    RandomLcg random;
    RandomLcgSeed(&random, static_cast<uint32_t>(CoreTimeGetFileTime()) ^ CoreTimeGetMs());
    const uint32_t seed = RandomLcgNext(&random);

    CSyncLockScope scope(&m_lock);
    m_addresses.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // The list stays sorted while it grows, so one comparison at the insertion point finds a
        // duplicate: A, B, A keeps two entries.
        const auto at = std::lower_bound(m_addresses.begin(), m_addresses.end(), entries[i],
                                         [](const StsAddressEntry& a, const StsAddressEntry& b) {
                                             return StsAddressEntryCompare(a, b) < 0;
                                         });
        if (at == m_addresses.end() || StsAddressEntryCompare(*at, entries[i]) != 0)
            m_addresses.insert(at, entries[i]);
    }
    const uint32_t kept = static_cast<uint32_t>(m_addresses.size());
    ShuffleArray(seed, kept, sizeof(StsAddressEntry), m_addresses.data());
    // A single-connection manager starts with the first shuffled address and keeps the rest as
    // alternatives. With no addresses the count stays 0, and ConnectList then closes every socket
    // unless STS_ADDRESSES_ONLY_ADD is set.
    const bool single = (m_managerFlags & STS_MGR_FLAG_SINGLE_CONNECTION) != 0;
    ConnectList(single ? std::min(kept, 1u) : kept, m_addresses.data(), flags, 0);
}

void CStsSocketManager::SetNetAddresses(uint32_t count, const NetAddress* addresses, uint32_t flags)
{
    // The entries carry just an address; ChangeAddress can later fill in the ids that are zero.
    std::vector<StsAddressEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = StsAddressEntry{};
        entries[i].address = addresses[i];
    }
    SetAddresses(count, entries.data(), flags);
}

// Marks every socket deactivated, clears the mark on those whose entry is wanted, creates the
// missing ones and then closes what is still marked. The caller holds the manager lock.
// lastAttemptSeed is 0 or the m_lastAttempt of the socket being replaced.
void CStsSocketManager::ConnectList(uint32_t count, const StsAddressEntry* entries, uint32_t flags,
                                    uint32_t lastAttemptSeed)
{
    CORE_ASSERT(!QueryListening());
    CORE_ASSERT(m_state != STS_MGR_STATE_STOPPED);
    for (CStsSocket* socket : m_sockets)
        socket->m_deactivated = 1;
    for (uint32_t i = 0; i < count; ++i) {
        CStsSocket* found = nullptr;
        for (CStsSocket* socket : m_sockets) {
            // Closed sockets do not match, so a new socket can start for an address while the old
            // one is still winding down.
            if (!socket->IsClosed() && StsAddressEntryEqual(socket->m_address, entries[i])) {
                found = socket;
                break;
            }
        }
        if (found != nullptr) {
            // This also brings back a socket that an earlier list had deactivated, as long as it
            // has not been closed.
            found->m_deactivated = 0;
            continue;
        }
        CStsSocket* socket = CreateSocket(entries[i], nullptr);
        InsertSocket(socket);
        // A new socket's first attempt starts at once, unless it replaces a
        // socket of this manager that tried a moment ago: the pause between
        // attempts holds across the move to the next address as well.
        socket->m_lastAttempt = lastAttemptSeed;
        int32_t delay = 0;
        if (lastAttemptSeed != 0) {
            // Stored attempt times have bit 0 set, so the current tick gets it too. With both at
            // tick 1000, 1000 - 1001 would wrap to a huge elapsed time and skip the pause; 1001 -
            // 1001 gives 0 and the full pause.
            const uint32_t elapsed = (CoreTimeGetMs() | 1) - lastAttemptSeed;
            delay = elapsed >= STS_SOCKET_RECONNECT_PAUSE_MS
                        ? 0
                        : static_cast<int32_t>(STS_SOCKET_RECONNECT_PAUSE_MS - elapsed);
        }
        // The attempt itself starts in OnTimer, which calls the notify without the manager lock.
        StsTimerSet(socket, delay, false);
    }
    // With STS_ADDRESSES_ONLY_ADD the unwanted sockets stay open but remain deactivated, so
    // Reschedule retires them once their connection or attempt ends.
    if ((flags & STS_ADDRESSES_ONLY_ADD) == 0) {
        const std::vector<CStsSocket*> sockets = m_sockets;
        for (CStsSocket* socket : sockets) {
            if (socket->m_deactivated)
                socket->CloseLocked();
        }
    }
}

// The socket exists before its notify because the factory needs it. It is in neither list yet; the
// caller inserts it. connection is null for outgoing sockets.
CStsSocket* CStsSocketManager::CreateSocket(const StsAddressEntry& entry, IVeyrSocket* connection)
{
    CORE_ASSERT(m_factory);
    CStsSocket* socket = new CStsSocket(this, entry, connection);
    socket->SetNotify(m_factory->CreateNotify(socket));
    return socket;
}

void CStsSocketManager::StartListen()
{
    VeyrSocketListen(VEYR_FORM_SHORT_HEADER, m_listenType, this, m_listenQualifier1, m_listenQualifier2,
                     m_listenName.c_str());
}

void CStsSocketManager::StopListen()
{
    // Passes the same values as StartListen did, so the listen fields must not change between the
    // two calls.
    VeyrSocketStopListen(this, VEYR_FORM_SHORT_HEADER, m_listenType, m_listenQualifier1, m_listenQualifier2,
                         m_listenName.c_str());
}

// True tells the caller to retry the socket's own address. False means that a socket for the next
// address has taken over and this one is deactivated. The caller holds the manager lock.
bool CStsSocketManager::QueryReconnect(CStsSocket* socket, bool keepSame)
{
    if ((m_managerFlags & STS_MGR_FLAG_SINGLE_CONNECTION) == 0 || keepSame || m_addresses.size() <= 1)
        return true;
    if (m_state == STS_MGR_STATE_STOPPED)
        return true;   // stopping: the socket is deactivated and closes anyway
    const size_t count = m_addresses.size();
    for (size_t i = 0; i < count; ++i) {
        if (StsAddressEntryEqual(m_addresses[i], socket->m_address)) {
            // The list is a ring: with three addresses, index 2 is followed by (2 + 1) % 3 = 0.
            // Passing m_lastAttempt on carries the pause over to the new socket.
            const StsAddressEntry next = m_addresses[(i + 1) % count];
            ConnectList(1, &next, STS_ADDRESSES_ONLY_ADD, socket->m_lastAttempt);
            return false;
        }
    }
    CoreLogPrint(2, "StsSocket: QueryReconnect, no matching socket");
    return true;
}

void CStsSocketManager::SendAnyBuffers(uint32_t count, const SocketBuffer* buffers)
{
    // Uses the socket that has been in the connected list longest. With none connected the data is
    // dropped without a report.
    CSyncLockScope scope(&m_lock);
    if (!m_socketsConnected.empty())
        m_socketsConnected.front()->SendBuffers(count, buffers);
}

void CStsSocketManager::SendAny(uint32_t bytes, const void* data)
{
    const SocketBuffer buffer{bytes, data};
    SendAnyBuffers(1, &buffer);
}

void CStsSocketManager::SendAllBuffers(uint32_t count, const SocketBuffer* buffers)
{
    CSyncLockScope scope(&m_lock);
    for (CStsSocket* socket : m_socketsConnected)
        socket->SendBuffers(count, buffers);
}

void CStsSocketManager::SendAll(uint32_t bytes, const void* data)
{
    const SocketBuffer buffer{bytes, data};
    SendAllBuffers(1, &buffer);
}

// Collects referenced sockets under the lock and calls back after releasing it, so a callback may
// use the manager freely. A listening manager gives connected sockets whatever connectedOnly says;
// a maximum of 0 means no limit.
uint32_t CStsSocketManager::EnumSockets(IStsSocketEnum* callback, bool connectedOnly, uint32_t maximum)
{
    std::vector<CStsSocket*> taken;
    taken.reserve(256);
    {
        CSyncLockScope scope(&m_lock);
        const std::vector<CStsSocket*>& list = QueryListening() || connectedOnly ? m_socketsConnected : m_sockets;
        for (CStsSocket* socket : list) {
            if (maximum != 0 && taken.size() >= maximum)
                break;
            // A socket whose count is already 0 is being destroyed and is left out.
            if (TryAddRef(socket->m_refCount))
                taken.push_back(socket);
        }
    }
    for (CStsSocket* socket : taken) {
        callback->OnSocket(&socket->m_address, socket->m_notify, socket);
        // May be the last reference, so the socket is not used after this.
        socket->Release();
    }
    return static_cast<uint32_t>(taken.size());
}

// Does not mark the sockets closed, unlike Stop: outgoing ones go through OnDisconnect to
// Reschedule and may connect again. Sockets that are still connecting are not in this list and
// carry on.
void CStsSocketManager::DisconnectAll()
{
    CSyncLockScope scope(&m_lock);
    const std::vector<CStsSocket*> connected = m_socketsConnected;
    for (CStsSocket* socket : connected) {
        socket->CancelConnect();
        if (socket->m_conn != nullptr)
            socket->m_conn->Disconnect();
    }
}

// The manager is the notify of the listener alone. The constructor of an accepted socket redirects
// its connection to itself, so the connection events here have nothing to do.
bool CStsSocketManager::OnConnect(IVeyrSocket*, const VeyrConnectInfo*)
{
    return true;
}

void CStsSocketManager::OnConnectFailed(const VeyrConnectInfo*) {}

// The accept method decides first, before a socket exists; then the notify decides in OnAccepted,
// called without the manager lock.
bool CStsSocketManager::OnAccept(IVeyrSocket* socket, const VeyrAcceptInfo* info)
{
    if (m_acceptMethod == nullptr || !m_acceptMethod->Accept(info))
        return false;
    StsAddressEntry entry{};
    entry.address = info->addresses[0];
    Lock();
    CStsSocket* created = CreateSocket(entry, socket);
    IStsSocketNotify* notify = created->GetNotify();
    Unlock();
    StsSocketAcceptInfo accept{info->bytes, info->data,     info->consumed, info->addresses[0],
                               info->addresses[1], info->type, info->qualifier1, info->qualifier2};
    const bool accepted = notify->OnAccepted(&accept);
    Lock();
    // A refused socket also enters the full list and gets the idle timer, but it is not linked as
    // connected, so SendAny and SendAll do not reach it.
    if (accepted)
        LinkConnected(created);
    InsertSocket(created);
    StsTimerSet(created, static_cast<int32_t>(m_timeoutMs), false);
    Unlock();
    return accepted;
}

void CStsSocketManager::OnListenStopped()
{
    CSyncLockScope scope(&m_lock);
    // A relisten stops the old listener as well, in the RUNNING state; the report of that stop
    // must not end the manager.
    if (m_state == STS_MGR_STATE_STOPPING)
        m_state = STS_MGR_STATE_STOPPED;
}

void CStsSocketManager::OnDisconnect(IVeyrSocket*) {}

bool CStsSocketManager::OnData(IVeyrSocket*, uint32_t, uint8_t*, uint32_t*)
{
    return true;
}

void CStsSocketManager::Listen(IStsAcceptMethod* acceptMethod, uint32_t type, uint32_t qualifier1, int32_t qualifier2,
                               const char16_t* name)
{
    CORE_ASSERT(StsAppWithListeners());
    CORE_ASSERT(acceptMethod);
    CSyncLockScope scope(&m_lock);
    CORE_ASSERT(QueryRunning());
    // The old listener has to stop before the fields below change, because StopListen names it by
    // them.
    if (QueryListening())
        StopListen();
    m_acceptMethod = acceptMethod;
    m_listenType = type;
    m_listenQualifier1 = qualifier1;
    m_listenQualifier2Requested = qualifier2;
    // The request is kept beside the resolved value: for -2 and program 1000000 the listener uses
    // 1000000, while m_listenQualifier2Requested stays -2, so that OnConfig knows to resolve it
    // again.
    m_listenQualifier2 = qualifier2 == -2 ? StsGetProgram() : static_cast<uint32_t>(qualifier2);
    m_listenName = name != nullptr ? name : u"";
    StartListen();
}

bool CStsSocketManager::QueryListen(IStsAcceptMethod** acceptMethod, uint32_t* type, int32_t* qualifier2,
                                    uint32_t* qualifier1, const char16_t** name)
{
    // Gives the qualifier as requested, so -2 rather than the program number. The name points into
    // the manager and holds until the next Listen.
    CSyncLockScope scope(&m_lock);
    *acceptMethod = m_acceptMethod;
    *type = m_listenType;
    *qualifier2 = m_listenQualifier2Requested;
    *qualifier1 = m_listenQualifier1;
    *name = m_listenName.c_str();
    return QueryListening();
}

// Completes the identity of a socket once the peer's ids are known. False means that the entry
// contradicts what is known or that another open socket already has it.
bool CStsSocketManager::ChangeAddress(CStsSocket* socket, const StsAddressEntry& entry)
{
    CSyncLockScope scope(&m_lock);
    const StsAddressEntry& old = socket->m_address;
    if (!AddressEqual(old.address, entry.address))
        return false;
    const uint32_t oldWords[4] = {old.productType, old.appIndex, old.deployment, old.epoch};
    const uint32_t newWords[4] = {entry.productType, entry.appIndex, entry.deployment, entry.epoch};
    for (int i = 0; i < 4; ++i) {
        // A zero field is unknown and may be filled in; a known one must stay. productType 0 to 5
        // passes, 5 to 6 does not.
        if (oldWords[i] != 0 && oldWords[i] != newWords[i])
            return false;
    }
    for (CStsSocket* other : m_sockets) {
        if (other != socket && !other->IsClosed() && StsAddressEntryEqual(other->m_address, entry)) {
            // The other socket already serves this server, so this one is the duplicate and
            // closes.
            socket->CloseLocked();
            return false;
        }
    }
    socket->m_address = entry;
    return true;
}

uint32_t CStsSocketManager::SocketCount()
{
    CSyncLockScope scope(&m_lock);
    // Counts closed sockets too, until they are destroyed.
    return static_cast<uint32_t>(m_sockets.size());
}

uint32_t CStsSocketManager::ConnectedCount()
{
    CSyncLockScope scope(&m_lock);
    return static_cast<uint32_t>(m_socketsConnected.size());
}

std::vector<StsAddressEntry> CStsSocketManager::AddressList()
{
    CSyncLockScope scope(&m_lock);
    return m_addresses;
}

void CStsSocketManager::InsertSocket(CStsSocket* socket)
{
    m_sockets.push_back(socket);
}

void CStsSocketManager::RemoveSocket(CStsSocket* socket)
{
    Remove(m_sockets, socket);
}

void CStsSocketManager::LinkConnected(CStsSocket* socket)
{
    // The test prevents a second entry, which would make SendAllBuffers send twice on one socket.
    if (std::find(m_socketsConnected.begin(), m_socketsConnected.end(), socket) == m_socketsConnected.end())
        m_socketsConnected.push_back(socket);
}

void CStsSocketManager::UnlinkConnected(CStsSocket* socket)
{
    Remove(m_socketsConnected, socket);
}

// ---- Socket --------------------------------------------------------------------------------

CStsSocket::CStsSocket(CStsSocketManager* manager, const StsAddressEntry& entry, IVeyrSocket* connection)
    : m_address(entry), m_lastActivity((CoreTimeGetMs() | 1) - 1), m_manager(manager)
{
    // Bit 0 of m_lastActivity tells whether data has arrived on the connection. It starts clear:
    // tick 1001 is stored as 1000, and OnData sets the bit.
    if (connection != nullptr) {
        connection->AddRef();
        m_conn = connection;
        m_connectTick = CoreTimeGetMs();
        m_connectTime = CoreTimeGetFileTime();
        // Comes last, so the connection fields are filled in before events can reach this socket.
        connection->SetNotify(this);
    }
}

CStsSocket::~CStsSocket()
{
    // Stopped before anything is torn down, as OnTimer uses these fields, and outside the manager
    // lock, which OnTimer takes.
    StsTimerStop(this);
    m_manager->Lock();
    m_manager->RemoveSocket(this);
    m_manager->UnlinkConnected(this);
    // Read under the lock but called after it is released. Released pairs with the Accept that let
    // the connection in, even if the notify refused it later.
    IStsAcceptMethod* const acceptMethod = m_manager->m_acceptMethod;
    IVeyrSocket* const conn = m_conn;
    m_conn = nullptr;
    m_manager->Unlock();
    if (conn != nullptr)
        conn->Release();
    if (acceptMethod != nullptr)
        acceptMethod->Released(&m_address);
}

uint32_t CStsSocket::Release()
{
    CORE_ASSERT_MSG(m_refCount.load() != 0, "m_refCount.count");
    // The count is kept in a local because the object may be gone when it is returned.
    const uint32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

uint32_t CStsSocket::AddRef()
{
    // For callers that already hold a reference. Code that finds a socket through a list needs
    // TryAddRef.
    return ++m_refCount;
}

uint32_t CStsSocket::GetRefCount() const
{
    return m_refCount.load();
}

void CStsSocket::CancelConnect()
{
    // The id stays set; OnConnect or OnConnectFailed clears it. CloseLocked relies on this to see
    // that a report is still due. The caller holds the manager lock.
    if (m_connectId != 0)
        SocketCancelConnect(m_connectId);
}

void CStsSocket::Disconnect()
{
    // The socket is not marked closed, so an outgoing one may reconnect through Reschedule.
    CSyncLockScope scope(&m_manager->m_lock);
    CancelConnect();
    if (m_conn != nullptr)
        m_conn->Disconnect();
}

void CStsSocket::Suspend()
{
    CSyncLockScope scope(&m_manager->m_lock);
    // The connection stays open, but the manager no longer sends on it, and OnTimer ends its
    // keep-alives. QueryReconnect lets a single-connection manager move to its next address right
    // away.
    m_suspended = 1;
    m_manager->UnlinkConnected(this);
    (void)m_manager->QueryReconnect(this, false);
}

bool CStsSocket::Duplicate(TFArray<uint8_t>* info, uint32_t processId)
{
    CSyncLockScope scope(&m_manager->m_lock);
    return m_conn != nullptr && m_conn->Duplicate(info, processId);
}

void CStsSocket::Shutdown()
{
    CSyncLockScope scope(&m_manager->m_lock);
    CancelConnect();
    if (m_conn != nullptr)
        m_conn->Close();
}

void CStsSocket::SetFilter(IVeyrSocketFilter* filter)
{
    CSyncLockScope scope(&m_manager->m_lock);
    if (m_conn != nullptr)
        m_conn->SetFilter(filter);
    else if (filter != nullptr)
        filter->Release();   // the caller's reference has nowhere to go
}

void CStsSocket::SendBuffers(uint32_t count, const SocketBuffer* buffers)
{
    CSyncLockScope scope(&m_manager->m_lock);
    CORE_ASSERT(!m_suspended);
    // Without a connection the data is dropped without a report.
    if (m_conn != nullptr)
        m_conn->Send(count, buffers);
}

void CStsSocket::Send(uint32_t bytes, const void* data)
{
    const SocketBuffer buffer{bytes, data};
    SendBuffers(1, &buffer);
}

void CStsSocket::Continue(uint32_t bytes, const void* data)
{
    // Answers OnConnectNeeded: OnTimer sets m_needContinue, and asserts after that callback that
    // this call has cleared it. The given bytes go along with the connect request.
    CORE_ASSERT(m_needContinue);
    m_needContinue = 0;
    CSyncLockScope scope(&m_manager->m_lock);
    // Looked up for each attempt, so changed port settings apply from the next connect on.
    const StsPortSettings row = StsPortGetSettings(AddressGetPort(m_address.address));
    m_sendBufferBytes = row.outgoingSend;
    m_recvBufferBytes = row.outgoingRecv;
    m_nagling = row.outgoingNagle;
    NetAddress local{};
    if (StsAppWithConfigFiles())
        StsAppGetAddress(&local);
    // Must precede the connect call. A failure reported inside that call clears the flag; setting
    // it afterwards would leave it at 1, and OnTimer would then cancel instead of trying again.
    m_connecting = 1;
    // The socket-service's failure report may come on this thread before the
    // call returns; it then finds the id already stored.
    VeyrSocketConnect(&m_connectId, m_address.address, this, bytes, data, AddressIsEmpty(local) ? nullptr : &local, 0,
                      0, m_sendBufferBytes, m_recvBufferBytes);
}

void CStsSocket::Close()
{
    CSyncLockScope scope(&m_manager->m_lock);
    CloseLocked();
}

void CStsSocket::CloseLocked()
{
    // Makes a second close harmless.
    if (m_closed)
        return;
    m_closed = 1;
    CancelConnect();
    if (m_conn != nullptr)
        m_conn->Disconnect();
    // An open connection or attempt still reports its end, and Reschedule then sets the final
    // timer. With nothing open no report will come, so the timer is set here; OnTimer destroys the
    // notify.
    if (m_conn == nullptr && m_connectId == 0 && m_connecting == 0)
        StsTimerSet(this, 0, false);
}

void CStsSocket::GetInfo(StsSocketInfo* info)
{
    CSyncLockScope scope(&m_manager->m_lock);
    info->managerName = m_manager->GetName();
    info->listening = m_manager->QueryListening();
    // The order matters, as several conditions can hold at once: a deactivated socket that is
    // still connected reports DEACTIVATED.
    if (m_closed)
        info->state = STS_SOCKET_STATE_CLOSED;
    else if (m_deactivated)
        info->state = STS_SOCKET_STATE_DEACTIVATED;
    else if (m_needContinue)
        info->state = STS_SOCKET_STATE_WAITING_CONTINUE;
    else if (m_conn != nullptr)
        info->state = STS_SOCKET_STATE_CONNECTED;
    else
        info->state = STS_SOCKET_STATE_NOT_CONNECTED;
    info->lastActivity = m_lastActivity;
    info->connectTime = m_connectTime;
}

void CStsSocket::ApplyPortSettings(uint32_t sendBytes, uint32_t recvBytes, uint32_t nagling)
{
    CSyncLockScope scope(&m_manager->m_lock);
    // Compared before the new value is stored, so an unchanged setting does not touch the
    // connection. The buffer sizes are just stored.
    if (nagling != m_nagling && m_conn != nullptr)
        m_conn->SetNoDelay(nagling != 0);
    m_sendBufferBytes = sendBytes;
    m_recvBufferBytes = recvBytes;
    m_nagling = nagling;
}

// Decides what follows a lost connection or a failed attempt: retire the socket or set the timer
// for the next try. The caller holds the manager lock and has cleared m_conn and m_connectId.
void CStsSocket::Reschedule()
{
    CORE_ASSERT(!m_conn);
    CORE_ASSERT(!m_connectId);
    // m_lastAttempt is 0 after a long connection, and bit 0 says that data arrived on it. Such an
    // address has proved itself and is kept instead of moving to the next.
    const bool keepSame = m_lastAttempt == 0 && (m_lastActivity & 1) != 0;
    // QueryReconnect must stay last in this test, because it may open a replacement socket, which
    // a closed or deactivated socket must not cause.
    if (m_deactivated || m_closed || m_manager->QueryListening() || !m_manager->QueryReconnect(this, keepSame)) {
        m_closed = 1;
        StsTimerSet(this, 0, false);
        return;
    }
    // After a long connection the retry starts without a pause.
    if (m_lastAttempt == 0) {
        StsTimerSet(this, 0, false);
        return;
    }
    // Otherwise the pause counts from the start of the last attempt, not from its failure: an
    // attempt begun 300 ms ago waits the pause less 300 ms.
    const uint32_t elapsed = (CoreTimeGetMs() | 1) - m_lastAttempt;
    const int32_t delay = elapsed >= STS_SOCKET_RECONNECT_PAUSE_MS
                              ? 0
                              : static_cast<int32_t>(STS_SOCKET_RECONNECT_PAUSE_MS - elapsed);
    StsTimerSet(this, delay, false);
}

bool CStsSocket::OnConnect(IVeyrSocket* socket, const VeyrConnectInfo*)
{
    AddRef();
    m_manager->Lock();
    CORE_ASSERT(!m_conn);
    socket->AddRef();
    m_conn = socket;
    m_connectId = 0;
    m_connecting = 0;
    m_connectTick = CoreTimeGetMs();
    m_connectTime = CoreTimeGetFileTime();
    // A new connection has received nothing yet, whatever the previous one did.
    m_lastActivity &= ~1u;
    m_manager->LinkConnected(this);
    // From here the timer drives the keep-alives instead of connection attempts.
    StsTimerSet(this, static_cast<int32_t>(m_manager->m_intervalMs), false);
    if (m_nagling == 0)
        socket->SetNoDelay(false);
    // Decided before OnConnected runs; a Close inside that callback disconnects by itself and does
    // not change the result.
    const bool keep = !m_closed && !m_deactivated;
    if (!m_closed && m_deactivated)
        CoreLogPrint(2, "StsSocket: reconnecting deactivated socket");
    // Copied under the lock, because OnTimer clears m_notify when it finishes a socket.
    IStsSocketNotify* const notify = m_notify;
    m_manager->Unlock();
    if (notify != nullptr)
        notify->OnConnected();
    Release();
    return keep;
}

void CStsSocket::OnConnectFailed(const VeyrConnectInfo*)
{
    AddRef();
    m_manager->Lock();
    IStsSocketNotify* const notify = m_notify;
    m_manager->Unlock();
    // Runs while m_connectId and m_connecting are still as they were, so a Close made in this
    // callback leaves the final timer to Reschedule below.
    if (notify != nullptr)
        notify->OnConnectFailed();
    m_manager->Lock();
    m_connectId = 0;
    m_connecting = 0;
    Reschedule();
    m_manager->Unlock();
    Release();
}

bool CStsSocket::OnAccept(IVeyrSocket*, const VeyrAcceptInfo*)
{
    return false;   // a socket never listens
}

void CStsSocket::OnDisconnect(IVeyrSocket*)
{
    AddRef();
    m_manager->Lock();
    // Unlinked before the callback, so the manager picks this socket for no further sends.
    m_manager->UnlinkConnected(this);
    IStsSocketNotify* const notify = m_notify;
    m_manager->Unlock();
    if (notify != nullptr)
        notify->OnDisconnected();
    m_manager->Lock();
    m_suspended = 0;
    IVeyrSocket* const conn = m_conn;
    m_conn = nullptr;
    // The unsigned difference stays right when the tick counter wraps. A long connection clears
    // the attempt time, so the retry is immediate; a short one keeps it and waits out the pause.
    if (static_cast<uint32_t>(CoreTimeGetMs() - m_connectTick) > STS_SOCKET_LONG_CONNECTION_MS)
        m_lastAttempt = 0;
    Reschedule();
    m_manager->Unlock();
    // Released after the manager lock is dropped, through the local copy, as m_conn may already be
    // in use again.
    if (conn != nullptr)
        conn->Release();
    Release();
}

bool CStsSocket::OnData(IVeyrSocket*, uint32_t bytes, uint8_t* data, uint32_t* consumed)
{
    // Setting bit 0 marks that data has arrived: tick 1000 is stored as 1001.
    m_lastActivity = CoreTimeGetMs() | 1;
    StsSocketData record{bytes, data, consumed};
    return m_notify->OnData(&record);
}

// One timer serves four purposes: keep-alive and connection attempt for outgoing sockets, idle
// check for accepted ones, and the final destruction of closed ones. It returns the next delay or
// STS_TIMER_CANCEL, and calls the notify without the manager lock.
int32_t CStsSocket::OnTimer()
{
    CStsSocketManager* const manager = m_manager;
    manager->Lock();
    if (!m_closed && !manager->QueryListening()) {
        if (m_conn != nullptr) {
            const bool suspended = m_suspended != 0;
            IStsSocketNotify* const notify = m_notify;
            const int32_t interval = static_cast<int32_t>(manager->m_intervalMs);
            manager->Unlock();
            if (suspended)
                return STS_TIMER_CANCEL;
            notify->OnKeepAlive();
            return interval;
        }
        CORE_ASSERT(!m_connectId);
        // The attempt under way reports its own end, which sets the timer again.
        if (m_connecting) {
            manager->Unlock();
            return STS_TIMER_CANCEL;
        }
        // Bit 0 keeps the value from being 0, which means that no pause applies.
        m_lastAttempt = CoreTimeGetMs() | 1;
        IStsSocketNotify* const notify = m_notify;
        m_needContinue = 1;
        manager->Unlock();
        // The notify has to call Continue before it returns.
        notify->OnConnectNeeded();
        CORE_ASSERT(!m_needContinue);
        return STS_TIMER_CANCEL;
    }
    if (!m_closed) {
        // With a timeout of 60000, last activity 1001 and the tick at 31001, 30000 ms remain and
        // the timer is set for just that. At 61001 the result is 0 and the socket has been idle
        // too long.
        const int32_t remaining =
            static_cast<int32_t>(manager->m_timeoutMs + m_lastActivity - CoreTimeGetMs());
        if (remaining > 0) {
            manager->Unlock();
            return remaining;
        }
        // Looks again after a full timeout, so clearing the option later takes effect without new
        // traffic.
        if (manager->m_optionBits & STS_SOCKET_DISABLE_IDLE_DISCONNECT) {
            const int32_t timeout = static_cast<int32_t>(manager->m_timeoutMs);
            manager->Unlock();
            return timeout;
        }
        CancelConnect();
        if (m_conn != nullptr)
            m_conn->Disconnect();
        m_closed = 1;
    }
    // Something is still open. Its OnDisconnect or OnConnectFailed leads to Reschedule, which
    // brings the timer back here to finish.
    if (m_conn != nullptr || m_connectId != 0 || m_connecting != 0) {
        manager->Unlock();
        return STS_TIMER_CANCEL;
    }
    IStsSocketNotify* const notify = m_notify;
    // Taken under the lock, so a later timer run finds null and does not destroy the notify twice.
    m_notify = nullptr;
    manager->Unlock();
    if (notify != nullptr)
        notify->Destroy();   // may release the last reference: nothing of this is used after it
    return STS_TIMER_CANCEL;
}

// ---- Free functions ------------------------------------------------------------------------

uint32_t StsSocketEnumAll(IStsSocketEnum* callback, bool connectedOnly, uint32_t maximum)
{
    // Held during the callbacks, which keeps the managers alive. A callback must not create or
    // destroy a manager, as that changes the list being walked.
    CSyncLockScope scope(s_managerLock.Get());
    uint32_t total = 0;
    for (CStsSocketManager* manager : Managers()) {
        // Passes on what is left of the limit: a maximum of 10 with 4 visited gives 6. The break
        // below is needed because a remainder of 0 would mean no limit to the next manager.
        total += manager->EnumSockets(callback, connectedOnly, maximum != 0 ? maximum - total : 0);
        if (maximum != 0 && total >= maximum)
            break;
    }
    return total;
}

uint32_t StsSocketManagerCount()
{
    CSyncLockScope scope(s_managerLock.Get());
    return static_cast<uint32_t>(Managers().size());
}
