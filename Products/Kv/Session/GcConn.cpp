// The server connection layer: connection attempts, host lookups and the
// notifications posted to the main context.
#include "Products/Kv/Session/GcConn.h"

#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeSocket.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/CptRandom.h"
#include "Base/rtl/Dns.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Shell/EvtApi.h"
#include "Products/Kv/Shell/Param.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

// One connection attempt: from its creation until its last reference goes.
struct CGcConnAttempt {
    uint32_t refs;              // guarded by the layer lock
    uint32_t id;                // unique among live attempts; the notifications' key
    HashEntry entry;            // link in the live-attempt table (hash of id)
    uint32_t kind;              // GC_KIND_*
    uint32_t pendingId;         // SocketConnect's id until connected, else 0
    ExeSocket* socket;          // the connected socket, null before
    uint32_t retries;           // retries left
    uint32_t closing;           // closed on purpose: a failure is final and says nothing of the address
    NetAddr address;
    TArray<uint8_t> preamble {256};
};

namespace {

// Socket send and receive buffer sizes of every server connection.
constexpr uint32_t kSocketBufferBytes = 65535;
// Characters of the built host name.
constexpr uint32_t kHostChars = 128;

struct ConnState {
    OsLock lock;
    CEvtContext* main = nullptr;
    uint32_t port = GC_DEFAULT_PORT;
    RandomGen random {};
    std::atomic<uint32_t> live {0};
    uint32_t lookupPending = 0;
    uint32_t mode = GC_CONN_MODE_KEEP;
    CGcConnAttempt* current = nullptr;
    TArray<NetAddr> addresses {10};
    uint32_t fixed = 0;
    NetAddr lastGood {};
    uint32_t nextId = 0;
    Hash attempts;
    char16_t testHost[kHostChars] = {};

    ConnState()
    {
        OsLockInit(&lock);
        RandomSeed(&random, 1);
        HashInit(&attempts, static_cast<int32_t>(offsetof(CGcConnAttempt, entry)), 8);
    }
};

ConnState& State()
{
    alignas(ConnState) static unsigned char storage[sizeof(ConnState)];
    static ConnState* const state = new (storage) ConnState();
    return *state;
}

struct Locked {
    Locked() { OsLockEnter(&State().lock); }
    ~Locked() { OsLockLeave(&State().lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

bool IsZero(const NetAddr& address)
{
    static const NetAddr kZero {};
    return std::memcmp(&address, &kZero, sizeof address) == 0;
}

CGcConnAttempt* FindAttempt(ConnState& s, uint32_t id)
{
    for (void* e = HashFindFirst(&s.attempts, HashKey32(id)); e != nullptr; e = HashFindNext(&s.attempts, e)) {
        auto* const attempt = static_cast<CGcConnAttempt*>(e);
        if (attempt->id == id)
            return attempt;
    }
    return nullptr;
}

// Posts a notification to the main context; false when it is gone or its
// queue is closed.
bool Post(ConnState& s, uint32_t key, uint32_t code, const void* data, uint32_t size)
{
    if (s.main == nullptr)
        return false;
    return EvtPost(s.main, key, code, data, size) != 0;
}

// A new attempt with one reference, linked into the live table (under the lock).
CGcConnAttempt* MakeAttempt(ConnState& s, uint32_t kind, uint32_t retries, const NetAddr& address,
                            const void* preamble, uint32_t size)
{
    do {
        s.nextId = s.nextId == 0xFFFFFFFFu ? 1 : s.nextId + 1;
    } while (FindAttempt(s, s.nextId) != nullptr);
    auto* const attempt = new CGcConnAttempt();
    attempt->refs = 1;
    attempt->id = s.nextId;
    attempt->kind = kind;
    attempt->retries = retries;
    attempt->address = address;
    if (size != 0)
        attempt->preamble.Append(static_cast<const uint8_t*>(preamble), size);
    s.live.fetch_add(1);
    HashEntryInit(&s.attempts, attempt);
    HashAdd(&s.attempts, attempt, HashKey32(attempt->id));
    return attempt;
}

// At the last reference: the socket, the live count, the table link.
void DestroyAttempt(ConnState& s, CGcConnAttempt* attempt)
{
    ED_ASSERT(attempt->refs == 0);
    if (attempt->socket != nullptr)
        SocketDestroy(attempt->socket);
    if (s.current == attempt)
        s.current = nullptr;
    HashRemove(&s.attempts, attempt);
    delete attempt;
    s.live.fetch_sub(1);
}

void ReleaseLocked(ConnState& s, CGcConnAttempt* attempt)
{
    ED_ASSERT(attempt->refs > 0);
    if (--attempt->refs == 0)
        DestroyAttempt(s, attempt);
}

uint32_t SocketProc(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner);

// Starts the socket of an attempt (under the lock).
void ConnectAttempt(CGcConnAttempt* attempt)
{
    uint32_t id = 0;
    const uint32_t size = attempt->preamble.Count();
    SocketConnect(&id, &attempt->address, SocketProc, reinterpret_cast<uintptr_t>(attempt),
                  size != 0 ? attempt->preamble.Data() : nullptr, size, kSocketBufferBytes, kSocketBufferBytes);
    attempt->pendingId = id;
}

// Closes an attempt: a connected socket is shut down (its close follows), a
// pending connect is aborted (its failure follows).
void CloseAttempt(CGcConnAttempt* attempt)
{
    attempt->closing = 1;
    if (attempt->socket != nullptr)
        SocketShutdown(attempt->socket, 1);
    else if (attempt->pendingId != 0)
        SocketAbortConnect(SocketProc, attempt->pendingId);
}

void CloseKind(ConnState& s, uint32_t kind)
{
    for (void* e = HashFirst(&s.attempts); e != nullptr; e = HashNext(&s.attempts, e)) {
        auto* const attempt = static_cast<CGcConnAttempt*>(e);
        if (attempt->kind == kind)
            CloseAttempt(attempt);
    }
}

// Connects to the authentication server when no attempt is current and
// addresses are known (under the lock).
void ConnectAuth(ConnState& s)
{
    const uint32_t count = s.addresses.Count();
    if (s.current != nullptr || count == 0)
        return;
    const uint32_t index = GcConnChooseAddress(s.addresses.Data(), count, &s.lastGood, &s.random);
    const GcAuthPreamble preamble {0, 4, 12, GC_BUILD_NUMBER, 1, 4};
    CGcConnAttempt* const attempt = MakeAttempt(s, GC_KIND_AUTH, 1, s.addresses[index], &preamble, sizeof preamble);
    s.current = attempt;
    ConnectAttempt(attempt);
}

void LookupProc(void* user, const char16_t* host, uint32_t count, const NetAddr* addresses);

// Starts the host lookup of the current mode unless one runs (under the lock).
void StartLookup(ConnState& s)
{
    const uint32_t bit = 1u << (s.mode & 31);
    if ((s.lookupPending & bit) != 0)
        return;
    s.lookupPending |= bit;
    ED_ASSERT(s.mode == GC_CONN_MODE_DEFAULT);
    char16_t host[kHostChars];
    if (s.testHost[0] != 0)
        StrCopyW(host, s.testHost, kHostChars);
    else
        DnsNameBuild(0, u"Auth", 1, 1, kHostChars, host, ParamGetFlag(PARAM_FQDN) != 0 ? uint32_t {DNS_NAME_FQDN} : 0u);
    s.live.fetch_add(1);
    AddrLookupAsync(nullptr, LookupProc, host, s.port, reinterpret_cast<void*>(static_cast<uintptr_t>(s.mode)));
}

// The lookup thread's result.
void LookupProc(void* user, const char16_t*, uint32_t count, const NetAddr* addresses)
{
    ConnState& s = State();
    const auto key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
    {
        Locked locked;
        s.lookupPending &= ~(1u << (key & 31));
        if (key == s.mode && s.main != nullptr) {
            s.addresses.Shrink(0);
            if (count != 0 && addresses != nullptr)
                s.addresses.Append(addresses, count);
            ConnectAuth(s);
            Post(s, 0, GC_NOTIFY_LOOKUP, nullptr, 0);
        }
    }
    s.live.fetch_sub(1);
}

// Code 0: retry while retries are left, else report the failure.
void OnFailed(ConnState& s, CGcConnAttempt* attempt)
{
    attempt->pendingId = 0;
    if (s.current == attempt)
        s.current = nullptr;
    if (s.main != nullptr && attempt->retries > 0 && attempt->closing == 0) {
        LogMsg(LOG_LEVEL_ERROR, "Retrying %s server connection", attempt->kind == GC_KIND_AUTH ? "auth" : "game");
        --attempt->retries;
        ConnectAttempt(attempt);
        return;
    }
    const uint32_t kind = attempt->kind;
    Post(s, 0, GC_NOTIFY_FAILED, &kind, sizeof kind);
    if (attempt->closing == 0)
        s.lastGood = NetAddr {};
    ReleaseLocked(s, attempt);
}

// Code 1: the record goes to the main context with fresh key-agreement bytes.
uint32_t OnConnected(ConnState& s, ExeSocket* socket, CGcConnAttempt* attempt, uintptr_t* owner)
{
    attempt->pendingId = 0;
    attempt->socket = socket;
    // The owner word names the attempt even when the record cannot be
    // posted, so the close that follows still drops the attempt's reference.
    *owner = reinterpret_cast<uintptr_t>(attempt);
    GcConnectedRecord record {};
    record.socket = socket;
    record.attempt = attempt;
    record.address = attempt->address;
    record.kind = attempt->kind;
    record.attemptId = attempt->id;
    CptRandomBytes(GC_CONN_RANDOM_BYTES, record.random);
    const bool posted = attempt->closing == 0 && Post(s, 0, GC_NOTIFY_CONNECTED, &record, sizeof record);
    std::memset(record.random, 0, sizeof record.random);
    if (!posted)
        return 0;
    ++attempt->refs;   // held by the server record
    return 1;
}

void OnClosed(ConnState& s, CGcConnAttempt* attempt)
{
    if (s.current == attempt)
        s.current = nullptr;
    Post(s, attempt->id, GC_NOTIFY_CLOSED, nullptr, 0);
    ReleaseLocked(s, attempt);
}

uint32_t OnData(ConnState& s, CGcConnAttempt* attempt, SocketDataRecord* data)
{
    data->consumed = data->count;
    return Post(s, attempt->id, GC_NOTIFY_DATA, data->data, data->count) ? 1 : 0;
}

// The socket thread's notifications of every layer socket.
uint32_t SocketProc(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner)
{
    ConnState& s = State();
    Locked locked;
    switch (code) {
    case SOCKET_FAILED: {
        auto* const attempt = reinterpret_cast<CGcConnAttempt*>(static_cast<SocketConnectRecord*>(record)->user);
        OnFailed(s, attempt);
        return 0;
    }
    case SOCKET_CONNECTED: {
        auto* const attempt = reinterpret_cast<CGcConnAttempt*>(static_cast<SocketConnectRecord*>(record)->user);
        return OnConnected(s, socket, attempt, owner);
    }
    case SOCKET_CLOSED:
        if (*owner != 0)
            OnClosed(s, reinterpret_cast<CGcConnAttempt*>(*owner));
        return 0;
    case SOCKET_DATA:
        if (*owner == 0)
            return 0;
        return OnData(s, reinterpret_cast<CGcConnAttempt*>(*owner), static_cast<SocketDataRecord*>(record));
    default:
        return 0;
    }
}

}  // namespace

uint32_t GcConnChooseAddress(const NetAddr* list, uint32_t count, const NetAddr* lastGood, RandomGen* random)
{
    ED_ASSERT(list != nullptr && count != 0 && random != nullptr);
    if (lastGood != nullptr && !IsZero(*lastGood)) {
        for (uint32_t i = 0; i < count; ++i)
            if (std::memcmp(&list[i], lastGood, sizeof(NetAddr)) == 0)
                return i;
    }
    return RandomNextState(random) % count;
}

void GcConnInit(uint32_t port)
{
    ConnState& s = State();
    uint32_t seed = 0;
    CptRandom32(&seed);
    Locked locked;
    s.main = EvtGetContext();
    s.port = port;
    RandomSeed(&s.random, seed);
    s.mode = GC_CONN_MODE_KEEP;
}

void GcConnSetFixed(const NetAddr* address)
{
    ConnState& s = State();
    Locked locked;
    if (address == nullptr) {
        s.fixed = 0;
        return;
    }
    s.addresses.Shrink(0);
    s.addresses.Add(*address);
    s.fixed = 1;
}

uint32_t GcConnEnsure(uint32_t mode, const NetAddr* lastGood)
{
    ConnState& s = State();
    const NetAddr good = lastGood != nullptr ? *lastGood : NetAddr {};
    Locked locked;
    uint32_t changed = 0;
    if (mode != s.mode && mode != GC_CONN_MODE_KEEP) {
        s.mode = mode;
        s.current = nullptr;
        CloseKind(s, GC_KIND_AUTH);
        if (s.fixed == 0)
            s.addresses.Shrink(0);
        changed = 1;
    }
    if (s.fixed == 0)
        s.lastGood = good;
    // A replay looks up no host and opens no connection (as for the game
    // server): the recorded events bring the server's side, and a live
    // server's data, posted under its attempt's key, would mix into them.
    if (EvtIsPlayback() != 0)
        return changed;
    if (s.addresses.Count() != 0)
        ConnectAuth(s);
    else
        StartLookup(s);
    return changed;
}

int32_t GcConnStatus()
{
    // A replay's connection is the recorded one, which the stream brings
    // as the live run's came: until then (and between two) the layer is
    // busy, as the live run's was while its lookup and attempt ran.
    if (EvtIsPlayback() != 0)
        return GC_CONN_STATUS_BUSY;
    ConnState& s = State();
    Locked locked;
    if (s.lookupPending != 0 || s.current != nullptr)
        return GC_CONN_STATUS_BUSY;
    return s.addresses.Count() != 0 ? GC_CONN_STATUS_IDLE : GC_CONN_STATUS_NO_ADDRESS;
}

void GcConnOpenGame(const NetAddr* address, const void* preamble, uint32_t size)
{
    ED_ASSERT(address != nullptr);
    ED_ASSERT(preamble != nullptr || size == 0);
    if (EvtIsPlayback() != 0)
        return;
    ConnState& s = State();
    Locked locked;
    NetAddr target = *address;
    AddrSetPort(s.port, &target);
    CGcConnAttempt* const attempt = MakeAttempt(s, GC_KIND_GAME, 2, target, preamble, size);
    ConnectAttempt(attempt);
}

void GcConnDrop(uint32_t kind)
{
    ConnState& s = State();
    Locked locked;
    CloseKind(s, kind);
}

void GcConnRelease(CGcConnAttempt* attempt)
{
    if (attempt == nullptr)
        return;
    ConnState& s = State();
    Locked locked;
    ReleaseLocked(s, attempt);
}

void GcConnStop()
{
    ConnState& s = State();
    // The main context is forgotten before the aborts, so that an aborted
    // connect reports its failure as final instead of retrying.
    {
        Locked locked;
        s.main = nullptr;
    }
    SocketAbortConnect(SocketProc, 0);
    AddrLookupCancel(LookupProc, 0);
    Locked locked;
    for (void* e = HashFirst(&s.attempts); e != nullptr; e = HashNext(&s.attempts, e))
        CloseAttempt(static_cast<CGcConnAttempt*>(e));
}

void GcConnWait()
{
    ConnState& s = State();
    {
        Locked locked;
        ED_ASSERT(s.main == nullptr);
    }
    while (s.live.load() != 0)
        ExeSleep(10);
}

uint32_t GcConnTestAddresses(NetAddr* out, uint32_t max)
{
    ConnState& s = State();
    Locked locked;
    const uint32_t count = s.addresses.Count();
    for (uint32_t i = 0; i < count && i < max; ++i)
        out[i] = s.addresses[i];
    return count;
}

void GcConnTestLastGood(NetAddr* out)
{
    ConnState& s = State();
    Locked locked;
    *out = s.lastGood;
}

uint32_t GcConnTestLiveCount()
{
    return State().live.load();
}

void GcConnTestSetHostName(const char16_t* host)
{
    ConnState& s = State();
    Locked locked;
    s.testHost[0] = 0;
    if (host != nullptr)
        StrCopyW(s.testHost, host, kHostChars);
}

void GcConnTestReset()
{
    ConnState& s = State();
    Locked locked;
    ED_ASSERT(HashFirst(&s.attempts) == nullptr);
    s.main = nullptr;
    s.port = GC_DEFAULT_PORT;
    RandomSeed(&s.random, 1);
    s.lookupPending = 0;
    s.mode = GC_CONN_MODE_KEEP;
    s.current = nullptr;
    s.addresses.Shrink(0);
    s.fixed = 0;
    s.lastGood = NetAddr {};
    s.nextId = 0;
    s.testHost[0] = 0;
}
