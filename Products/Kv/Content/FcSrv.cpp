// The file-server connection.
//
// Invariants, all under the connection lock:
// - A server record exists from the lookup result that named its address
//   until FcSrvStop, which frees it only once it has neither an attempt nor
//   a connection; so a record's address is a valid socket user value for as
//   long as the socket can report.
// - A record is idle, connecting (attempt set), connected (connection set)
//   or connected and informed (its server information arrived). At most
//   one connected, informed record is current.
// - `attempts` counts the attempts in flight; `groupCounts` the records
//   connecting or connected per group, each under the group it was counted
//   in (a re-resolved address may move to another group meanwhile).
// - A transfer in progress comes only from the current server; losing the
//   current server discards it.
// - `failedInRow` counts the attempts that failed or whose connection closed
//   before the server's information since a server last informed (or the
//   start); it only feeds FcSrvGetFailure and one log line when it reaches
//   FC_SRV_CONNECT_BUDGET, and never stops the attempts.
// - Calls out to the fetch client are made with the lock released, and the
//   lock is held exactly once at every point that makes them; afterwards
//   only records are trusted (they outlive any socket), never the current
//   server or the transfer read before the call.
//
// Record lookups hash the IPv4 address alone and compare address and port,
// so the port switch after a failed attempt needs no re-hashing.
#include "Products/Kv/Content/FcSrv.h"

#include "Base/platform/ExeAddr.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeSocket.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/ExeTimer.h"
#include "Base/platform/OsLock.h"
#include "Base/rtl/Dns.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Random.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Hosts "File1" to "File12" and their groups; a resolved host's entry
// becomes kResolved.
constexpr uint32_t kHosts = 12;
constexpr uint32_t kGroups = 3;
// Indexed by host number minus one, so "File4" uses entry 3 and belongs to group 0. FcSrvStart
// copies the table into SrvState::hosts, where an entry stays a group number until its host
// resolves.
constexpr uint32_t kGroupOfHost[kHosts] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
// One past the last group number, so it can share SrvState::hosts with the groups without being
// taken for one.
constexpr uint32_t kResolved = 3;
// An argument of Connect only, and again outside the group numbers 0 to 2.
constexpr uint32_t kAllGroups = 3;
constexpr int32_t kProgramId = 1;
constexpr uint32_t kHostNameChars = 128;

constexpr uint32_t kTickMs = 300;
constexpr uint32_t kLookupPassMs = 30000;
constexpr uint32_t kMaxAttempts = 5;
constexpr uint32_t kMaxPerGroup = 2;
constexpr uint32_t kGroupSpacingMs = 5000;
constexpr uint32_t kRetryMs = 10000;
// One more than kRetryMs, so a new record's age is at once enough for an attempt, and it counts
// neither as recent in Connect nor as fresh in Choose.
constexpr uint32_t kNewRecordAgeMs = 10001;
constexpr uint32_t kFreshMs = 3000;
constexpr uint32_t kWaitLatencyMs = 200;
constexpr uint32_t kBetterByMs = 50;
// Must stay below kSilenceIdleMs: an idle connection gets its keep-alive after 300 s without
// traffic and then has 60 s left to show a sign of life before Tick drops it at 360 s.
constexpr uint32_t kKeepAliveMs = 300000;
constexpr uint32_t kSilenceBusyMs = 30000;
constexpr uint32_t kSilenceIdleMs = 360000;
constexpr uint32_t kInformMs = 30000;   // a connected server's time to send its information
// Counted in ticks: 17 of 300 ms put the write about 5.1 s after the port changed.
constexpr uint32_t kSaveTicks = 17;
constexpr uint32_t kStopPollMs = 10;
constexpr uint32_t kSocketBuffer = 65535;

constexpr uint32_t kHeader = 4;
// Messages above this size are gathered in the record's own buffer; smaller ones are handled
// straight from the socket's bytes once they are whole.
constexpr uint32_t kLargeMessage = 1460;
constexpr uint8_t kFirstSeq = 0xF1;
// Indexed by the window selector, like kRttThresholdMs and FcServer::window.
constexpr uint32_t kWindowStart[2] = {16384, 512};
constexpr uint32_t kWindowMin = 512;
constexpr uint32_t kWindowMax = 32768;
constexpr uint32_t kRttThresholdMs[2] = {10000, 500};
constexpr uint32_t kWindowSamples = 4;

// Record flags.
enum : uint32_t {
    kInformed = 1,
    // The next attempt goes to the other port; Connect clears the flag when it switches.
    kRetry = 4,
    kUninformedDrop = 8,   // shut down for sending no information in time
};

// Message types.
enum : uint8_t {
    // Sent and received types are separate number spaces that share one enum: 15 is the flush
    // going out and its reply coming in.
    kTypeHello = 0,
    kTypeRequest = 3,
    kTypeAck = 7,
    kTypeKeepAlive = 8,
    kTypeFlush = 15,
    kTypeWindow = 16,
    kTypeServer1 = 1,
    kTypeServerInfo = 2,
    kTypeFileHeader = 5,
    kTypeFileData = 6,
    kTypeServer9 = 9,
    kTypeFlushReply = 15,
};

// The first write of every attempt: the preamble {1, u32 0} and the hello.
constexpr uint8_t kHello[21] = {
    1, 0, 0, 0, 0,                                                       // preamble
    kFirstSeq, kTypeHello, 16, 0, kProgramId, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // hello
};

// One known address with the state of its attempt or connection. It is allocated zeroed, without a
// constructor, and sits in both the address hash and the list of its group; FreeServer must take
// it out of both. The fields from sendSeq to reassemblyEnd describe the present connection and are
// reset when one opens or closes.
struct FcServer {
    NetAddr address;
    HashEntry entry;
    ListNode groupLink;
    uint32_t group;
    uint32_t countedGroup;
    uint32_t flags;
    // Nonzero while SocketConnect's attempt is in flight; OnSocket clears it on success and on
    // failure, and FcSrvStop frees no record before that.
    uint32_t attempt;
    // Milliseconds from the start of the attempt to the server information, so it includes the
    // time to connect.
    uint32_t latency;
    // Also set when the server is lost, so the retry wait and the group spacing run from the loss
    // and not from the old attempt.
    uint32_t lastAttempt;
    ExeSocket* connection;
    // Payload bytes received since the last acknowledgement; any acknowledgement sent reports the
    // whole sum and sets it to 0.
    uint32_t unacked;
    uint32_t lastReceive;
    // The later of the last receive and the last keep-alive sent. lastReceive is kept apart,
    // because a keep-alive going out is no sign that the server lives.
    uint32_t keepAliveRef;
    uint32_t rootFileId;
    uint32_t depListFileId;
    uint32_t third;
    // Equal to recvSeq while no advance is outstanding and one ahead of it while the echo is
    // awaited. Both are bytes and wrap from 0xFF to 0.
    uint8_t sendSeq;
    uint8_t recvSeq;
    uint32_t fastCount;
    uint32_t slowCount;
    uint32_t advanceTime;
    uint32_t lastWindowSent;
    uint32_t window[2];
    // Room for FC_SRV_MAX_MESSAGE bytes, allocated at the first large message and kept for later
    // ones until the connection closes.
    uint8_t* reassembly;
    uint32_t reassemblyPos;
    // The full size of the message being gathered; 0 means none is, which is what OnReceive tests.
    uint32_t reassemblyEnd;
    // Failed attempts since the last successful connect; it is only reported to the tests and
    // decides nothing here.
    uint32_t failures;
};

// The file being received. fileId tells whether there is one, and the other fields mean something
// only when it is not 0.
struct Transfer {
    uint32_t fileId;   // 0: none
    uint32_t uncompressedSize;
    uint32_t transferSize;
    uint32_t checksum;
    uint32_t received;
    // Holds transferSize bytes. The transfer owns it until the last byte arrives; then it goes to
    // onFileReceived and is no longer freed here.
    uint8_t* buffer;
};

struct SrvState {
    OsLock lock;
    Hash servers;
    // Each list doubles as a queue: Connect moves the record it tries to the end, so the servers
    // of a group take turns.
    List groups[kGroups];
    FcServer* current = nullptr;
    uint32_t port = FC_SRV_DEFAULT_PORT;
    uint32_t lastLookup = 0;
    // Bit host - 1 is set while that host's lookup is under way; host 12 has bit 0x800. FcSrvStop
    // waits until the word is 0.
    uint32_t pending = 0;
    uint32_t hosts[kHosts] = {};
    uint32_t attempts = 0;
    uint32_t groupCounts[kGroups] = {};
    uint32_t attemptsStarted = 0;
    uint32_t failedInRow = 0;
    uint32_t failureKind = FC_SRV_FAILURE_NONE;
    uint32_t busy = 0;
    // Not reset by FcSrvStart, so a choice made before the start or in an earlier run still holds.
    uint32_t selector = 0;
    uint32_t stopping = 0;
    uint32_t fqdn = 0;
    Transfer transfer = {};
    // Payload bytes since the start, including those of transfers that were later discarded.
    uint64_t total = 0;
    // Ticks until the port is stored; 0 means no write is due.
    uint32_t saveCountdown = 0;
    ExeTimer* tick = nullptr;
    bool running = false;

    SrvState()
    {
        OsLockInit(&lock);
        HashInit(&servers, offsetof(FcServer, entry), 8);
        for (List& group : groups)
            ListInitAt(&group, offsetof(FcServer, groupLink));
    }
};

SrvState& State()
{
    // The state is built in static storage at the first call and its destructor never runs, so a
    // callback arriving late in the program's exit still finds a live lock and live tables.
    alignas(SrvState) static unsigned char storage[sizeof(SrvState)];
    static SrvState* const state = new (storage) SrvState();
    return *state;
}

FcSrvSettings g_settings = {FC_SRV_DEFAULT_PORT, FC_SRV_ALTERNATE_PORT};
constexpr FcSrvClient kFetchClient = {FcApiOnServerInfo, FcApiOnFileReceived, FcApiOnFlushReply};
// Read without the lock by the calls out, which is why it may change only while the connection is
// not running.
FcSrvClient g_client = kFetchClient;

uint32_t Now()
{
    return ExeTimeGetMs();
}

uint32_t Since(uint32_t now, uint32_t then)
{
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to
    // 0x100 gives 0x200, which is 512 ms. Comparing two times directly would fail there.
    return now - then;
}

void PutWord(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, 4);
}

uint32_t Word(const uint8_t* message, uint32_t offset)
{
    uint32_t value = 0;
    // Copied because a message may start at any byte, so the word need not be aligned. The caller
    // has checked that the message reaches offset + 4.
    std::memcpy(&value, message + offset, 4);
    return value;
}

const char16_t* Describe(const FcServer* s, char16_t* text, uint32_t n)
{
    AddrToString(&s->address, text, n, ADDR_FORM_WITH_PORT);
    return text;
}

// Runs f with the connection lock released (it is held exactly once here).
template <typename F>
void Unlocked(SrvState& g, F f)
{
    // Leaving once opens the lock only if it is held once; with a nested hold the client would be
    // called with it still closed to other threads.
    OsLockLeave(&g.lock);
    f();
    OsLockEnter(&g.lock);
}

// ---- Records ---------------------------------------------------------------------------------------

FcServer* FindServer(SrvState& g, const NetAddr& address)
{
    // Records with one address and different ports share a hash key, so the walk goes on until the
    // port matches too.
    for (void* e = HashFindFirst(&g.servers, HashKey32(address.address)); e != nullptr;
         e = HashFindNext(&g.servers, e)) {
        auto* s = static_cast<FcServer*>(e);
        if (s->address.address == address.address && s->address.port == address.port)
            return s;
    }
    return nullptr;
}

// Adds an address or, when it is known already, only moves its record to the given group. An
// existing record keeps its connection, flags and times, and goes to the end of the list.
void AddServer(SrvState& g, const NetAddr& address, uint32_t group)
{
    FcServer* s = FindServer(g, address);
    if (s == nullptr) {
        s = static_cast<FcServer*>(MemAlloc(sizeof(FcServer), MEM_FLAG_ZERO, __FILE_NAME__, __LINE__));
        HashEntryInit(&g.servers, s);
        ListLinkInitAt(s, offsetof(FcServer, groupLink));
        s->address.family = ADDR_FAMILY_INET;
        s->address.port = address.port;
        s->address.address = address.address;
        s->lastAttempt = Now() - kNewRecordAgeMs;
        HashAdd(&g.servers, s, HashKey32(address.address));
    }
    s->group = group;
    ListLink(&g.groups[group], s, LIST_LINK_BEFORE, nullptr);
}

// Only for a record with neither an attempt nor a connection, since the socket layer holds its
// address as a user value until then. It is unlinked from the list of its present group, not of
// the one it was counted in.
void FreeServer(SrvState& g, FcServer* s)
{
    HashRemove(&g.servers, s);
    ListUnlink(&g.groups[s->group], s);
    MemFree(s->reassembly);
    MemFree(s);
}

// ---- Sending ---------------------------------------------------------------------------------------

// Writes a message header with the record's send sequence number.
void PutHeader(const FcServer* s, uint8_t* at, uint8_t type, uint32_t size)
{
    at[0] = s->sendSeq;
    at[1] = type;
    // The size counts the header and goes out low byte first: 1460 is 0x05B4 and is written as B4
    // 05.
    at[2] = static_cast<uint8_t>(size);
    at[3] = static_cast<uint8_t>(size >> 8);
}

// For the small messages with at most 8 body bytes; requests are built in FcSrvSendRequests
// instead. The record must have a connection.
void SendMessage(FcServer* s, uint8_t type, const void* body, uint32_t bodySize)
{
    uint8_t message[kHeader + 8];
    ED_ASSERT(bodySize <= 8);
    PutHeader(s, message, type, kHeader + bodySize);
    if (bodySize != 0)
        std::memcpy(message + kHeader, body, bodySize);
    SocketSend(s->connection, message, kHeader + bodySize);
}

// Advances the send sequence number unless an advance is outstanding.
void AdvanceSeq(FcServer* s)
{
    // With both at 0xF1 the next message carries 0xF2, and the server's first 0xF2 ends the round
    // trip. One advance at a time means advanceTime always belongs to the echo that is awaited.
    if (s->sendSeq == s->recvSeq) {
        ++s->sendSeq;
        s->advanceTime = Now();
    }
}

void SendAck(FcServer* s)
{
    uint8_t body[4];
    PutWord(body, s->unacked);
    SendMessage(s, kTypeAck, body, 4);
    s->unacked = 0;
}

// Sends a window size unless it is the last one sent.
void SendWindow(FcServer* s, uint32_t window)
{
    // A new connection starts with lastWindowSent at 16384, so the first window of selector 0 is
    // not sent, while the 512 of selector 1 is.
    if (s->lastWindowSent == window)
        return;
    uint8_t body[8];
    PutWord(body, 4);
    PutWord(body + 4, window);
    SendMessage(s, kTypeWindow, body, 8);
    s->lastWindowSent = window;
}

// A round trip measured: adapts the window of the current selector.
void AdaptWindow(SrvState& g, FcServer* s, uint32_t rtt)
{
    const uint32_t selector = g.selector;
    const uint32_t threshold = kRttThresholdMs[selector];
    const uint32_t window = s->window[selector];
    uint32_t next = window;
    // Only runs of like samples move the window. With selector 1, up to 500 ms is fast, 1000 ms or
    // more is slow, and anything between clears both counts. A sample that contradicts the running
    // count clears it without being counted itself. The fourth fast sample in a row doubles 512 to
    // 1024; the fourth slow one halves it again.
    if (rtt >= 2 * threshold) {
        if (s->fastCount != 0) {
            s->fastCount = s->slowCount = 0;
        } else if (++s->slowCount >= kWindowSamples) {
            next = window / 2 > kWindowMin ? window / 2 : kWindowMin;
        }
    } else if (rtt > threshold) {
        s->fastCount = s->slowCount = 0;
    } else if (s->slowCount != 0) {
        s->fastCount = s->slowCount = 0;
    } else if (++s->fastCount >= kWindowSamples) {
        next = window * 2 < kWindowMax ? window * 2 : kWindowMax;
    }
    // At a limit next equals window, so nothing is sent and the count simply goes on.
    if (next != window) {
        s->window[selector] = next;
        s->fastCount = s->slowCount = 0;
        SendWindow(s, next);
    }
}

// ---- Losing and choosing ---------------------------------------------------------------------------

void DiscardTransfer(SrvState& g)
{
    MemFree(g.transfer.buffer);
    g.transfer = {};
}

// Marks a server as no longer usable, whether its socket has closed yet or not. For the current
// one, the state is cleared before the client is told with three zeros, so a call back into this
// code already sees no server. That call releases the lock, and callers must read shared state
// again. When the close of the same connection arrives later, the server is not current any more
// and the client is not told twice.
void ServerLost(SrvState& g, FcServer* s)
{
    s->lastAttempt = Now();
    s->flags &= ~kInformed;
    if (s != g.current)
        return;
    g.current = nullptr;
    DiscardTransfer(g);
    Unlocked(g, [] { g_client.onServerInfo(0, 0, 0); });
}

// Only begins the closing: connection stays set until SOCKET_CLOSED arrives, and the group count
// drops there too.
void ShutDown(FcServer* s)
{
    if (s->connection != nullptr)
        SocketShutdown(s->connection, 1);
}

// An attempt that failed, or a connection that closed before the server's
// information: counted against the budget, with one log line when it is
// spent. The attempts go on regardless.
void AttemptFailed(SrvState& g, const FcServer* s, uint32_t kind, uint32_t error)
{
    g.failureKind = kind;
    // Tested for equality, not for at least, so the line is logged once per row of failures; the
    // count goes on rising and FcSrvGetFailure keeps reporting.
    if (++g.failedInRow != FC_SRV_CONNECT_BUDGET)
        return;
    char16_t text[32];
    LogMsg(LOG_LEVEL_ERROR, "FcSrv: %u connection attempts in a row failed, the last to %S %s (error %u); still trying",
           g.failedInRow, Describe(s, text, 32),
           kind == FC_SRV_FAILURE_REFUSED ? "refused or closed before the server information" : "unanswered", error);
}

// Makes an informed, connected server the only one in use. Every other connection is shut down,
// both silence clocks start afresh, and the client gets the server's ids last, because that call
// releases the lock.
void MakeCurrent(SrvState& g, FcServer* s)
{
    g.current = s;
    for (auto* other = static_cast<FcServer*>(HashFirst(&g.servers)); other != nullptr;
         other = static_cast<FcServer*>(HashNext(&g.servers, other)))
        if (other != s)
            ShutDown(other);
    const uint32_t now = Now();
    s->lastReceive = now;
    s->keepAliveRef = now;
    SendWindow(s, s->window[g.selector]);
    const uint32_t port = AddrGetPort(&s->address);
    if (port != g.port) {
        g.port = port;
        // A countdown already running is not restarted; Tick reads the port when it ends, so the
        // latest one is stored.
        if (g.saveCountdown == 0)
            g.saveCountdown = kSaveTicks;
    }
    char16_t text[32];
    LogMsgW(LOG_LEVEL_ERROR, u"FcSrv: file server %s is current (%u ms)", Describe(s, text, 32), s->latency);
    // Copied first, since the record may change once the lock is released.
    const uint32_t root = s->rootFileId, depList = s->depListFileId, third = s->third;
    Unlocked(g, [=] { g_client.onServerInfo(root, depList, third); });
}

// Takes the best informed server when it is good enough, repeated until
// nothing changes.
void Choose(SrvState& g)
{
    for (;;) {
        if (g.stopping != 0)
            return;
        const uint32_t now = Now();
        FcServer* best[kGroups] = {};
        bool allSettled = true;
        for (uint32_t group = 0; group < kGroups; ++group) {
            uint32_t count = 0, informed = 0, fresh = 0;
            for (auto* s = ListHeadT<FcServer>(&g.groups[group]); s != nullptr; s = ListNextT(&g.groups[group], s)) {
                ++count;
                const uint32_t age = Since(now, s->lastAttempt);
                if ((s->flags & kInformed) != 0) {
                    ++informed;
                    // Fresh means informed, or tried between 3 and 10 s ago without an answer so
                    // far: such a server had its chance and is no longer worth waiting for.
                    ++fresh;
                    if (best[group] == nullptr || s->latency < best[group]->latency)
                        best[group] = s;
                } else if (age > kFreshMs && age < kRetryMs) {
                    ++fresh;
                }
            }
            // A group is settled with one informed server or two fresh ones, or with as many as it
            // has if that is fewer. An empty group is settled at once, because 0 >= 0.
            const bool settled = informed >= (count < 1 ? count : 1) || fresh >= (count < 2 ? count : 2);
            allSettled = allSettled && settled;
        }
        FcServer* candidate = nullptr;
        for (FcServer* s : best)
            if (s != nullptr && (candidate == nullptr || s->latency < candidate->latency))
                candidate = s;
        if (candidate == nullptr || candidate == g.current)
            return;
        // A server at 150 ms is taken immediately; one at 250 ms has to wait until no group is
        // likely to offer a faster one.
        if (candidate->latency >= kWaitLatencyMs && !allSettled)
            return;
        if (g.current != nullptr) {
            // Keeps two similar servers from replacing each other. With the current one at 120 ms,
            // a candidate at 80 ms is refused (120 < 130), while one at 70 ms takes over.
            if (g.current->latency < candidate->latency + kBetterByMs)
                return;
            // ServerLost releases the lock, so the candidate is looked up again by address
            // afterwards. If it has lost its information or connection meanwhile, the choice
            // starts over.
            const NetAddr address = candidate->address;
            FcServer* old = g.current;
            ShutDown(old);
            ServerLost(g, old);
            candidate = FindServer(g, address);
            if (candidate == nullptr || (candidate->flags & kInformed) == 0 || candidate->connection == nullptr)
                continue;
        }
        MakeCurrent(g, candidate);
        return;
    }
}

// ---- Lookups and attempts --------------------------------------------------------------------------

void OnLookup(void* user, const char16_t* host, uint32_t count, const NetAddr* addresses);

void LookupHosts(SrvState& g, bool forced)
{
    // Asks for every host not yet resolved, at most once in 30 s unless forced. Hosts that gave no
    // address are asked again in a later pass.
    const uint32_t now = Now();
    if (!forced && Since(now, g.lastLookup) < kLookupPassMs)
        return;
    g.lastLookup = now;
    uint32_t candidates[kHosts];
    uint32_t n = 0;
    for (uint32_t host = 1; host <= kHosts; ++host)
        if (g.hosts[host - 1] != kResolved)
            candidates[n++] = host;
    if (n == 0)
        return;
    RandomGen random;
    RandomSeed(&random, now);
    // Shuffles the hosts by 2n random swaps, seeded by the time, so they are not asked in the same
    // order on every start.
    for (uint32_t step = 0; step < 2 * n; ++step) {
        const uint32_t a = RandomNextState(&random) % n;
        const uint32_t b = RandomNextState(&random) % n;
        if (a != b) {
            const uint32_t swap = candidates[a];
            candidates[a] = candidates[b];
            candidates[b] = swap;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t host = candidates[i];
        const uint32_t bit = 1u << (host - 1);
        // A lookup may outlast the 30 s between passes; the bit prevents a second one for the same
        // host.
        if ((g.pending & bit) != 0)
            continue;
        g.pending |= bit;
        char16_t name[kHostNameChars];
        DnsNameBuild(0, u"File", host, kProgramId, kHostNameChars, name, g.fqdn != 0 ? uint32_t(DNS_NAME_FQDN) : 0u);
        // The host number travels as the user value, and OnLookup turns it back into the bit and
        // the group.
        AddrLookupAsync(nullptr, OnLookup, name, g.port, reinterpret_cast<void*>(static_cast<uintptr_t>(host)));
    }
}

uint32_t OnSocket(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner);

uint32_t OtherPort(uint32_t port)
{
    if (port == g_settings.defaultPort)
        return g_settings.alternatePort;
    if (port == g_settings.alternatePort)
        return g_settings.defaultPort;
    // A port that is neither of the two, such as a stored one, leads to the alternate; further
    // failures then switch between the two.
    return g_settings.alternatePort;
}

// Starts attempts in one group, or in all of them (kAllGroups).
void Connect(SrvState& g, uint32_t which)
{
    // Nothing is tried while a server is current, so each loss has to lead back here, through a
    // socket event or the next tick.
    if (g.current != nullptr || g.stopping != 0)
        return;
    const uint32_t now = Now();
    const uint32_t first = which == kAllGroups ? 0 : which;
    const uint32_t last = which == kAllGroups ? kGroups - 1 : which;
    for (uint32_t group = first; group <= last; ++group) {
        if (g.attempts >= kMaxAttempts)
            return;
        // Counts connected servers as well as attempts, so two silent connections hold up their
        // group until Tick drops them.
        if (g.groupCounts[group] >= kMaxPerGroup)
            continue;
        bool recent = false;
        FcServer* pick = nullptr;
        for (auto* s = ListHeadT<FcServer>(&g.groups[group]); s != nullptr; s = ListNextT(&g.groups[group], s)) {
            const uint32_t age = Since(now, s->lastAttempt);
            // One attempt or loss in the last 5 s holds back the whole group. The loop therefore
            // visits every record even after it has a pick.
            recent = recent || age < kGroupSpacingMs;
            if (pick == nullptr && s->attempt == 0 && s->connection == nullptr && age >= kRetryMs)
                pick = s;
        }
        if (recent || pick == nullptr)
            continue;
        // Moved to the end, so the next search of the group meets the servers that have waited
        // longer first.
        ListLink(&g.groups[group], pick, LIST_LINK_BEFORE, nullptr);
        pick->lastAttempt = now;
        if ((pick->flags & kRetry) != 0) {
            pick->flags &= ~kRetry;
            AddrSetPort(OtherPort(AddrGetPort(&pick->address)), &pick->address);
        }
        // Counted before the attempt is handed over, so the counters already include it when
        // OnSocket takes it off again.
        ++g.attempts;
        ++g.groupCounts[group];
        ++g.attemptsStarted;
        pick->countedGroup = group;
        SocketConnect(&pick->attempt, &pick->address, OnSocket, reinterpret_cast<uintptr_t>(pick), kHello,
                      sizeof kHello, kSocketBuffer, kSocketBuffer);
    }
}

void OnLookup(void* user, const char16_t*, uint32_t count, const NetAddr* addresses)
{
    const auto host = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
    if (host < 1 || host > kHosts)
        return;
    SrvState& g = State();
    OsLockEnter(&g.lock);
    const uint32_t group = kGroupOfHost[host - 1];
    // During a stop no record may be added, or the loop in FcSrvStop would have more to wait for.
    if (g.stopping == 0)
        for (uint32_t i = 0; i < count; ++i)
            AddServer(g, addresses[i], group);
    // Cleared for failed lookups and during a stop too: FcSrvStop does not end while a bit is set.
    g.pending &= ~(1u << (host - 1));
    // Without an address the host stays unresolved and the next lookup pass asks again.
    if (count > 0 && g.stopping == 0) {
        g.hosts[host - 1] = kResolved;
        Connect(g, group);
    }
    OsLockLeave(&g.lock);
}

// ---- Receiving -------------------------------------------------------------------------------------

bool Refuse(const FcServer* s, const char* why, uint32_t type, uint32_t size)
{
    char16_t text[32];
    LogMsg(LOG_LEVEL_ERROR, "FcSrv: %S: message type %u of %u bytes refused (%s)", Describe(s, text, 32), type, size, why);
    return false;
}

bool OnFileHeader(SrvState& g, FcServer* s, const uint8_t* message, uint32_t size)
{
    // A connection that is being shut down can still deliver messages, and its file must not mix
    // with the current server's.
    if (s != g.current)
        return Refuse(s, "not the current server", kTypeFileHeader, size);
    if (size < 20)
        return Refuse(s, "short", kTypeFileHeader, size);
    if (g.transfer.fileId != 0) {
        DiscardTransfer(g);
        return Refuse(s, "a file is in progress", kTypeFileHeader, size);
    }
    const uint32_t fileId = Word(message, 4);
    const uint32_t uncompressedSize = Word(message, 8);
    const uint32_t transferSize = Word(message, 12);
    if (fileId == 0)
        return Refuse(s, "FileId 0", kTypeFileHeader, size);
    // Both sizes come from the server. The limit keeps the allocation below bounded, and the
    // minimum of 1 means a transfer always ends with a data message.
    if (uncompressedSize < 1 || uncompressedSize > FC_SRV_MAX_FILE_SIZE || transferSize < 1 ||
        transferSize > FC_SRV_MAX_FILE_SIZE)
        return Refuse(s, "bad file size", kTypeFileHeader, size);
    g.transfer.fileId = fileId;
    g.transfer.uncompressedSize = uncompressedSize;
    g.transfer.transferSize = transferSize;
    // Not checked in this code, only passed on with the finished file.
    g.transfer.checksum = Word(message, 16);
    g.transfer.received = 0;
    g.transfer.buffer = static_cast<uint8_t*>(MemAlloc(transferSize, 0, __FILE_NAME__, __LINE__));
    return true;
}

bool OnFileData(SrvState& g, FcServer* s, const uint8_t* message, uint32_t size)
{
    if (s != g.current)
        return Refuse(s, "not the current server", kTypeFileData, size);
    // Cannot wrap: OnReceive refuses any message shorter than its header.
    const uint32_t payload = size - kHeader;
    Transfer& t = g.transfer;
    if (t.fileId == 0)
        return Refuse(s, "no file in progress", kTypeFileData, size);
    // Written as a subtraction because received never exceeds transferSize, whereas a sum might
    // overflow. With 2920 of 3000 bytes received, a payload of 80 completes the file and one of 81
    // is refused.
    if (payload > t.transferSize - t.received)
        return Refuse(s, "past the transfer size", kTypeFileData, size);
    if (payload != 0)
        std::memcpy(t.buffer + t.received, message + kHeader, payload);
    s->unacked += payload;
    t.received += payload;
    g.total += payload;
    const bool complete = t.received == t.transferSize;
    if (complete) {
        const Transfer done = t;
        // Cleared before the lock is released: a loss of the server during the call would
        // otherwise discard the buffer the client is being given.
        t = {};
        uint32_t taken = 0;
        Unlocked(g, [&] {
            taken = g_client.onFileReceived(done.fileId, done.checksum, done.uncompressedSize, done.transferSize,
                                            done.buffer);
        });
        if (taken == 0)
            return Refuse(s, "a file nobody asked for", kTypeFileData, size);
    }
    // When not busy, a finished file is acknowledged at once. Otherwise the bytes add up to the
    // window: at 16384, payloads of 1456 bytes are acknowledged at the twelfth (17472). What
    // remains goes out with the next requests. The advance before a window acknowledgement makes
    // the server's echo time the round trip.
    if (g.busy == 0 && complete) {
        SendAck(s);
    } else if (s->unacked >= s->window[g.selector]) {
        AdvanceSeq(s);
        SendAck(s);
    }
    return true;
}

// Handles one whole message; false refuses it (the server is dropped).
bool Dispatch(SrvState& g, FcServer* s, const uint8_t* message, uint32_t size)
{
    const uint8_t type = message[1];
    switch (type) {
    case kTypeServer1:
        return size >= 8 ? true : Refuse(s, "short", type, size);
    case kTypeServerInfo: {
        if (size < 32)
            return Refuse(s, "short", type, size);
        // The word at 28 is preferred, and the one at 12 serves only when it is 0; a message with
        // both 0 is refused.
        const uint32_t root = Word(message, 28) != 0 ? Word(message, 28) : Word(message, 12);
        if (root == 0)
            return Refuse(s, "no root FileId", type, size);
        s->third = Word(message, 4);
        s->depListFileId = Word(message, 8);
        s->rootFileId = root;
        s->latency = Since(Now(), s->lastAttempt);
        s->flags |= kInformed;
        // Information from any server ends the row of failures, even if Choose does not take that
        // server.
        g.failedInRow = 0;
        g.failureKind = FC_SRV_FAILURE_NONE;
        // May make this server current and call the client with the lock released, so the record
        // is filled in completely before it.
        Choose(g);
        return true;
    }
    case kTypeFileHeader:
        return OnFileHeader(g, s, message, size);
    case kTypeFileData:
        return OnFileData(g, s, message, size);
    case kTypeServer9:
        return s == g.current ? true : Refuse(s, "not the current server", type, size);
    case kTypeFlushReply: {
        if (s != g.current)
            return Refuse(s, "not the current server", type, size);
        if (size < 8)
            return Refuse(s, "short", type, size);
        const uint32_t fileId = Word(message, 4);
        uint32_t asked = 0;
        Unlocked(g, [&] { asked = g_client.onFlushReply(fileId); });
        return asked != 0 ? true : Refuse(s, "no flush was asked for", type, size);
    }
    default:
        return Refuse(s, "unknown type", type, size);
    }
}

// The server's echo of a sequence advance.
void OnEcho(SrvState& g, FcServer* s)
{
    // The cast keeps the comparison in bytes: after recvSeq 0xFF the echo due is 0x00, not 0x100.
    // Only an echo of our own advance gives a time to measure.
    const bool outstanding = static_cast<uint8_t>(s->recvSeq + 1) == s->sendSeq;
    ++s->recvSeq;
    if (outstanding)
        AdaptWindow(g, s, Since(Now(), s->advanceTime));
}

// Consumes the whole messages among the bytes held for the connection.
// Returns 0 when the server broke the protocol: it is then lost, and the
// connection is shut down.
uint32_t OnReceive(SrvState& g, FcServer* s, SocketDataRecord* record)
{
    const uint32_t now = Now();
    s->lastReceive = now;
    s->keepAliveRef = now;
    const uint8_t* data = record->data;
    const uint32_t count = record->count;
    uint32_t at = 0;
    bool ok = true;
    while (ok && at < count) {
        // A large message is being gathered: take what it still needs, at most what has arrived,
        // and leave the rest for the next round.
        if (s->reassemblyEnd != 0) {
            const uint32_t room = s->reassemblyEnd - s->reassemblyPos;
            const uint32_t n = count - at < room ? count - at : room;
            std::memcpy(s->reassembly + s->reassemblyPos, data + at, n);
            s->reassemblyPos += n;
            at += n;
            if (s->reassemblyPos == s->reassemblyEnd) {
                const uint32_t size = s->reassemblyEnd;
                // Cleared before Dispatch so that the record is ready for the next message
                // whatever the handler does; the size is kept in a local for it.
                s->reassemblyPos = 0;
                s->reassemblyEnd = 0;
                ok = Dispatch(g, s, s->reassembly, size);
            }
            continue;
        }
        // Bytes of an unfinished header or small message are left out of consumed and looked at
        // again when more have arrived.
        if (count - at < kHeader)
            break;
        const uint8_t* message = data + at;
        const uint32_t size = message[2] | (message[3] << 8);
        if (message[0] != s->recvSeq) {
            if (message[0] != static_cast<uint8_t>(s->recvSeq + 1)) {
                char16_t text[32];
                LogMsg(LOG_LEVEL_ERROR, "FcSrv: %S: sequence byte %#x where %#x was due", Describe(s, text, 32), message[0],
                       s->recvSeq);
                ok = false;
                break;
            }
            // Runs even if the message is not whole yet. It raises recvSeq, so when the same
            // header is read again it matches and the echo is not measured twice.
            OnEcho(g, s);
        }
        if (size < kHeader || size > FC_SRV_MAX_MESSAGE) {
            ok = Refuse(s, "bad size", message[1], size);
            break;
        }
        if (size > kLargeMessage) {
            if (s->reassembly == nullptr)
                s->reassembly = static_cast<uint8_t*>(MemAlloc(FC_SRV_MAX_MESSAGE, 0, __FILE_NAME__, __LINE__));
            // Nothing is consumed here: the next round copies the message from its header on, so
            // Dispatch sees the same layout as for a small one.
            s->reassemblyPos = 0;
            s->reassemblyEnd = size;
            continue;
        }
        if (count - at < size)
            break;
        ok = Dispatch(g, s, message, size);
        at += size;
    }
    record->consumed = at;
    if (ok)
        return 1;
    // Shut down first, as ServerLost may release the lock; Choose then looks for a replacement
    // among the informed servers.
    ShutDown(s);
    ServerLost(g, s);
    Choose(g);
    return 0;
}

// ---- Socket notifications --------------------------------------------------------------------------

uint32_t OnSocket(ExeSocket* socket, uint32_t code, void* record, uintptr_t* owner)
{
    // The one entry for socket events. The record comes from the connect record's user value until
    // the connection is made, and from *owner afterwards. Every path must leave attempts,
    // groupCounts and the record's attempt or connection in step, or FcSrvStop would wait for
    // ever.
    SrvState& g = State();
    OsLockEnter(&g.lock);
    uint32_t result = 1;
    switch (code) {
    case SOCKET_FAILED: {
        auto* s = reinterpret_cast<FcServer*>(static_cast<SocketConnectRecord*>(record)->user);
        s->flags |= kRetry;
        s->attempt = 0;
        ++s->failures;
        --g.attempts;
        --g.groupCounts[s->countedGroup];
        const uint32_t error = static_cast<SocketConnectRecord*>(record)->error;
        // Attempts aborted by a stop are not the servers' failures and are not counted.
        if (g.stopping == 0)
            AttemptFailed(g, s, error == SOCKET_ERROR_REFUSED ? FC_SRV_FAILURE_REFUSED : FC_SRV_FAILURE_UNREACHABLE,
                          error);
        Connect(g, s->group);
        Choose(g);
        break;
    }
    case SOCKET_CONNECTED: {
        auto* s = reinterpret_cast<FcServer*>(static_cast<SocketConnectRecord*>(record)->user);
        *owner = reinterpret_cast<uintptr_t>(s);
        // groupCounts stays as it is, since it covers connected servers too; it drops when the
        // connection closes.
        --g.attempts;
        const uint32_t now = Now();
        s->attempt = 0;
        s->connection = socket;
        s->lastReceive = now;
        s->keepAliveRef = now;
        // Matches the hello in kHello, which went out with this number at the connect.
        s->sendSeq = kFirstSeq;
        s->recvSeq = kFirstSeq;
        s->unacked = 0;
        s->fastCount = 0;
        s->slowCount = 0;
        s->lastWindowSent = kWindowStart[0];
        s->window[0] = kWindowStart[0];
        s->window[1] = kWindowStart[1];
        s->failures = 0;
        // A connection that completes during a stop is turned away, though the record is filled in
        // so that its close finds everything in place.
        result = g.stopping == 0 ? 1 : 0;
        break;
    }
    case SOCKET_CLOSED: {
        auto* s = reinterpret_cast<FcServer*>(*owner);
        // No record was ever attached, so only the socket has to go.
        if (s == nullptr) {
            SocketDestroy(socket);
            break;
        }
        if ((s->flags & kInformed) == 0) {
            s->flags |= kRetry;
            // Closed before its information while nothing is current (the
            // others close when one becomes current: those are not failures).
            if (g.stopping == 0 && g.current == nullptr)
                AttemptFailed(g, s,
                              (s->flags & kUninformedDrop) != 0 ? FC_SRV_FAILURE_UNREACHABLE : FC_SRV_FAILURE_REFUSED,
                              0);
        }
        s->flags &= ~kUninformedDrop;
        --g.groupCounts[s->countedGroup];
        MemFree(s->reassembly);
        s->reassembly = nullptr;
        s->reassemblyPos = 0;
        s->reassemblyEnd = 0;
        // The loss may be reported with the lock left: the record keeps its
        // connection meanwhile, so a stop under way does not free it, and the
        // socket stays alive (closed) until after, so that the stop's
        // shutdown of the record's connection finds it closed rather than
        // freed.
        ServerLost(g, s);
        s->connection = nullptr;
        SocketDestroy(socket);
        Connect(g, s->group);
        Choose(g);
        break;
    }
    case SOCKET_DATA: {
        auto* s = reinterpret_cast<FcServer*>(*owner);
        // A socket without a record has nobody to read its data, so 0 ends it.
        result = s != nullptr ? OnReceive(g, s, static_cast<SocketDataRecord*>(record)) : 0;
        break;
    }
    default:
        break;
    }
    OsLockLeave(&g.lock);
    return result;
}

// ---- The tick and the stored port ------------------------------------------------------------------

uint32_t LoadPort()
{
    // Falls back to the default port without an archive, without a loadable profile, or when the
    // stored value is no port, such as 0 or 70000.
    uint32_t port = g_settings.defaultPort;
    if (ArchiveGetDefaultNative() == nullptr)
        return port;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(1, name);
    const HProfile profile = ProfileCreate();
    if (ProfileLoad(profile, name) != 0) {
        const uint32_t stored = ProfileGetUInt(profile, u"File", u"ClientPort", port, 0);
        if (stored >= 1 && stored <= 0xFFFF)
            port = stored;
        else
            LogMsg(LOG_LEVEL_ERROR, "FcSrv: stored file-server port %u is not a port; %u is used", stored, port);
    }
    HandleClose(profile);
    return port;
}

void SavePort(uint32_t port)
{
    if (ArchiveGetDefaultNative() == nullptr)
        return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(1, name);
    const HProfile profile = ProfileCreate();
    // Loaded before the port is set so that the profile's other settings survive the save.
    ProfileLoad(profile, name);
    ProfileSetInt(profile, u"File", u"ClientPort", static_cast<int32_t>(port), 0);
    if (ProfileSave(profile, name) == 0)
        LogMsg(LOG_LEVEL_ERROR, "FcSrv: the file-server port %u could not be stored", port);
    HandleClose(profile);
}

// The periodic work: with no current server it drops silent ones and drives lookups, attempts and
// the choice; with one it keeps the connection alive and watches for silence.
uint32_t Tick(uintptr_t)
{
    SrvState& g = State();
    uint32_t save = 0;
    OsLockEnter(&g.lock);
    // The port is read under the lock but written after leaving it, so file access never holds up
    // the socket callbacks. Ports are at least 1, so 0 can mean that nothing is due.
    if (g.saveCountdown != 0 && --g.saveCountdown == 0)
        save = g.port;
    if (g.current == nullptr) {
        // A server that connected but sent no information within 30 s of
        // its attempt is shut down (its close counts as unanswered): a
        // silent server would otherwise keep the start-up connecting for
        // ever.
        const uint32_t now = Now();
        for (auto* s = static_cast<FcServer*>(HashFirst(&g.servers)); s != nullptr;
             s = static_cast<FcServer*>(HashNext(&g.servers, s))) {
            if (s->connection == nullptr || (s->flags & (kInformed | kUninformedDrop)) != 0 ||
                Since(now, s->lastAttempt) < kInformMs)
                continue;
            char16_t text[32];
            LogMsgW(LOG_LEVEL_ERROR, u"FcSrv: file server %s sent no information in %u s; dropped", Describe(s, text, 32),
                    kInformMs / 1000);
            // Keeps later ticks from reporting the same server again while its close is still on
            // the way.
            s->flags |= kUninformedDrop;
            ShutDown(s);
        }
        LookupHosts(g, false);
        Connect(g, kAllGroups);
        Choose(g);
    } else {
        FcServer* s = g.current;
        const uint32_t now = Now();
        if (Since(now, s->keepAliveRef) >= kKeepAliveMs) {
            SendMessage(s, kTypeKeepAlive, nullptr, 0);
            s->keepAliveRef = now;
        }
        // While files are awaited 30 s of silence is enough to give a server up; an idle
        // connection gets 360 s.
        if (Since(now, s->lastReceive) >= (g.busy != 0 ? kSilenceBusyMs : kSilenceIdleMs)) {
            char16_t text[32];
            LogMsgW(LOG_LEVEL_ERROR, u"FcSrv: file server %s fell silent", Describe(s, text, 32));
            ShutDown(s);
            ServerLost(g, s);
            Choose(g);
        }
    }
    OsLockLeave(&g.lock);
    if (save != 0)
        SavePort(save);
    return kTickMs;
}

} // namespace

// ---- The interface ---------------------------------------------------------------------------------

const FcSrvSettings& FcSrvGetSettings()
{
    return g_settings;
}

void FcSrvSetSettings(const FcSrvSettings* settings)
{
    // The settings are read without the lock by OtherPort and LoadPort, so they may change only
    // between a stop and the next start.
    ED_ASSERT(!State().running);
    if (settings == nullptr) {
        g_settings = {FC_SRV_DEFAULT_PORT, FC_SRV_ALTERNATE_PORT};
        return;
    }
    ED_ASSERT(settings->defaultPort >= 1 && settings->defaultPort <= 0xFFFF);
    ED_ASSERT(settings->alternatePort >= 1 && settings->alternatePort <= 0xFFFF);
    g_settings = *settings;
}

void FcSrvSetClient(const FcSrvClient* client)
{
    ED_ASSERT(!State().running);
    g_client = client != nullptr ? *client : kFetchClient;
}

void FcSrvStart(uint32_t fqdn)
{
    SrvState& g = State();
    ED_ASSERT(!g.running);
    // Read before the lock is taken, because it may load the profile from the archive.
    const uint32_t port = LoadPort();
    OsLockEnter(&g.lock);
    g.running = true;
    g.stopping = 0;
    g.fqdn = fqdn & 1;
    g.port = port;
    // Hosts resolved in an earlier run have no records any more.
    std::memcpy(g.hosts, kGroupOfHost, sizeof g.hosts);
    g.pending = 0;
    g.current = nullptr;
    g.attempts = 0;
    std::memset(g.groupCounts, 0, sizeof g.groupCounts);
    g.attemptsStarted = 0;
    g.failedInRow = 0;
    g.failureKind = FC_SRV_FAILURE_NONE;
    g.busy = 0;
    g.transfer = {};
    g.total = 0;
    g.saveCountdown = 0;
    // Forced, as the last pass of an earlier run may be less than 30 s old.
    LookupHosts(g, true);
    OsLockLeave(&g.lock);
    const ExeTimerParams params = {kTickMs, 0, nullptr};
    ExeTimerCreate(&g.tick, Tick, &params);
}

void FcSrvStop()
{
    SrvState& g = State();
    if (!g.running)
        return;
    // The timer ends first and outside the lock, since Tick takes the lock itself; after it
    // nothing starts new passes.
    ExeTimerDestroy(g.tick, EXE_TIMER_WAIT);
    g.tick = nullptr;
    OsLockEnter(&g.lock);
    // Set under the lock before anything is cancelled, so callbacks still on the way neither add
    // records nor start attempts.
    g.stopping = 1;
    for (auto* s = static_cast<FcServer*>(HashFirst(&g.servers)); s != nullptr;
         s = static_cast<FcServer*>(HashNext(&g.servers, s)))
        ShutDown(s);
    OsLockLeave(&g.lock);
    SocketAbortConnect(OnSocket, 0);
    AddrLookupCancel(OnLookup, 0);
    // Each round frees the records whose attempt and connection have ended, and the stop returns
    // only when none is left and no lookup is pending. The lock is released between rounds because
    // the callbacks that finish this work need it.
    for (;;) {
        OsLockEnter(&g.lock);
        auto* s = static_cast<FcServer*>(HashFirst(&g.servers));
        while (s != nullptr) {
            // Read before the record may be freed.
            auto* next = static_cast<FcServer*>(HashNext(&g.servers, s));
            if (s->attempt == 0 && s->connection == nullptr)
                FreeServer(g, s);
            s = next;
        }
        const bool done = g.pending == 0 && HashFirst(&g.servers) == nullptr;
        if (done) {
            g.current = nullptr;
            DiscardTransfer(g);
            g.running = false;
        }
        OsLockLeave(&g.lock);
        if (done)
            return;
        ExeSleep(kStopPollMs);
    }
}

void FcSrvSendRequests(uint32_t count, const FcSrvRequest* entries)
{
    ED_ASSERT(count >= 1 && count <= FC_SRV_MAX_BATCH);
    ED_ASSERT(entries != nullptr);
    SrvState& g = State();
    OsLockEnter(&g.lock);
    // Without a current server the requests are dropped silently; the client learns of servers
    // through onServerInfo and has to ask again.
    if (FcServer* s = g.current) {
        uint8_t batch[kHeader + 4 + kHeader + 8 * FC_SRV_MAX_BATCH];
        uint32_t size = 0;
        AdvanceSeq(s);
        // An outstanding acknowledgement travels in the same write, ahead of the request and under
        // the same sequence number. With it, two requests make 8 + 20 = 28 bytes.
        if (s->unacked != 0) {
            PutHeader(s, batch, kTypeAck, kHeader + 4);
            PutWord(batch + kHeader, s->unacked);
            s->unacked = 0;
            size = kHeader + 4;
        }
        const uint32_t requestSize = kHeader + 8 * count;
        PutHeader(s, batch + size, kTypeRequest, requestSize);
        for (uint32_t i = 0; i < count; ++i) {
            PutWord(batch + size + kHeader + 8 * i, entries[i].fileId);
            PutWord(batch + size + kHeader + 8 * i + 4, entries[i].baseFileId);
        }
        size += requestSize;
        SocketSend(s->connection, batch, size);
    }
    OsLockLeave(&g.lock);
}

void FcSrvSendFlush()
{
    SrvState& g = State();
    OsLockEnter(&g.lock);
    if (g.current != nullptr)
        SendMessage(g.current, kTypeFlush, nullptr, 0);
    OsLockLeave(&g.lock);
}

void FcSrvSetBusy(uint32_t busy)
{
    SrvState& g = State();
    OsLockEnter(&g.lock);
    g.busy = busy != 0 ? 1 : 0;
    // Going busy cuts the silence limit from 360 s to 30 s. Without a fresh start of the clocks, a
    // connection that had been idle for two minutes would be dropped at the next tick.
    if (g.busy != 0 && g.current != nullptr) {
        const uint32_t now = Now();
        g.current->lastReceive = now;
        g.current->keepAliveRef = now;
    }
    OsLockLeave(&g.lock);
}

uint32_t FcSrvGetStatus()
{
    SrvState& g = State();
    OsLockEnter(&g.lock);
    uint32_t status = FC_SRV_STATUS_CURRENT;
    if (g.current == nullptr) {
        if (HashFirst(&g.servers) == nullptr) {
            // No record yet: either lookups are still under way, or none has produced an address
            // so far.
            status = g.pending != 0 ? FC_SRV_STATUS_LOOKING : FC_SRV_STATUS_NO_SERVER;
        } else {
            // Known servers are tried again every 10 s however often they
            // failed: one that answers again is used. How long to wait is
            // the caller's (the user's) choice.
            status = FC_SRV_STATUS_KNOWN;
        }
    }
    OsLockLeave(&g.lock);
    return status;
}

uint32_t FcSrvGetFailure()
{
    SrvState& g = State();
    OsLockEnter(&g.lock);
    const uint32_t failure =
        g.current == nullptr && g.failedInRow >= FC_SRV_CONNECT_BUDGET ? g.failureKind : FC_SRV_FAILURE_NONE;
    OsLockLeave(&g.lock);
    return failure;
}

void FcSrvDropServer()
{
    SrvState& g = State();
    OsLockEnter(&g.lock);
    if (FcServer* s = g.current) {
        // The socket closes later, but the client is told at once and another informed server may
        // take over immediately.
        ShutDown(s);
        ServerLost(g, s);
        Choose(g);
    }
    OsLockLeave(&g.lock);
}

void FcSrvGetProgress(FcSrvProgress* out)
{
    ED_ASSERT(out != nullptr);
    SrvState& g = State();
    OsLockEnter(&g.lock);
    out->received = g.transfer.fileId != 0 ? g.transfer.received : 0;
    out->transferSize = g.transfer.fileId != 0 ? g.transfer.transferSize : 0;
    out->total = g.total;
    OsLockLeave(&g.lock);
}

void FcSrvSetWindowSelector(uint32_t selector)
{
    ED_ASSERT(selector <= 1);
    SrvState& g = State();
    OsLockEnter(&g.lock);
    // The record keeps one window per selector, so switching back resumes the size that had been
    // reached.
    g.selector = selector;
    if (FcServer* s = g.current)
        SendWindow(s, s->window[selector]);
    OsLockLeave(&g.lock);
}

uint32_t FcSrvGetPort()
{
    SrvState& g = State();
    OsLockEnter(&g.lock);
    const bool running = g.running;
    const uint32_t port = g.port;
    OsLockLeave(&g.lock);
    // Before a start the state holds no loaded port yet, so the stored one is read, outside the
    // lock.
    return running ? port : LoadPort();
}

// ---- Tests -----------------------------------------------------------------------------------------

void FcSrvTestGetState(FcSrvTestState* out)
{
    ED_ASSERT(out != nullptr);
    SrvState& g = State();
    OsLockEnter(&g.lock);
    *out = {};
    out->servers = HashCount(&g.servers);
    out->attempts = g.attempts;
    for (uint32_t i = 0; i < kGroups; ++i)
        out->groupCounts[i] = g.groupCounts[i];
    out->attemptsStarted = g.attemptsStarted;
    out->failedInRow = g.failedInRow;
    out->lookupsPending = g.pending;
    // Uses the same bits as lookupsPending, so a test can compare the two words host by host.
    for (uint32_t host = 1; host <= kHosts; ++host)
        if (g.hosts[host - 1] == kResolved)
            out->resolved |= 1u << (host - 1);
    out->port = g.port;
    out->saveCountdown = g.saveCountdown;
    out->selector = g.selector;
    out->busy = g.busy;
    if (const FcServer* s = g.current) {
        out->current = 1;
        out->currentAddress = s->address.address;
        out->currentPort = AddrGetPort(&s->address);
        out->sendSeq = s->sendSeq;
        out->recvSeq = s->recvSeq;
        out->windows[0] = s->window[0];
        out->windows[1] = s->window[1];
        out->lastWindowSent = s->lastWindowSent;
        out->fastCount = s->fastCount;
        out->slowCount = s->slowCount;
        out->unacked = s->unacked;
        out->reassembled = s->reassemblyPos;
    }
    out->transferFileId = g.transfer.fileId;
    out->transferReceived = g.transfer.received;
    OsLockLeave(&g.lock);
}

uint32_t FcSrvTestGetServers(FcSrvTestServer* out, uint32_t max)
{
    SrvState& g = State();
    OsLockEnter(&g.lock);
    uint32_t n = 0;
    for (List& group : g.groups) {
        for (auto* s = ListHeadT<FcServer>(&group); s != nullptr; s = ListNextT(&group, s), ++n) {
            // Goes on counting past max, so the result is the total number of records; a null out
            // gives just that number.
            if (n >= max || out == nullptr)
                continue;
            out[n] = {s->address.address, AddrGetPort(&s->address), s->group, s->flags, s->attempt,
                      s->connection != nullptr ? 1u : 0u, s->latency, s->lastAttempt, s->failures};
        }
    }
    OsLockLeave(&g.lock);
    return n;
}
